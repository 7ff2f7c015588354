#!/usr/bin/env bash
# Installs what is missing, builds into build/ and runs the Cairn database server in the
# foreground with the arguments given (see README.md); SIGTERM or Ctrl-C stops it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$(nproc)" --target cairn_server
exec build/cairn_server "$@"
