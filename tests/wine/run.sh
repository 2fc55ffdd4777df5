#!/usr/bin/env bash
# Runs every GUI scenario natively and on the real Windows build under Wine:
# starts its own Xvfb, makes a fresh Wine prefix for this run, hands over to
# tests/scenarios/run.py and cleans up what it started. Screenshots go to
# build/screens/. Prints PASS/FAIL per scenario and "N passed, M failed".
#   tests/wine/run.sh [SCENARIO ...]
# SFX_NATIVE_BUILD / SFX_WIN64_BUILD name other build folders (default build/native, build/win64).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
native=${SFX_NATIVE_BUILD:-$root/build/native}
win64=${SFX_WIN64_BUILD:-$root/build/win64}
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64

for need in "$native/sfxhost" "$win64/sfx64.exe" "$win64/robot/robot.exe" "$win64/robot/launchee.exe" \
            "$win64/robot/planted.exe" "$wine" "$wineserver"; do
  if [ ! -e "$need" ]; then
    echo "tests/wine/run.sh: missing $need (run ./build.sh build)" >&2
    echo "0 passed, 1 failed"
    exit 1
  fi
done

work=$(mktemp -d /tmp/sfx-wine.XXXXXX)
# The runs stay out of /tmp: Wine's folder browser matches a path against the
# folders it listed, modification times included, and /tmp changes all the time.
mkdir -p "$root/build"
runs=$(mktemp -d "$root/build/wine-runs.XXXXXX")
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
  rm -rf "$work" "$runs"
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
  echo "tests/wine/run.sh: Xvfb did not start" >&2
  cat "$work/xvfb.log" >&2
  echo "0 passed, 1 failed"
  exit 1
fi
export DISPLAY=:$(head -n1 "$work/display")

# A UTF-8 locale: Wine then writes names to the disk in UTF-8, as unzip does;
# its ANSI code page stays Windows-1252, as the stand-in's.
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" TZ=UTC LC_ALL=C.UTF-8
started=$(date +%s)
echo "making a fresh Wine prefix ..."
if ! timeout 180 "$wine" wineboot --init >"$work/wineboot.log" 2>&1 ||
   ! timeout 120 "$wineserver" -w; then
  echo "tests/wine/run.sh: the Wine prefix could not be made" >&2
  tail -20 "$work/wineboot.log" >&2
  echo "0 passed, 1 failed"
  exit 1
fi
# Debian's Wine misses the fonts of its own data folder; the title bar's
# buttons are drawn with Marlett (fonts-wine), so the prefix gets it.
ln -sf /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
# Wine draws the window frames itself: Xvfb runs no window manager.
timeout 60 "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
# One server for the whole run, so each scenario starts without that cost.
"$wineserver" -p
echo "wine prefix ready in $(( $(date +%s) - started )) s (display $DISPLAY)"

python3 "$root/tests/scenarios/run.py" --side both --host "$native/sfxhost" \
  --stub "$win64/sfx64.exe" --robot "$win64/robot/robot.exe" --launchee "$win64/robot/launchee.exe" \
  --planted "$win64/robot/planted.exe" --wine "$wine" \
  --work "$runs" --screens "$root/build/screens" "$@"
status=$?
if [ $status -ne 0 ] && [ -d "$runs" ]; then
  kept=$root/build/wine-failed-runs
  rm -rf "$kept" && cp -r "$runs" "$kept" && echo "failed runs copied to $kept"
fi
exit $status
