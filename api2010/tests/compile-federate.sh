#!/bin/sh
# Builds a federate source the way a user does: the home's headers and nothing else of this
# system, strict warnings. With "link", also links it with libhlalink.so alone and runs it
# once without arguments (the federate then needs no running RTI).
# Usage: compile-federate.sh <compiler> <language standard> <home> <source> <output dir> [link]
set -eu
cxx=$1 std=$2 home=$3 source=$4 out=$5 mode=${6:-compile}
mkdir -p "$out"
name=$(basename "$source" .cpp)-$(basename "$cxx")-$std
set -- -std="$std" -I"$home/include/rti1516e" -Wall -Wextra -pedantic -Werror
case "$mode" in
  compile)
    "$cxx" "$@" -c "$source" -o "$out/$name.o" ;;
  link)
    "$cxx" "$@" "$source" -o "$out/$name" -L"$home/lib" -Wl,-rpath,"$home/lib" -lhlalink
    # A sanitizer build names its runtime, which must come first in the process.
    if [ -n "${ZORV_RUN_PRELOAD:-}" ]; then
      LD_PRELOAD="$ZORV_RUN_PRELOAD" "$out/$name"
    else
      "$out/$name"
    fi ;;
  *)
    echo "unknown mode $mode" >&2
    exit 2 ;;
esac
