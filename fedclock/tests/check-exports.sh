#!/bin/sh
# Fails unless the shared library $1 exports exactly the symbols named in $2 (one a line), and
# besides them at most those named in $3: symbols of vague linkage that the compiler may or may
# not emit into the library, depending on the build's options.
set -eu
exports=$(nm -D --defined-only "$1" | awk '{ $1 = ""; $2 = ""; sub(/^ +/, ""); print }' | c++filt)
echo "$exports"
optional=${3:-}
if [ -n "$optional" ]; then
  exports=$(printf '%s\n' "$exports" | grep -vxF "$optional" || true)
fi
[ "$exports" = "$2" ]
