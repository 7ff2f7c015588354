#!/usr/bin/env bash
# Installs what is missing, builds into build/ and starts the program on a local data directory.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$(nproc)"
if [ -x build/app/brondevalle ]; then
  exec build/app/brondevalle "$@"
fi
echo "The engine is built; the Brondevalle program itself is not built yet."
