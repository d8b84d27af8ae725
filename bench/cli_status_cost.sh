#!/usr/bin/env bash
# Whole-process cost of `Vexlor --cli status --json`: CPU time (user + system) and peak
# resident memory, measured with GNU time. Its wall time is about one second by design (two
# readings one second apart), so CPU time and memory are the figures to watch.
#
#   bench/cli_status_cost.sh [path/to/Vexlor] [runs]
#
# When glances is installed (Debian package glances) it is measured in the same run with
# `glances --stdout-json cpu,mem,load,network,fs --stop-after 1`, for the same figures.
set -euo pipefail
cd "$(dirname "$0")/.."

BIN=${1:-build/Vexlor}
RUNS=${2:-5}
TIME=/usr/bin/time
if [ ! -x "$TIME" ]; then
  echo "GNU time is missing: apt-get install time" >&2
  exit 2
fi
if [ ! -x "$BIN" ]; then
  echo "no Vexlor executable at $BIN (build first)" >&2
  exit 2
fi

report=$(mktemp)
trap 'rm -f "$report"' EXIT

# One line per run: user s, system s, wall s, peak RSS KiB, exit status.
measure() {
  local label=$1
  shift
  local i
  for ((i = 1; i <= RUNS; i++)); do
    local status=0
    "$TIME" -v -o "$report" "$@" >/dev/null 2>&1 || status=$?
    awk -v label="$label" -v run="$i" -v status="$status" -F': ' '
      /User time \(seconds\)/ { user = $2 }
      /System time \(seconds\)/ { sys = $2 }
      /Elapsed \(wall clock\) time/ { n = split($NF, p, ":"); wall = 0; for (k = 1; k <= n; k++) wall = wall * 60 + p[k] }
      /Maximum resident set size/ { rss = $2 }
      END { printf "%-8s %3d %8.2f %8.2f %8.2f %10d %6d\n", label, run, user, sys, wall, rss, status }
    ' "$report"
  done
}

printf "%-8s %3s %8s %8s %8s %10s %6s\n" tool run user_s sys_s wall_s maxrss_KiB status
measure vexlor "$BIN" --cli status --json
if command -v glances >/dev/null 2>&1; then
  measure glances glances --stdout-json cpu,mem,load,network,fs --stop-after 1
else
  echo "glances is not installed: no comparison in this run" >&2
fi
