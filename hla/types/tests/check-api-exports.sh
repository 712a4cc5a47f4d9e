#!/bin/sh
# Fails when the shared library $1 exports anything but the interface namespace $2 and the
# standard library's template instances: internal classes differ between the two federate
# libraries and must never interpose.
set -eu
symbols=$(nm -D --defined-only "$1" | awk '{ $1 = ""; $2 = ""; sub(/^ +/, ""); print }' | c++filt)
[ -n "$symbols" ] || { echo "no exported symbols in $1"; exit 1; }
bad=$(printf '%s\n' "$symbols" | grep -E 'zorv|libtransport::|pdex::|hlaapi' || true)
bad="$bad$(printf '%s\n' "$symbols" | grep -v -E "(^|[ (<,])($2|std)::" || true)"
if [ -n "$bad" ]; then
  echo "unexpected exports of $1:"
  printf '%s\n' "$bad"
  exit 1
fi
echo "$(printf '%s\n' "$symbols" | wc -l) exports, all in $2:: or std::"
