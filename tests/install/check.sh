#!/bin/sh
# What a packager gets: mksfx installed into a fresh prefix, and the Linux
# tarball of scripts/dist.sh unpacked, each used alone (PATH without the
# build) to make self-extractors that unzip and mksfx --inspect accept, whose
# stubs are the images installed beside it; the Windows zip holds its four
# files. Usage: tests/install/check.sh [BUILD]   (BUILD defaults to build/native)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/native}
work=$(mktemp -d "${TMPDIR:-/tmp}/sfx-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0 checks=0
check() {  # what command...
  what=$1
  shift
  checks=$((checks + 1))
  if ! "$@" >"$work/check.out" 2>&1; then
    echo "FAIL: $what" >&2
    sed 's/^/  /' "$work/check.out" >&2
    failures=$((failures + 1))
  fi
}
clean_path=/usr/bin:/bin

mkdir -p "$work/src/app/docs"
echo "hello" >"$work/src/app/readme.txt"
seq 1 2000 >"$work/src/app/docs/numbers.txt"
echo "x=1" >"$work/src/app/.config"

# Makes self-extractors with the mksfx under PREFIX alone and checks them.
use_tool() {  # label prefix
  label=$1 prefix=$2 mksfx=$2/bin/mksfx share=$2/share/tessil-sfx
  for f in "$mksfx" "$share/sfx32.exe" "$share/sfx64.exe" "$prefix/share/man/man1/mksfx.1"; do
    check "$label: $f is there" test -s "$f"
  done
  out=$work/$label
  mkdir -p "$out"
  check "$label: mksfx makes a 32-bit one" env PATH=$clean_path sh -c \
    'cd "$1/src" && "$2" --caption Installed -o "$3/app32.exe" app' - "$work" "$mksfx" "$out"
  check "$label: mksfx makes a 64-bit one" env PATH=$clean_path sh -c \
    'cd "$1/src" && "$2" --stub64 --caption Installed -o "$3/app64.exe" app' - "$work" "$mksfx" "$out"
  check "$label: mksfx takes the installed stub with --stub" env PATH=$clean_path sh -c \
    'cd "$1/src" && "$2" --stub "$3" --caption Installed -o "$4/stub.exe" app' - "$work" "$mksfx" \
    "$share/sfx64.exe" "$out"
  check "$label: the built-in 32-bit stub is the installed sfx32.exe" cmp -n 41984 "$out/app32.exe" "$share/sfx32.exe"
  check "$label: the built-in 64-bit stub is the installed sfx64.exe" cmp -n 41984 "$out/app64.exe" "$share/sfx64.exe"
  check "$label: --stub with the installed sfx64.exe gives the same file as --stub64" cmp "$out/stub.exe" "$out/app64.exe"
  for exe in app32 app64; do
    check "$label: unzip -t $exe.exe" unzip -t "$out/$exe.exe"
    check "$label: $exe.exe holds the tree, dot-file included" sh -c \
      'unzip -Z1 "$1" | sort | tr "\n" " " | grep -qx "app/ app/.config app/docs/ app/docs/numbers.txt app/readme.txt "' - "$out/$exe.exe"
    check "$label: mksfx --inspect $exe.exe" sh -c 'env PATH="$1" "$2" --inspect "$3" >"$3.inspect"' - \
      "$clean_path" "$mksfx" "$out/$exe.exe"
    check "$label: --inspect shows the caption" grep -q '^caption: "Installed"$' "$out/$exe.exe.inspect"
    check "$label: --inspect says the size check passes" grep -q '^size check: passes' "$out/$exe.exe.inspect"
  done
  check "$label: the installed README's links lead to files beside it" \
    python3 "$root/tests/readme/run.py" --links "$prefix/share/doc/tessil-sfx/README.md"
  check "$label: the man page renders without warnings" sh -c \
    'groff -man -Tutf8 -ww -z "$1" 2>&1 | { ! grep .; }' - "$prefix/share/man/man1/mksfx.1"
}

check "cmake --install into a fresh prefix" cmake --install "$build" --prefix "$work/prefix"
use_tool installed "$work/prefix"

check "scripts/dist.sh" "$root/scripts/dist.sh" "$work/dist"
version=$(cat "$root/VERSION")
linux=tessil-sfx-$version-linux-x86_64 windows=tessil-sfx-$version-windows
mkdir -p "$work/unpacked"
check "the Linux tarball unpacks" tar -C "$work/unpacked" -xzf "$work/dist/$linux.tar.gz"
check "the Linux tarball has a README" test -s "$work/unpacked/$linux/README.md"
check "the tarball's README links lead to files in it" \
  python3 "$root/tests/readme/run.py" --links "$work/unpacked/$linux/README.md"
use_tool tarball "$work/unpacked/$linux"

check "unzip -t the Windows zip" unzip -t "$work/dist/$windows.zip"
docs=$(cd "$root/docs" && for page in *; do printf ' %s/docs/%s' "$windows" "$page"; done)
check "the Windows zip holds mksfx.exe, the stubs, README.txt and docs/" sh -c \
  'unzip -Z1 "$1" | tr "\n" " " | grep -qx "$2/ $2/README.txt $2/docs/$3 $2/mksfx.exe $2/sfx32.exe $2/sfx64.exe "' - \
  "$work/dist/$windows.zip" "$windows" "$docs"
mkdir -p "$work/windows"
check "the Windows zip extracts" unzip -q "$work/dist/$windows.zip" -d "$work/windows"
check "its mksfx.exe is a Windows program" sh -c 'head -c 2 "$1" | grep -qx MZ' - "$work/windows/$windows/mksfx.exe"
check "its sfx64.exe is the installed one" cmp "$work/windows/$windows/sfx64.exe" "$work/prefix/share/tessil-sfx/sfx64.exe"
check "its sfx32.exe is the installed one" cmp "$work/windows/$windows/sfx32.exe" "$work/prefix/share/tessil-sfx/sfx32.exe"
check "its README.txt's links lead to files in the zip" \
  python3 "$root/tests/readme/run.py" --links "$work/windows/$windows/README.txt"
check "its README.txt has CRLF line ends" sh -c 'head -1 "$1" | od -c | grep -q "\\\\r  *\\\\n"' - \
  "$work/windows/$windows/README.txt"

echo "$((checks - failures)) of $checks checks passed" >&2
[ "$failures" -eq 0 ]
