#!/bin/sh
# Pads a linked stub image with zero bytes to its fixed size (the option header
# is read at that offset). Fails when the linked image is already larger.
# Usage: pad-image.sh IMAGE SIZE
set -eu
image=$1
size=$2
linked=$(stat -c %s "$image")
if [ "$linked" -gt "$size" ]; then
  echo "$image: linked image is $linked bytes, more than the $size the stub may take" >&2
  rm -f "$image"
  exit 1
fi
echo "stub image $(basename "$image"): $linked bytes linked, $((size - linked)) spare of $size"
truncate -s "$size" "$image"
