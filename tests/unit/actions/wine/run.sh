#!/usr/bin/env bash
# Checks the default folder, the command parts, the launch and INF installation
# on the real API under Wine (64-bit): builds check.exe and launchee.exe with
# mingw, makes a fresh Wine prefix, writes the registry values with `reg add`,
# runs the check and removes everything it made.
#   tests/unit/actions/wine/run.sh
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
. "$root/scripts/wine-session.sh"
cxx=x86_64-w64-mingw32-g++

work=$(mktemp -d /tmp/sfx-actions-wine.XXXXXX)
cleanup() {
  wine_stop "$work"
  rm -rf "$work"
}
trap cleanup EXIT

"$cxx" -O1 -static -o "$work/launchee.exe" "$here/launchee.cpp" -lshell32 || exit 1
"$cxx" -O1 -static -std=c++17 -I"$root" -o "$work/check.exe" "$here/check.cpp" \
  "$root/actions/SFXcmd.cpp" "$root/actions/SFXinf.cpp" "$root/files/SFXpath.cpp" \
  "$root/common/SFXgbls.cpp" "$root/common/SFXtext.cpp" "$root/sfx/SFXdflt.cpp" -lshell32 -ladvapi32 -lgdi32 || exit 1

# A UTF-8 locale: names outside the ANSI code page reach the disk and `reg add`.
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
unset DISPLAY
echo "making a fresh Wine prefix ..."
wine_make_prefix "$work" || { cat "$work/wineboot.log"; exit 1; }
key='HKCU\Software\SfxActionsCheck'
for value in 'Dir=C:\sfxactions\Long Folder Name;D:\Other' 'Root=C:\' 'Five=C:\A'; do
  timeout 60 "$wine" reg add "$key" /v "${value%%=*}" /d "${value#*=}" /f >/dev/null || exit 1
done
timeout 60 "$wine" reg add "$key\Ключ 鍵" /v 'Папка' /d 'C:\sfxactions\Données 日本 Ελληνικά 😀' /f >/dev/null || exit 1
timeout 120 "$wine" "$work/check.exe"
