#!/usr/bin/env bash
# The stub started from a download folder, on the real API under Wine: the
# DLL search is narrowed before anything else (relay trace), and what the
# system would load from beside the stub is reported; for each stub, sfx64.exe
# with the 64-bit Wine and sfx32.exe with the 32-bit one. Starts its own Xvfb,
# makes one fresh Wine prefix, hands over to tests/wine/search_path.py once
# per width and cleans up what it started. Prints ok/FAIL per check and
# report lines under each width, and "N passed, M failed" for both together.
#   tests/wine/search-path.sh
# SFX_NATIVE_BUILD / SFX_WIN64_BUILD / SFX_WIN32_BUILD name other build folders
# (default build/native, build/win64, build/win32).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
native=${SFX_NATIVE_BUILD:-$root/build/native}
win64=${SFX_WIN64_BUILD:-$root/build/win64}
win32=${SFX_WIN32_BUILD:-$root/build/win32}
. "$root/scripts/wine-session.sh"

for need in "$native/tools/mksfx/mksfx" "$win64/sfx64.exe" "$win32/sfx32.exe" "$wine" "$wine32" "$wineserver" \
            "$win64"/robot/{robot.exe,planted.dll} "$win32"/robot/{robot.exe,planted.dll}; do
  if [ ! -e "$need" ]; then
    echo "tests/wine/search-path.sh: missing $need (run ./build.sh build)" >&2
    echo "0 passed, 1 failed"
    exit 1
  fi
done

work=$(mktemp -d /tmp/sfx-search-path.XXXXXX)
cleanup() {
  wine_stop "$work"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if ! wine_start_xvfb "$work"; then
  echo "tests/wine/search-path.sh: Xvfb did not start" >&2
  echo "0 passed, 1 failed"
  exit 1
fi

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if ! wine_make_prefix "$work"; then
  echo "tests/wine/search-path.sh: the Wine prefix could not be made" >&2
  tail -20 "$work/wineboot.log" >&2
  echo "0 passed, 1 failed"
  exit 1
fi
timeout 300 "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
"$wineserver" -p

status=0 passed=0 failed=0
for bits in 64 32; do
  build=$win64 loader=$wine
  [ $bits = 32 ] && build=$win32 loader=$wine32
  echo "sfx$bits.exe ($(basename "$loader")):"
  python3 "$root/tests/wine/search_path.py" --mksfx "$native/tools/mksfx/mksfx" --stub "$build/sfx$bits.exe" \
    --robot "$build/robot/robot.exe" --planted-dll "$build/robot/planted.dll" --wine "$loader" \
    --work "$work/runs$bits" >"$work/out$bits.txt" 2>&1 || status=1
  wine_tally "$work/out$bits.txt"
done
echo "$passed passed, $failed failed"
exit $status
