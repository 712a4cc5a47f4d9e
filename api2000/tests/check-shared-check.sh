#!/bin/sh
# Runs the build's check of shared federate-side sources on scratch files: it must refuse a
# source that spells an interface namespace, or includes a header of the tree that does, and
# accept one that says hlaapi:: (comments do not count).
#   $1: cmake   $2: the source root
set -eu
cmake="$1"
root="$2"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT INT TERM
mkdir -p "$dir/lib" "$dir/api2000"

run() {  # $1: listed file
  printf '%s\n' "$1" > "$dir/list.txt"
  "$cmake" -DSOURCE_DIR="$dir" -DLIST="$dir/list.txt" -DSTAMP="$dir/stamp" -P "$root/cmake/ZorvCheckShared.cmake" \
    > "$dir/out.txt" 2>&1
}

printf '%s\n' '#include "lib/good.h"' 'void f() { hlaapi::VariableLengthData v; } // not rti1516e::X' > "$dir/lib/good.cpp"
printf '%s\n' '#pragma once' '#include "api2000/own.h"' > "$dir/lib/good.h"
printf '%s\n' 'rti1516::RTIambassador* a;' > "$dir/api2000/own.h"
run "$dir/lib/good.cpp" || { cat "$dir/out.txt"; echo "a clean source was refused"; exit 1; }
grep -q "lib/good.h" "$dir/stamp.d" || { echo "the depfile lacks an included header"; exit 1; }

printf '%s\n' 'int x = sizeof(rti1516e::VariableLengthData);' > "$dir/lib/bad2010.cpp"
if run "$dir/lib/bad2010.cpp"; then echo "rti1516e:: passed"; exit 1; fi
grep -q "lib/bad2010.cpp" "$dir/out.txt" || { cat "$dir/out.txt"; exit 1; }

printf '%s\n' '#include "lib/bad.h"' > "$dir/lib/includer.cpp"
printf '%s\n' 'void g(rti1516::FederateHandle);' > "$dir/lib/bad.h"
if run "$dir/lib/includer.cpp"; then echo "rti1516:: in an included header passed"; exit 1; fi
grep -q "lib/bad.h" "$dir/out.txt" || { cat "$dir/out.txt"; exit 1; }
echo "the check refuses interface namespaces and passes hlaapi::"
