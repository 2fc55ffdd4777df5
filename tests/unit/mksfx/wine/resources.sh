#!/usr/bin/env bash
# --icon, --version-info and --elevation where a user meets them, with each
# stub (the 32-bit one by default, under the 32-bit Wine; the 64-bit one of
# --stub64 under the 64-bit Wine): objdump and wrestool list the resources,
# the system reads the texts, numbers and icons back (resinfo.exe, with
# GetFileVersionInfoW/VerQueryValueW and LoadImage), the dialog shows the new
# icon (the robot's screenshot, kept in build/screens/), the file still
# passes unzip -t, 7zz t, signing and osslsigncode verify, and the stub's own
# size check: it extracts silently, signed too, and refuses a byte appended.
# Makes a fresh Wine prefix and an Xvfb and removes what it made. Prints
# one line per check and "N passed, M failed".
#   tests/unit/mksfx/wine/resources.sh
set -uo pipefail
root=$(cd "$(dirname "$0")/../../../.." && pwd)
native=${SFX_NATIVE_BUILD:-$root/build/native}
win64=${SFX_WIN64_BUILD:-$root/build/win64}
win32=${SFX_WIN32_BUILD:-$root/build/win32}
screens=$root/build/screens
. "$root/scripts/wine-session.sh"
mksfx=$native/tools/mksfx/mksfx
for need in "$mksfx" "$win32/robot/resinfo.exe" "$win64/robot/resinfo.exe" "$win32/robot/robot.exe" \
  "$win64/robot/robot.exe"; do
  if [ ! -e "$need" ]; then
    echo "tests/unit/mksfx/wine/resources.sh: missing $need (run ./build.sh build)" >&2
    echo "0 passed, 1 failed"
    exit 1
  fi
done
for tool in wrestool osslsigncode openssl unzip 7zz convert; do
  if ! command -v $tool >/dev/null; then
    echo "tests/unit/mksfx/wine/resources.sh: $tool missing (./build.sh deps installs it)" >&2
    echo "0 passed, 1 failed"
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/sfx-mksfx-resources.XXXXXX")
cleanup() {
  wine_stop "$work"
  rm -rf "$work"
}
trap cleanup EXIT
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8 TZ=UTC
passed=0 failed=0
check() {  # WHAT COMMAND...: one line, ok or FAIL
  local what=$1
  shift
  if "$@" >"$work/check.out" 2>&1; then
    echo "ok   $what"
    passed=$((passed + 1))
  else
    echo "FAIL $what"
    sed 's/^/     /' "$work/check.out" | head -20
    failed=$((failed + 1))
  fi
}
finish() {
  echo "$passed passed, $failed failed"
  [ $failed -eq 0 ]
  exit $?
}

if ! wine_start_xvfb "$work" || ! wine_make_prefix "$work"; then
  cat "$work/xvfb.log" "$work/wineboot.log" 2>/dev/null | tail -20
  failed=1
  finish
fi
timeout 300 "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1

# The icon: a magenta square (E0307A, a colour no stub icon has) in a yellow
# frame, at 16 (32-bit), 32 (4-bit), 48 (8-bit) and 256 (PNG) pixels.
python3 - "$work/app.ico" <<'EOF'
import struct, sys, zlib
FILL, FRAME = (0xE0, 0x30, 0x7A), (0xFF, 0xD0, 0x00)

