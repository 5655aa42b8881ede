#!/bin/sh
# The compiler launcher of the compiles that make or use the tests'
# precompiled header (CMakeLists.txt): ccache, told to trust the header (no
# time macros; it is included first, so no #define of a source changes it)
# and to hash a checksum of it in place of the header itself. Under the
# sanitizers the header is over 100 MB, and reading it again for every test
# compile cost about a CPU-second each when all of them came from the cache.
# The compile that makes the header (-o X.gch) writes the checksum, X.gch.sum;
# the old one goes first, so a failed compile leaves none and ccache then
# hashes the header.
#   pch_ccache.sh CCACHE COMPILER ARGS...
ccache=$1
shift
out=""
prev=""
for arg in "$@"; do
  if [ "$prev" = "-o" ]; then out=$arg; fi
  prev=$arg
done
export CCACHE_SLOPPINESS=pch_defines,time_macros CCACHE_PCH_EXTSUM=true
case "$out" in
  *.gch)
    rm -f "$out.sum"
    "$ccache" "$@" || exit
    sha256sum <"$out" >"$out.sum.new" && mv "$out.sum.new" "$out.sum"
    ;;
  *) exec "$ccache" "$@" ;;
esac
