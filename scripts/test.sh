#!/usr/bin/env bash
# Installs what is missing, builds the test build (AddressSanitizer + UndefinedBehaviorSanitizer)
# in build/test and runs the whole test suite with ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset test
cmake --build --preset test -j "$(nproc)"
# The test preset runs every test with ASAN_OPTIONS=intercept_tls_get_addr=0: the leak checker
# of Debian's GCC 12 runtime can take a dynamic TLS block (of a library loaded with dlopen) for
# an old glibc layout and crash in its tracer at exit, after a passing test, whenever the block
# happens to sit at that offset; with the option it leaves dynamic TLS out of the leak scan.
ctest --preset test -j "$(nproc)" "$@"
