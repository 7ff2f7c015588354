#!/usr/bin/env bash
# Installs what is missing, builds into build/ and starts Brondevalle. On the first run of a
# workstation (no data directory in its settings) it makes one under the user's data folder:
# the program asks for the first administrator, creates the tables and points the workstation's
# settings at the new directory (local mode).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$(nproc)" --target brondevalle
# The program's commands (a new or checked data directory, the usage) need no settings.
case "${1:-}" in
  --create-database | --verify-database | --restore-backup | --help | -h) exec build/app/brondevalle "$@" ;;
esac
settings="${XDG_CONFIG_HOME:-$HOME/.config}/Brondevalle/Brondevalle4.ini"
data="${XDG_DATA_HOME:-$HOME/.local/share}/Brondevalle/data"
if ! grep -qs '^\[Software\\Brondevalle4\\Alias\]' "$settings"; then
  if ls "$data"/*.dat > /dev/null 2>&1; then
    echo "$data already holds tables; set \"Alias\" in $settings to use it." >&2
    exit 1
  fi
  exec build/app/brondevalle --first-run "$data" "$@"
fi
exec build/app/brondevalle "$@"
