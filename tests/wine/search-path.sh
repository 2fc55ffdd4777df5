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
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64

for need in "$native/tools/mksfx/mksfx" "$win64/sfx64.exe" "$win64/robot/robot.exe" "$win64/robot/planted.dll" \
            "$wine" "$wineserver"; do
  if [ ! -e "$need" ]; then
    echo "tests/wine/search-path.sh: missing $need (run ./build.sh build)" >&2
    echo "0 passed, 1 failed"
    exit 1
  fi
done

work=$(mktemp -d /tmp/sfx-search-path.XXXXXX)
xvfb_pid=
cleanup() {
  if [ -d "$work/prefix" ]; then
    WINEPREFIX=$work/prefix timeout 20 "$wineserver" -k 2>/dev/null
    WINEPREFIX=$work/prefix timeout 20 "$wineserver" -w 2>/dev/null
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$xvfb_pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Xvfb picks a free display itself and writes its number to the fd it is given.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "tests/wine/search-path.sh: Xvfb did not start" >&2
  echo "0 passed, 1 failed"
  exit 1
fi
export DISPLAY=:$(head -n1 "$work/display")

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if ! timeout 180 "$wine" wineboot --init >"$work/wineboot.log" 2>&1 ||
   ! timeout 120 "$wineserver" -w; then
  echo "tests/wine/search-path.sh: the Wine prefix could not be made" >&2
  tail -20 "$work/wineboot.log" >&2
  echo "0 passed, 1 failed"
  exit 1
fi
timeout 60 "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
"$wineserver" -p

python3 "$root/tests/wine/search_path.py" --mksfx "$native/tools/mksfx/mksfx" --stub "$win64/sfx64.exe" \
  --robot "$win64/robot/robot.exe" --planted-dll "$win64/robot/planted.dll" --wine "$wine" --work "$work/runs"
