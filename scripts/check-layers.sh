#!/usr/bin/env bash
# Fails when a file includes a header of a higher layer. The engine's layers, bottom to top:
# support, storage, expr, cursor, sql, access, server. Above them the program's rules tier, every
# folder of which ranks below every windows folder:
#   rules:   app < schedules < deliveries < routing < clients < refdata < lists < billing < admin
#   windows: app/ui < deliveries/ui < schedules/ui < routing/ui < refdata/ui < lists/ui < billing/ui
#            < admin/ui < clients/ui (the main window, which opens everything)
# A file includes only its own folder and lower ranks; a window that needs a higher one goes
# through the opener interface in app/. A test folder ranks as the folder it tests
# (tests/engine/cursor as engine/cursor, tests/clients/ui as clients/ui).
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
      if (path ~ /^app\/ui\//) return 16
      if (path ~ /^deliveries\/ui\//) return 17
      if (path ~ /^schedules\/ui\//) return 18
      if (path ~ /^routing\/ui\//) return 19
      if (path ~ /^refdata\/ui\//) return 20
      if (path ~ /^lists\/ui\//) return 21
      if (path ~ /^billing\/ui\//) return 22
      if (path ~ /^admin\/ui\//) return 23
      if (path ~ /^clients\/ui\//) return 24
      if (path ~ /^app\//) return 7
      if (path ~ /^schedules\//) return 8
      if (path ~ /^deliveries\//) return 9
      if (path ~ /^routing\//) return 10
      if (path ~ /^clients\//) return 11
      if (path ~ /^refdata\//) return 12
      if (path ~ /^lists\//) return 13
      if (path ~ /^billing\//) return 14
      if (path ~ /^admin\//) return 15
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
