#!/usr/bin/env bash
# Runs every GUI scenario natively and on both real Windows builds under
# Wine (sfx64.exe with the 64-bit Wine, sfx32.exe with the 32-bit one): starts
# its own Xvfb, makes one fresh Wine prefix for this run, shared by both
# widths, hands over to tests/scenarios/run.py and cleans up what it started.
# Screenshots go to build/screens/ (the 32-bit stub's to build/screens/32-bit/).
# Prints PASS/FAIL per scenario (a scenario passes when it passes on every
# side) and "N passed, M failed".
#   tests/wine/run.sh [SCENARIO ...]
# SFX_NATIVE_BUILD / SFX_WIN64_BUILD / SFX_WIN32_BUILD name other build folders
# (default build/native, build/win64, build/win32).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
native=${SFX_NATIVE_BUILD:-$root/build/native}
win64=${SFX_WIN64_BUILD:-$root/build/win64}
win32=${SFX_WIN32_BUILD:-$root/build/win32}
. "$root/scripts/wine-session.sh"

for need in "$native/sfxhost" "$win64/sfx64.exe" "$win32/sfx32.exe" "$wine" "$wine32" "$wineserver" \
            "$win64"/robot/{robot,launchee,planted}.exe "$win32"/robot/{robot,launchee,planted}.exe; do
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
cleanup() {
  wine_stop "$work"
  rm -rf "$work" "$runs"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if ! wine_start_xvfb "$work"; then
  echo "tests/wine/run.sh: Xvfb did not start" >&2
  cat "$work/xvfb.log" >&2
  echo "0 passed, 1 failed"
  exit 1
fi

# A UTF-8 locale: Wine then writes names to the disk in UTF-8, as unzip does;
# its ANSI code page stays Windows-1252, as the stand-in's.
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" TZ=UTC LC_ALL=C.UTF-8
started=$(date +%s)
echo "making a fresh Wine prefix ..."
if ! wine_make_prefix "$work"; then
  echo "tests/wine/run.sh: the Wine prefix could not be made" >&2
  tail -20 "$work/wineboot.log" >&2
  echo "0 passed, 1 failed"
  exit 1
fi
# Wine maps the COM and LPT ports to this machine's devices, and a name like
# COM1 or lpt1.txt in any folder opens the port. Every port leads to a file of
# ours instead (the scenarios with device names check that before they run,
# and that the files stay empty). The prefix makes its port links when it
# starts, so this start has to end before the next one.
ports=$work/ports
mkdir -p "$ports"
{
  printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\n'
  for port in COM1 COM2 COM3 COM4 COM5 COM6 COM7 COM8 COM9 LPT1 LPT2 LPT3 LPT4 LPT5 LPT6 LPT7 LPT8 LPT9; do
    : >"$ports/$port"
    printf '"%s"="%s"\n' "$port" "$ports/$port"
  done
} >"$work/ports.reg"
if ! timeout 300 "$wine" reg import "Z:${work//\//\\}\\ports.reg" >/dev/null 2>&1 ||
   ! timeout 300 "$wineserver" -w; then
  echo "tests/wine/run.sh: the ports could not be led to files" >&2
  echo "0 passed, 1 failed"
  exit 1
fi
export SFX_WINE_PORTS=$ports
# Wine draws the window frames itself: Xvfb runs no window manager.
timeout 300 "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
# One server for the whole run, so each scenario starts without that cost.
"$wineserver" -p
echo "wine prefix ready in $(( $(date +%s) - started )) s (display $DISPLAY)"

python3 "$root/tests/scenarios/run.py" --side both --host "$native/sfxhost" \
  --win64 "$win64" --win32 "$win32" --wine64 "$wine" --wine32 "$wine32" \
  --work "$runs" --screens "$root/build/screens" "$@"
status=$?
if [ $status -ne 0 ] && [ -d "$runs" ]; then
  kept=$root/build/wine-failed-runs
  rm -rf "$kept" && cp -r "$runs" "$kept" && echo "failed runs copied to $kept"
fi
exit $status
