#!/usr/bin/env bash
# Installs what is missing, builds into build/ and runs the Cairn database server in the
# foreground with the arguments given (see README.md); SIGTERM or Ctrl-C stops it.
# "--data DIR" publishes a Brondevalle data directory under both names the program opens it by,
# "Brondevalle" and "Brondevalle4".
set -euo pipefail
# Paths on the command line stay relative to where the script was started.
root="$(cd "$(dirname "$0")/.." && pwd)"
args=()
while [ $# -gt 0 ]; do
  if [ "$1" = "--data" ]; then
    if [ $# -lt 2 ]; then
      echo "run-server.sh: --data needs a directory" >&2
      exit 2
    fi
    args+=(--database "Brondevalle=$2" --database "Brondevalle4=$2")
    shift 2
  else
    args+=("$1")
    shift
  fi
done
# With a built-in password the server keeps to this machine: other machines reach it only once
# both passwords are set (and --address names where to listen).
if [ -z "${CAIRN_ADMIN_PASSWORD:-}" ] || [ -z "${CAIRN_ENCRYPTION_PASSWORD:-}" ]; then
  echo "run-server.sh: CAIRN_ADMIN_PASSWORD or CAIRN_ENCRYPTION_PASSWORD is not set, so the" \
    "server listens on 127.0.0.1 only; export both (your own passwords) to serve other machines" >&2
fi
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build" --parallel "$(nproc)" --target cairn_server
exec "$root/build/cairn_server" "${args[@]}"
