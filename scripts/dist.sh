#!/bin/sh
# Packs what ./build.sh build made into the two archives to hand out:
#   OUT/tessil-sfx-VERSION-windows.zip        mksfx.exe, sfx32.exe, sfx64.exe, README.txt, docs/
#   OUT/tessil-sfx-VERSION-linux-x86_64.tar.gz bin/mksfx, share/tessil-sfx/, the man page, README.md, docs/
# (docs/ beside the README, whose links lead there)
# Usage: scripts/dist.sh [OUT]   (OUT defaults to build/dist)
# Every file carries the time of the last commit (or SOURCE_DATE_EPOCH), in
# name order, without owners, so the same build gives the same archives.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/dist}
version=$(cat "$root/VERSION")
native=$root/build/native win32=$root/build/win32 win64=$root/build/win64
for need in "$native/tools/mksfx/mksfx" "$win32/sfx32.exe" "$win64/sfx64.exe" "$win64/mksfx.exe"; do
  [ -f "$need" ] || { echo "dist: missing $need (run ./build.sh build)" >&2; exit 1; }
done
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)}

mkdir -p "$out"
stage=$(mktemp -d "${TMPDIR:-/tmp}/sfx-dist.XXXXXX")
trap 'rm -rf "$stage"' EXIT

linux=tessil-sfx-$version-linux-x86_64
cmake --install "$native" --prefix "$stage/$linux" --strip >"$stage/install.log" 2>&1 ||
  { cat "$stage/install.log" >&2; exit 1; }
cp "$root/README.md" "$stage/$linux/README.md"
cp -R "$root/docs" "$stage/$linux/docs"
find "$stage/$linux" -exec touch -h -d "@$epoch" {} +
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" -cf - "$linux" |
  gzip -n -9 >"$out/$linux.tar.gz"

windows=tessil-sfx-$version-windows
mkdir "$stage/$windows"
cp "$win64/mksfx.exe" "$win32/sfx32.exe" "$win64/sfx64.exe" "$stage/$windows/"
# Notepad before Windows 10 1809 wants CRLF.
sed 's/$/\r/' "$root/README.md" >"$stage/$windows/README.txt"
mkdir "$stage/$windows/docs"
for page in "$root"/docs/*; do
  case $page in
    *.md) sed 's/$/\r/' "$page" >"$stage/$windows/docs/${page##*/}" ;;
    *) cp "$page" "$stage/$windows/docs/" ;;
  esac
done
find "$stage/$windows" -exec touch -d "@$epoch" {} +
rm -f "$out/$windows.zip"
(cd "$stage" && TZ=UTC zip -X -q -9 "$out/$windows.zip" "$windows/" "$windows/README.txt" "$windows/docs/" \
  "$windows"/docs/* "$windows/mksfx.exe" "$windows/sfx32.exe" "$windows/sfx64.exe")

echo "$out/$windows.zip"
echo "$out/$linux.tar.gz"