def pixel(size, x, y):
    edge = max(1, size // 8)
    return FRAME if min(x, y, size - 1 - x, size - 1 - y) < edge else FILL

def bitmap(size, bits):
    palette = [(0, 0, 0)] * (1 << bits) if bits <= 8 else []
    if palette:
        palette[1], palette[2] = FILL, FRAME
    stride = (size * bits + 31) // 32 * 4
    rows = b""
    for y in reversed(range(size)):  # bottom-up
        row = bytearray(stride)
        for x in range(size):
            r, g, b = pixel(size, x, y)
            if bits == 32:
                row[4 * x:4 * x + 4] = bytes((b, g, r, 255))
            elif bits == 8:
                row[x] = 1 if (r, g, b) == FILL else 2
            elif bits == 4:
                row[x // 2] |= (1 if (r, g, b) == FILL else 2) << (0 if x % 2 else 4)
        rows += bytes(row)
    mask = bytes((size + 31) // 32 * 4 * size)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, bits, 0, 0, 0, 0, 0, 0)
    return header + b"".join(bytes((b, g, r, 0)) for r, g, b in palette) + rows + mask

def png(size):
    raw = b"".join(b"\0" + b"".join(bytes(pixel(size, x, y)) + b"\xff" for x in range(size)) for y in range(size))
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))

images = [(16, 0, 32, bitmap(16, 32)), (32, 16, 4, bitmap(32, 4)), (48, 0, 8, bitmap(48, 8)), (256, 0, 32, png(256))]
out = struct.pack("<HHH", 0, 1, len(images))
at = len(out) + 16 * len(images)
for size, colours, bits, data in images:
    out += struct.pack("<BBBBHHII", size & 0xFF, size & 0xFF, colours, 0, 1, bits, len(data), at)
    at += len(data)
open(sys.argv[1], "wb").write(out + b"".join(d for _, _, _, d in images))
EOF

mkdir -p "$work/payload/docs" "$screens"
printf 'Hello from a resourceful setup.\r\n' >"$work/payload/readme.txt"
seq 1 2000 >"$work/payload/docs/numbers.txt"
copyright='© 2026 Tessil, ünïcødé 😀'
texts=("ProductName=Tessil Demo" "ProductVersion=2.5" "FileVersion=2.5.1.7" "CompanyName=Tessil"
       "FileDescription=Demo setup" "LegalCopyright=$copyright")
options=(--icon "$work/app.ico" --elevation requireAdministrator --caption "Resource demo")
for text in "${texts[@]}"; do options+=(--version-info "$text"); done
(cd "$work" && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
  -subj '/CN=Tessil test signer' >/dev/null 2>&1)
windows() { echo "Z:${1//\//\\}"; }
fill_pixels() {  # the pixels of the icon's fill colour in a screenshot; "none" without one
  if [ -f "$1" ]; then
    convert "$1" -fill black +opaque '#E0307A' -fill white -opaque '#E0307A' -format '%[fx:round(mean*w*h)]' info:
  else
    echo none
  fi
}

for bits in 32 64; do
  if [ $bits = 32 ]; then
    loader=$wine32 build=$win32 prefix=i686 stub=()
  else
    loader=$wine build=$win64 prefix=x86_64 stub=(--stub64)
  fi
  resinfo=$build/robot/resinfo.exe
  exe=$work/res$bits.exe
  label="$bits-bit stub:"
  check "$label mksfx writes it" "$mksfx" "${stub[@]}" "${options[@]}" -o "$exe" "$work/payload"
  [ -f "$exe" ] || continue
  "$prefix-w64-mingw32-objdump" -p "$exe" >"$work/objdump.txt" 2>"$work/objdump.err"
  check "$label objdump -p reads it without a complaint and lists icons, MNICON, version info, manifest" sh -c \
    "[ ! -s '$work/objdump.err' ] && grep -q 'Entry: ID: 0x000003,' '$work/objdump.txt' &&
     grep -q ']: MNICON, Value' '$work/objdump.txt' && grep -q 'Entry: ID: 0x000010,' '$work/objdump.txt' &&
     grep -q 'Entry: ID: 0x000018,' '$work/objdump.txt' || { cat '$work/objdump.err'; exit 1; }"
  wrestool -l "$exe" >"$work/wrestool.txt" 2>&1
  check "$label wrestool lists 4 icon images, the group MNICON, version info, manifest and the 4 dialogs" sh -c \
    "[ \$(grep -c -- '--type=3 ' '$work/wrestool.txt') = 4 ] && grep -q -- \"--type=14 --name='MNICON'\" '$work/wrestool.txt' &&
     grep -q -- '--type=16 ' '$work/wrestool.txt' && grep -q -- '--type=24 ' '$work/wrestool.txt' &&
     [ \$(grep -c -- '--type=5 ' '$work/wrestool.txt') = 4 ] || { cat '$work/wrestool.txt'; exit 1; }"
  check "$label the manifest asks for requireAdministrator" sh -c \
    "wrestool -x --raw --type=24 '$exe' | grep -q 'requestedExecutionLevel level=\"requireAdministrator\"'"
  "$mksfx" --inspect "$exe" >"$work/inspect.txt" 2>&1
  check "$label --inspect shows the icon sizes, the version and the elevation" grep -qzF \
    "icon MNICON: 16x16 32-bit, 32x32 4-bit, 48x48 8-bit, 256x256 PNG
version: file 2.5.1.7, product 2.5.0.0
  ProductName: \"Tessil Demo\"
  ProductVersion: \"2.5\"
  FileVersion: \"2.5.1.7\"
  CompanyName: \"Tessil\"
  FileDescription: \"Demo setup\"
  LegalCopyright: \"$copyright\"
elevation: requireAdministrator
signature: MPV" "$work/inspect.txt"

  # mksfx.exe, the Windows build, writes the same stub image and header from the same options.
  end=$(sed -n 's/^stub: image ends at \([0-9]*\) .*/\1/p' "$work/inspect.txt")
  head=$(sed -n 's/^header size: \([0-9]*\)$/\1/p' "$work/inspect.txt")
  (cd "$work" && timeout 300 "$wine" "$win64/mksfx.exe" "${stub[@]}" "${options[@]/#$work\//}" -o "win$bits.exe" \
    payload >/dev/null 2>&1)
  check "$label mksfx.exe under Wine writes the same image (ending at $end) and header" sh -c \
    "[ -n '$end' ] && [ -n '$head' ] && cmp -n $((${end:-0} + ${head:-0})) '$exe' '$work/win$bits.exe'"

  timeout 300 "$loader" "$resinfo" "$(windows "$exe")" ProductName ProductVersion FileVersion CompanyName \
    FileDescription LegalCopyright OriginalFilename 2>/dev/null | tr -d '\r' >"$work/resinfo.txt"
  printf '%s\n' "version: 2.5.1.7 2.5.0.0 os=40004 type=1" "${texts[@]}" "OriginalFilename missing" \
    "icon 16: E0307A" "icon 32: E0307A" "icon 48: E0307A" "icon 256: E0307A" >"$work/resinfo.expected"
  check "$label the system reads back the texts, the numbers and every icon size" \
    diff "$work/resinfo.expected" "$work/resinfo.txt"

  check "$label unzip -t" unzip -tq "$exe"
  check "$label 7zz t" 7zz t -bso0 -bsp0 "$exe"
  dest=$work/out$bits
  code=0
  timeout 300 "$loader" "$exe" /S "/D=$(windows "$dest")" >/dev/null 2>&1 || code=$?
  check "$label extracts silently past its size check (exit code $code)" sh -c \
    "[ $code = 0 ] && diff -r '$work/payload' '$dest/payload'"
  cp "$exe" "$work/appended.exe" && printf '!' >>"$work/appended.exe"
  code=0
  timeout 300 "$loader" "$work/appended.exe" /S "/D=$(windows "$work/appended$bits")" >/dev/null 2>&1 || code=$?
  check "$label a byte appended fails the size check (exit code $code, 2 expected)" test $code = 2

  signed=$work/signed$bits.exe
  check "$label osslsigncode signs it" osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -n Demo \
    -in "$exe" -out "$signed"
  check "$label osslsigncode verify" osslsigncode verify -CAfile "$work/cert.pem" -in "$signed"
  check "$label signed: unzip -t and 7zz t" sh -c "unzip -tq '$signed' && 7zz t -bso0 -bsp0 '$signed'"
  code=0
  timeout 300 "$loader" "$signed" /S "/D=$(windows "$work/signed-out$bits")" >/dev/null 2>&1 || code=$?
  check "$label signed: extracts silently past its size check (exit code $code)" sh -c \
    "[ $code = 0 ] && diff -r '$work/payload' '$work/signed-out$bits/payload'"

  # The main dialog as a user sees it, with the stub's own icon beside it for comparison.
  "$mksfx" "${stub[@]}" --caption "Resource demo" -o "$work/plain$bits.exe" "$work/payload" 2>/dev/null
  for which in res plain; do
    mkdir -p "$work/shots"
    rm -f "$screens/mksfx-icon-$which$bits.png"
    printf 'window Resource demo\n  shot %s%s\n  press 2\n' "$which" "$bits" >"$work/script.txt"
    timeout 300 "$loader" "$build/robot/robot.exe" "$(windows "$work/$which$bits.exe")" \
      "$(windows "$work/script.txt")" "$(windows "$work/shots")" >/dev/null 2>&1
    if [ -f "$work/shots/$which$bits.bmp" ]; then
      convert "$work/shots/$which$bits.bmp" "$screens/mksfx-icon-$which$bits.png"
    fi
  done
  res_pixels=$(fill_pixels "$screens/mksfx-icon-res$bits.png")
  plain_pixels=$(fill_pixels "$screens/mksfx-icon-plain$bits.png")
  check "$label the dialog shows the icon: $res_pixels pixels of its colour in build/screens/mksfx-icon-res$bits.png, \
$plain_pixels with the stub's own" sh -c "[ '$res_pixels' != none ] && [ '$res_pixels' -ge 400 ] && [ '$plain_pixels' = 0 ]"
done
finish
