#!/usr/bin/env bash
# The stub started from a download folder, on the real API under Wine: the
# DLL search is narrowed before anything else (relay trace), and what the
# system would load from beside the stub is reported. Starts its own Xvfb,
# makes a fresh Wine prefix, hands over to tests/wine/search_path.py and
# cleans up what it started. Prints ok/FAIL per check, report lines, and
# "N passed, M failed".
#   tests/wine/search-path.sh
# SFX_NATIVE_BUILD / SFX_WIN64_BUILD name other build folders (default build/native, build/win64).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
native=${SFX_NATIVE_BUILD:-$root/build/native}
win64=${SFX_WIN64_BUILD:-$root/build/win64}
. "$root/scripts/wine-session.sh"

for need in "$native/tools/mksfx/mksfx" "$win64/sfx64.exe" "$win64/robot/robot.exe" "$win64/robot/planted.dll" \
            "$wine" "$wineserver"; do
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
timeout 60 "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
"$wineserver" -p

python3 "$root/tests/wine/search_path.py" --mksfx "$native/tools/mksfx/mksfx" --stub "$win64/sfx64.exe" \
  --robot "$win64/robot/robot.exe" --planted-dll "$win64/robot/planted.dll" --wine "$wine" --work "$work/runs"
