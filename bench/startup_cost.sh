#!/usr/bin/env bash
# Whole-process start-up cost of the headless modes, side by side with a Qt Core hello world
# built in the same build folder (same compiler and flags):
#   CPU time (user + system) per run, the median of RUNS runs taken in turns, and the peak
#   resident memory (the largest of the runs), for
#     hello world, `Vexlor --cli help`, `Vexlor --cli status --json` and `Vexlor --cli top --json`,
#   with idle processes added, when the machine has fewer, until it runs TOTAL_PROCESSES (500 by
#   default) for top's process scan.
# Then checks the limits: help at most 1.3 times the hello world's CPU; status --json at most
# 40 ms of CPU more than the hello world (its one-second wait costs no CPU) and at most 16 MiB
# peak resident memory; top --json (its seeding scan included) at most 2 times status --json's CPU.
# Exits 1 when a limit is missed.
#
#   [TOTAL_PROCESSES=N] bench/startup_cost.sh [build folder] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${1:-build}
RUNS=${2:-20}
cmake --build "$BUILD" -j 4 --target Vexlor startup_hello startup_runcost >/dev/null

RUNNER=$BUILD/bench/startup_runcost

# Idle processes for top to scan; ended by their own ids when the script ends.
sleepers=()
trap 'if [ ${#sleepers[@]} -gt 0 ]; then kill "${sleepers[@]}" 2>/dev/null || true; fi' EXIT
count_processes() {
  local p=(/proc/[0-9]*)
  echo ${#p[@]}
}
for ((i = $(count_processes); i < ${TOTAL_PROCESSES:-500}; i++)); do
  sleep 3600 &
  sleepers+=($!)
done

declare -A cpu rss
labels=(hello help status top)
declare -A command=(
  [hello]="$BUILD/bench/startup_hello"
  [help]="$BUILD/Vexlor --cli help"
  [status]="$BUILD/Vexlor --cli status --json"
  [top]="$BUILD/Vexlor --cli top --json"
)
for ((i = 1; i <= RUNS; i++)); do
  for label in "${labels[@]}"; do
    # shellcheck disable=SC2086 # the command is split into its words on purpose
    read -r us kib status < <("$RUNNER" ${command[$label]})
    if [ "$status" != 0 ]; then
      echo "$label exited with status $status" >&2
      exit 2
    fi
    cpu[$label]+="$us "
    rss[$label]+="$kib "
  done
done

median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
largest() { tr ' ' '\n' | grep . | sort -n | tail -1; }

echo "processes running: $(count_processes)"
printf "%-36s %14s %14s\n" "command ($RUNS runs each, in turns)" "median CPU ms" "peak RSS KiB"
declare -A med peak
for label in "${labels[@]}"; do
  med[$label]=$(median <<<"${cpu[$label]}")
  peak[$label]=$(largest <<<"${rss[$label]}")
  name=${command[$label]#"$BUILD"/}
  printf "%-36s %14.1f %14d\n" "$name" "$(awk -v u="${med[$label]}" 'BEGIN { print u / 1000 }')" "${peak[$label]}"
done

failed=0
check() {
  local what=$1 ok=$2
  if [ "$ok" = 1 ]; then echo "ok    $what"; else echo "MISS  $what"; failed=1; fi
}
check "help CPU <= 1.3 x hello world's" "$(awk -v h="${med[help]}" -v w="${med[hello]}" 'BEGIN { print (h <= 1.3 * w) ? 1 : 0 }')"
check "status --json CPU <= hello world's + 40 ms" "$(awk -v s="${med[status]}" -v w="${med[hello]}" 'BEGIN { print (s <= w + 40000) ? 1 : 0 }')"
check "status --json peak RSS <= 16 MiB" "$(awk -v r="${peak[status]}" 'BEGIN { print (r <= 16384) ? 1 : 0 }')"
check "top --json CPU <= 2 x status --json's" "$(awk -v t="${med[top]}" -v s="${med[status]}" 'BEGIN { print (t <= 2 * s) ? 1 : 0 }')"
exit $failed
