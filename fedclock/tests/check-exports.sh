#!/bin/sh
# Fails unless the shared library $1 exports exactly the one symbol named in $2.
set -eu
exports=$(nm -D --defined-only "$1" | awk '{ $1 = ""; $2 = ""; sub(/^ +/, ""); print }' | c++filt)
echo "$exports"
[ "$exports" = "$2" ]
