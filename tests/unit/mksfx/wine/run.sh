#!/usr/bin/env bash
# mksfx.exe on the real API (under Wine): a tree named in many scripts and a
# caption outside the ANSI code page, given on the command line, must give
# the same option header and the same local entries (names, flags, data) as
# the native mksfx gives from the same tree, with each stub it carries: the
# 32-bit one it takes by default and the 64-bit one of --stub64, each the
# image of its build byte for byte. Makes a fresh Wine prefix and removes
# everything it made. Prints one line per check and "N passed, M failed".
#   tests/unit/mksfx/wine/run.sh
set -uo pipefail
root=$(cd "$(dirname "$0")/../../../.." && pwd)
native=${SFX_NATIVE_BUILD:-$root/build/native}
win64=${SFX_WIN64_BUILD:-$root/build/win64}
win32=${SFX_WIN32_BUILD:-$root/build/win32}
. "$root/scripts/wine-session.sh"
for need in "$native/tools/mksfx/mksfx" "$win64/mksfx.exe" "$win64/sfx64.exe" "$win32/sfx32.exe"; do
  if [ ! -e "$need" ]; then
    echo "tests/unit/mksfx/wine/run.sh: missing $need (run ./build.sh build)" >&2
    echo "0 passed, 1 failed"
    exit 1
  fi
done

work=$(mktemp -d /tmp/sfx-mksfx-wine.XXXXXX)
cleanup() {
  wine_stop "$work"
  rm -rf "$work"
}
trap cleanup EXIT

# A UTF-8 locale: Wine hands the names on the disk and the arguments over in UTF-8.
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8 TZ=UTC
unset DISPLAY
mkdir -p "$work/payload/Ελληνικά" "$work/payload/日本語/資料" "$work/payload/plain"
printf 'Greek\n' >"$work/payload/Ελληνικά/αρχείο.txt"
printf 'CJK\n' >"$work/payload/日本語/資料/ファイル.txt"
printf 'emoji\n' >"$work/payload/😀 emoji.txt"
printf 'ASCII\n' >"$work/payload/plain/ascii.txt"
printf 'Arabic\n' >"$work/payload/عربي.txt"
touch -d '2021-06-15 10:20:30' "$work/payload" "$work/payload"/* "$work/payload"/*/* "$work/payload"/*/*/*
caption='Установка 😀 日本'
if ! wine_make_prefix "$work"; then
  tail -20 "$work/wineboot.log"
  echo "0 passed, 1 failed"
  exit 1
fi
for bits in 32 64; do
  option=()
  [ $bits = 64 ] && option=(--stub64)
  (cd "$work" && "$native/tools/mksfx/mksfx" "${option[@]}" --caption "$caption" -o native$bits.exe payload 2>/dev/null)
  (cd "$work" && timeout 300 "$wine" "$win64/mksfx.exe" "${option[@]}" --caption "$caption" -o wine$bits.exe payload \
    >/dev/null 2>&1)
done
# A closing backslash asks for the folder's contents, as a closing slash does.
(cd "$work" && "$native/tools/mksfx/mksfx" --stub64 -o native-contents.exe payload/ 2>/dev/null)
(cd "$work" && timeout 300 "$wine" "$win64/mksfx.exe" --stub64 -o wine-contents.exe 'payload\' >/dev/null 2>&1)
# Built without libdeflate: levels above zlib's are refused, not quietly lowered.
best=0
(cd "$work" && timeout 300 "$wine" "$win64/mksfx.exe" --level best -o best.exe payload >best.log 2>&1) || best=$?
python3 - "$work" "$win32/sfx32.exe" "$win64/sfx64.exe" "$best" <<'EOF'
import os
import struct, sys
from pathlib import Path
STUB = 41984

def read(path):
    data = open(path, "rb").read()
    header = data[STUB:STUB + struct.unpack_from("<H", data, STUB + 6)[0]]
    entries, at = {}, STUB + len(header)
    while data[at:at + 4] == b"PK\3\4":
        flags, = struct.unpack_from("<H", data, at + 6)
        size, = struct.unpack_from("<I", data, at + 18)
        name_len, extra_len = struct.unpack_from("<HH", data, at + 26)
        name = data[at + 30:at + 30 + name_len]
        start = at + 30 + name_len + extra_len
        entries[name.decode("utf-8", "replace")] = (flags, data[start:start + size])
        at = start + size
    return header, entries

work = Path(sys.argv[1])
checks = []
for bits, image, how in ((32, sys.argv[2], "default"), (64, sys.argv[3], "--stub64")):
    label = "%d-bit stub (%s): " % (bits, how)
    made = work / ("wine%d.exe" % bits)
    if not made.exists():
        checks.append((label + "mksfx.exe wrote the file", False))
        continue
    native, wine = read(work / ("native%d.exe" % bits)), read(made)
    checks += [
        (label + "the stub in front is sfx%d.exe" % bits, made.read_bytes()[:STUB] == Path(image).read_bytes()),
        (label + "option header, caption in UTF-8 marked \"U8\"", wine[0] == native[0] and wine[0][4:6] == b"U8"
         and "Установка 😀 日本".encode() in wine[0]),
        (label + "the same entry names", sorted(wine[1]) == sorted(native[1]) and len(wine[1]) == 10),
        (label + "bit 11 on exactly the names that are not ASCII",
         all(bool(flags & 0x800) == (not name.isascii()) for name, (flags, _) in wine[1].items())),
        (label + "the same flags and data", wine[1] == native[1]),
    ]
contents = work / "wine-contents.exe"
if contents.exists():
    native_contents, wine_contents = read(work / "native-contents.exe"), read(contents)
    checks.append(("payload\\ stores the contents, as payload/ does natively",
                   wine_contents[1] == native_contents[1] and len(wine_contents[1]) == 9
                   and not any(name.startswith("payload/") for name in wine_contents[1])))
else:
    checks.append(("mksfx.exe wrote the contents of payload\\", False))
best_log = (work / "best.log").read_bytes() if (work / "best.log").exists() else b""
checks.append(("--level best refused without libdeflate and zopfli", int(sys.argv[4]) == 1
               and b"needs libdeflate and zopfli" in best_log and not (work / "best.exe").exists()))
failed = 0
for what, ok in checks:
    print(("ok   " if ok else "FAIL ") + what)
    failed += not ok
print("%d passed, %d failed" % (len(checks) - failed, failed))
sys.exit(1 if failed else 0)
EOF
