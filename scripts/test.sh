#!/usr/bin/env bash
# The test command. Its phases, in order:
#  1. scripts/install-deps.sh installs what is missing; scripts/check-layers.sh fails on an include
#     that points up a layer.
#  2. The normal build (build/, g++): the engine, the server, the program with its windows, every
#     test program; then the whole suite under CTest (engine tests, program tests, screenshots).
#  3. The checked build (build-check/, clang): the engine and its tests once more, under
#     AddressSanitizer and UndefinedBehaviorSanitizer and with libFuzzer's coverage
#     instrumentation, plus the fuzz targets of fuzz/ on the same compile of the engine, whose
#     sources compile one by one there (each must compile on its own includes); then under CTest
#     the engine tests, where any sanitizer finding fails the test, and a brief run of each fuzz
#     target over its seeds and its regression inputs (scripts/fuzz.sh runs them long).
# Every other target builds as unity batches, linked by mold where it is installed; ccache keeps
# its objects under the user's cache, keyed on paths below this checkout, so that a second clone
# on the same machine compiles almost nothing.
# CAIRN_JOBS caps the build and test jobs (every core by default); CAIRN_TIMES=FILE appends each
# phase's wall and CPU time to FILE.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${CAIRN_JOBS:-$(nproc)}"
export CCACHE_BASEDIR="$PWD"
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}"
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime

phase() {
  local name=$1
  shift
  if [ -n "${CAIRN_TIMES:-}" ]; then
    /usr/bin/time -a -o "$CAIRN_TIMES" -f "$name: %e s wall, %U s user, %S s system, %M KB max" "$@"
  else
    "$@"
  fi
}

phase deps scripts/install-deps.sh
phase layers bash scripts/check-layers.sh

phase normal-configure cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
phase normal-build cmake --build build --parallel "$jobs"
phase normal-tests ctest --test-dir build --output-on-failure --parallel "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
phase checked-configure cmake -S . -B build-check -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCAIRN_SANITIZE=ON -DCAIRN_FUZZ=ON -DCAIRN_ENGINE_UNITY=OFF -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++
phase checked-build cmake --build build-check --parallel "$jobs"
phase checked-tests ctest --test-dir build-check --output-on-failure --parallel "$jobs"
