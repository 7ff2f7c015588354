#!/usr/bin/env bash
# Installs what is missing, builds everything into build/ and runs the whole test suite; then
# builds the engine and its tests again under AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/ and runs them, so that any sanitizer finding fails the run; then builds the
# fuzz targets (clang, libFuzzer) into build-fuzz/ and runs each briefly over its seeds and its
# regression inputs (scripts/fuzz.sh runs them long).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
bash scripts/check-layers.sh
# CAIRN_JOBS caps the build and test jobs (every core by default).
jobs="${CAIRN_JOBS:-$(nproc)}"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$jobs"
(cd build && ctest --output-on-failure --parallel "$jobs")

# The checked build holds the engine and its tests only; the program builds in build/ alone.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCAIRN_SANITIZE=ON
cmake --build build-asan --parallel "$jobs"
(cd build-asan && ctest --output-on-failure --parallel "$jobs")

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCAIRN_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build-fuzz --parallel "$jobs"
(cd build-fuzz && ctest --output-on-failure --parallel "$jobs")
