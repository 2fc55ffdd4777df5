#!/usr/bin/env bash
# Checks the default folder, the command parts, the launch and INF installation
# on the real API under Wine, for each width of the stub: builds check.exe and
# launchee.exe with the 64-bit and the 32-bit mingw, makes one fresh Wine
# prefix, writes the registry values with `reg add` (an HKLM value into each
# registry view, with a different text in each), runs the 64-bit check with
# the 64-bit Wine and the 32-bit one with the 32-bit Wine, and removes
# everything it made. Prints each check's lines under its width and
# "N passed, M failed" for both together.
#   tests/unit/actions/wine/run.sh
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
. "$root/scripts/wine-session.sh"

work=$(mktemp -d /tmp/sfx-actions-wine.XXXXXX)
cleanup() {
  wine_stop "$work"
  rm -rf "$work"
}
trap cleanup EXIT

# One folder per width: the check finds launchee.exe beside itself.
for bits in 64 32; do
  cxx=x86_64-w64-mingw32-g++
  [ $bits = 32 ] && cxx=i686-w64-mingw32-g++
  mkdir -p "$work/$bits"
  "$cxx" -O1 -static -o "$work/$bits/launchee.exe" "$here/launchee.cpp" -lshell32 || exit 1
  "$cxx" -O1 -static -std=c++17 -I"$root" -o "$work/$bits/check.exe" "$here/check.cpp" \
    "$root/actions/SFXcmd.cpp" "$root/actions/SFXinf.cpp" "$root/files/SFXpath.cpp" \
    "$root/common/SFXgbls.cpp" "$root/common/SFXtext.cpp" "$root/sfx/SFXdflt.cpp" -lshell32 -ladvapi32 -lgdi32 || exit 1
done

# A UTF-8 locale: names outside the ANSI code page reach the disk and `reg add`.
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
unset DISPLAY
echo "making a fresh Wine prefix ..."
wine_make_prefix "$work" || { cat "$work/wineboot.log"; exit 1; }
key='HKCU\Software\SfxActionsCheck'
for value in 'Dir=C:\sfxactions\Long Folder Name;D:\Other' 'Root=C:\' 'Five=C:\A'; do
  timeout 120 "$wine" reg add "$key" /v "${value%%=*}" /d "${value#*=}" /f >/dev/null || exit 1
done
timeout 120 "$wine" reg add "$key\Ключ 鍵" /v 'Папка' /d 'C:\sfxactions\Données 日本 Ελληνικά 😀' /f >/dev/null || exit 1
# HKLM\Software has a view of each width; the check expects the text of its own.
for bits in 64 32; do
  timeout 120 "$wine" reg add 'HKLM\Software\SfxActionsCheck' /v View /d "C:\\view$bits" /f /reg:$bits >/dev/null || exit 1
done

status=0 passed=0 failed=0
for bits in 64 32; do
  loader=$wine
  [ $bits = 32 ] && loader=$wine32
  echo "$bits-bit check.exe ($(basename "$loader")):"
  timeout 600 "$loader" "$work/$bits/check.exe" >"$work/$bits/out.txt" 2>&1 || status=1
  wine_tally "$work/$bits/out.txt"
done
echo "$passed passed, $failed failed"
exit $status
