#!/usr/bin/env bash
# Installs the dependencies, builds the test build (Debug, AddressSanitizer and
# UndefinedBehaviorSanitizer, warnings as errors), runs the fuzz targets briefly, and runs every
# test with ctest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SKERROW_TEST_BUILD:-$root/build/test}"
jobs="$(nproc)"

bash "$root/scripts/install-deps.sh"

# ccache reuses objects across checkouts in other folders (CI builds a fresh clone).
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true

# Line tables only (-g1): the sanitizers' stack traces keep their files and lines, and a cold
# build takes an eighth less CPU and a fifth less memory than with full debug information.
# Sources compiled in batches (SKERROW_UNITY): a cold build takes about a third less CPU.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DSKERROW_SANITIZE=ON -DSKERROW_WERROR=ON -DSKERROW_UNITY=ON >/dev/null
cmake --build "$build" -j "$jobs"

# Short libFuzzer runs of every parser of outside input (clang build of the parser libraries).
bash "$root/scripts/fuzz.sh"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 600
