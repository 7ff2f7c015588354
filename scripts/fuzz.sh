#!/usr/bin/env bash
# Runs the engine's fuzz targets for a long time, on demand (CI runs them only briefly, through
# CTest). Builds the fuzz targets in the checked build (build-check/, the test command's), writes
# the seed corpora, then fuzzes each target from its seeds, its regression inputs
# (fuzz/corpus/<target>) and the corpus earlier long runs grew (build-check/long/<target>).
# Findings are written to build-check/long/ as
# <target>-crash-..., -leak-..., -timeout-... or -oom-...: fix them at their root, then copy the
# input into fuzz/corpus/<target>/ so that every later run replays it.
#
#   scripts/fuzz.sh [-t SECONDS | -r RUNS] [-j PARALLEL] [-w WORKERS] [TARGET...]
#
# -t stops each target after SECONDS (default 3600), -r after RUNS executions instead; -j runs
# that many targets at a time (default 1); -w runs that many fuzzing processes per target on one
# shared corpus (default 1; logs <target>.log, <target>.2.log, ...), the executions summed.
# Without targets, every target runs.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=3600
runs=-1
parallel=1
workers=1
while getopts "t:r:j:w:" option; do
  case "$option" in
    t) seconds="$OPTARG" ;;
    r) runs="$OPTARG"; seconds=0 ;;
    j) parallel="$OPTARG" ;;
    w) workers="$OPTARG" ;;
    *) echo "usage: $0 [-t SECONDS | -r RUNS] [-j PARALLEL] [-w WORKERS] [TARGET...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

scripts/install-deps.sh
cmake -S . -B build-check -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCAIRN_SANITIZE=ON \
  -DCAIRN_FUZZ=ON -DCAIRN_ENGINE_UNITY=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  >/dev/null
cmake --build build-check --parallel "$(nproc)" --target fuzz_targets
build-check/fuzz/make_seeds build-check/seeds

# "name max_len brief_runs" lines of fuzz/CMakeLists.txt: the one list of targets.
mapfile -t entries < <(sed -n 's/^ *"\([a-z_]*\) \([0-9]*\) [0-9]*")\{0,1\}$/\1 \2/p' fuzz/CMakeLists.txt)
wanted=("$@")
long=build-check/long
mkdir -p "$long"

run_target() {
  local target=$1 max_len=$2
  mkdir -p "$long/$target" "fuzz/corpus/$target"
  local limit=(-max_total_time="$seconds")
  ((seconds == 0)) && limit=(-runs="$runs")
  # Every worker grows the one corpus folder; each has its own log and seed.
  local worker logs=() pids=() status=0
  for ((worker = 1; worker <= workers; ++worker)); do
    local log="$long/$target.log"
    ((worker > 1)) && log="$long/$target.$worker.log"
    logs+=("$log")
    build-check/fuzz/"${target}_fuzz" "${limit[@]}" -max_len="$max_len" -timeout=25 \
      -rss_limit_mb=2560 -print_final_stats=1 -seed="$((RANDOM * 32768 + RANDOM + worker))" \
      -artifact_prefix="$long/$target-" \
      "$long/$target" "build-check/seeds/$target" "fuzz/corpus/$target" >"$log" 2>&1 &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || status=$?; done
  local executed=0 count
  for log in "${logs[@]}"; do
    count=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    executed=$((executed + ${count:-0}))
  done
  if ((status == 0)); then
    echo "$target: $executed executions, no finding"
  else
    echo "$target: FINDING after $executed executions (exit $status), see ${logs[*]}"
  fi
  return $status
}

failed=0
pids=()
for entry in "${entries[@]}"; do
  read -r target max_len <<<"$entry"
  if ((${#wanted[@]})) && [[ " ${wanted[*]} " != *" $target "* ]]; then continue; fi
  run_target "$target" "$max_len" &
  pids+=($!)
  if ((${#pids[@]} >= parallel)); then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
exit $failed
