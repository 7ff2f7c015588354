#!/usr/bin/env bash
# Fails when a file includes a header of a higher layer. The engine's layers, bottom to top:
# support, storage, expr, cursor, sql, access, server; the program's app core sits above them and
# its subsystem folders above the core. A test folder ranks as the folder it tests
# (tests/engine/cursor as engine/cursor).
set -euo pipefail
cd "$(dirname "$0")/.."

roots=()
for d in engine app clients schedules deliveries routing refdata admin billing lists tests; do
  [ -d "$d" ] && roots+=("$d")
done

grep -rHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' --include='*.h' --include='*.cpp' \
  "${roots[@]}" |
  awk '
    function rank(path) {
      sub(/^tests\//, "", path)
      if (path ~ /^engine\/support\//) return 0
      if (path ~ /^engine\/storage\//) return 1
      if (path ~ /^engine\/expr\//) return 2
      if (path ~ /^engine\/cursor\//) return 3
      if (path ~ /^engine\/sql\//) return 4
      if (path ~ /^engine\/access\//) return 5
      if (path ~ /^engine\/server\//) return 6
      if (path ~ /^app\//) return 7
      if (path ~ /^(clients|schedules|deliveries|routing|refdata|admin|billing|lists)\//) return 8
      return -1
    }
    {
      colon = index($0, ":")
      file = substr($0, 1, colon - 1)
      line = substr($0, colon + 1)
      sub(/^[^"]*"/, "", line)
      sub(/".*$/, "", line)
      own = rank(file)
      target = rank(line)
      if (own >= 0 && target > own) {
        printf "layer check: %s includes %s, which is above it\n", file, line > "/dev/stderr"
        failed = 1
      }
    }
    END {
      if (failed) {
        print "layer check failed: includes must point down the layers" > "/dev/stderr"
        exit 1
      }
      print "layer check passed"
    }'
