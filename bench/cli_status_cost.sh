#!/usr/bin/env bash
# Whole-process cost of `Vexlor --cli status --json`: CPU time (user + system) and peak
# resident memory, measured with GNU time. Its wall time is about one second by design (two
# readings one second apart), so CPU time and memory are the figures to watch.
#
#   bench/cli_status_cost.sh [path/to/Vexlor] [runs]
#
# GNU time reports CPU time in hundredths of a second, which one run of status barely reaches,
# so a last line also measures all runs under one shell and gives the mean CPU time per run
# (the shell reaps every run, so their times add up in its own report).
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

# Mean CPU milliseconds per run over all runs under one shell.
mean_cpu() {
  local label=$1
  shift
  "$TIME" -v -o "$report" bash -c 'for ((i = 0; i < $0; i++)); do "$@" >/dev/null 2>&1 || true; done' "$RUNS" "$@"
  awk -v label="$label" -v runs="$RUNS" -F': ' '
    /User time \(seconds\)/ { user = $2 }
    /System time \(seconds\)/ { sys = $2 }
    END { printf "%-8s mean CPU per run over %d runs: %.1f ms\n", label, runs, (user + sys) * 1000 / runs }
  ' "$report"
}

have_glances=0
command -v glances >/dev/null 2>&1 && have_glances=1

printf "%-8s %3s %8s %8s %8s %10s %6s\n" tool run user_s sys_s wall_s maxrss_KiB status
measure vexlor "$BIN" --cli status --json
[ $have_glances = 1 ] && measure glances glances --stdout-json cpu,mem,load,network,fs --stop-after 1
mean_cpu vexlor "$BIN" --cli status --json
[ $have_glances = 1 ] && mean_cpu glances glances --stdout-json cpu,mem,load,network,fs --stop-after 1
[ $have_glances = 1 ] || echo "glances is not installed: no comparison in this run" >&2
