#!/usr/bin/env bash
# The desktop widgets at rest: `HeltorWidgets --show battery:small storage:medium system:small` on
# an X server of its own (Xvfb, no compositor) with throw-away settings and runtime folders; its
# CPU share over SPAN seconds after a settling pause and its proportional set size
# (/proc/PID/smaps_rollup). The CPU time is the scheduler's exact figure for every thread
# (`perf stat -e task-clock`) where perf is installed; the kernel's tick counts (utime + stime in
# /proc/PID/stat, 10 ms each) are printed too, but a process that wakes for a millisecond now
# and then is charged whole ticks at random, so over a few minutes they are only a rough guide. With WITH_FILE=1 a shared metrics file is
# rewritten every 15 s meanwhile (replaced by a rename, as Vexlor does while it runs), so the
# folder watch and the reloads it asks for are counted too.
#
#   [WITH_FILE=1] bench/widgets_idle_cost.sh [build folder] [span seconds]
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${1:-build}
SPAN=${2:-120}
cmake --build "$BUILD" -j 4 --target HeltorWidgets >/dev/null

tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

source bench/xvfb.sh
start_xvfb

mkdir -p "$tmp/config" "$tmp/run/group.com.korvadesh.heltor"
chmod 700 "$tmp/run" "$tmp/run/group.com.korvadesh.heltor"
reading() {
  local now=$(($(date +%s) - 978307200))
  cat <<JSON
{"battery":{"cycleCount":120,"designCapacity":5000,"isCharging":true,"isFullyCharged":false,"isPluggedIn":true,"maxCapacity":4500,"percentage":57,"timeRemaining":3000.0},"cpu":{"activeCores":8,"chipModel":"Unavailable","cores":[],"efficiencyCoreCount":0,"idleUsage":0.9,"loadAverage15Min":0.0,"loadAverage1Min":0.0,"loadAverage5Min":0.0,"performanceCoreCount":0,"systemUsage":0.05,"totalCores":8,"totalUsage":0.1,"userUsage":0.05},"disk":{"busiestWriterApp":"","busiestWriterSpeed":0,"freeSpace":430000000000,"readSpeed":0,"readToday":0,"totalSpace":1000000000000,"usedSpace":570000000000,"writeSpeed":0,"writtenToday":0},"gpu":{},"memory":{"active":0,"appMemory":0,"cachedMemory":0,"compressed":0,"free":0,"inactive":0,"pressure":"nominal","pressureDescription":"","pressurePercent":0,"swapTotal":0,"swapUsed":0,"total":0,"unusedPages":0,"used":0,"wired":0},"network":{"activeInterfaces":[],"downloadSpeed":0,"todayDownloaded":0,"todayUploaded":0,"totalDownloaded":0,"totalUploaded":0,"uploadSpeed":0},"systemInfo":{"hostname":"","modelName":"","osVersion":"","uptime":0.0,"username":""},"thermal":{"level":0.0,"stateLabel":"Nominal"},"timestamp":$now.0,"uptime":0.0,"wifi":{}}
JSON
}
if [ "${WITH_FILE:-0}" = 1 ]; then
  (
    while true; do
      reading >"$tmp/run/group.com.korvadesh.heltor/.metrics.json.tmp"
      mv "$tmp/run/group.com.korvadesh.heltor/.metrics.json.tmp" "$tmp/run/group.com.korvadesh.heltor/metrics.json"
      sleep 15
    done
  ) &
  pids+=($!)
fi

env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY="$display" XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/run" \
  VEXLOR_LOG_DEBUG=0 "$BUILD/HeltorWidgets" --show battery:small storage:medium system:small 2>"$tmp/log" &
app=$!
pids+=($app)
sleep 5
windows=$(DISPLAY="$display" xwininfo -root -children 2>/dev/null | grep -cE '"(Battery|Storage|System Info)"' || true)

hz=$(getconf CLK_TCK)
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
before=$(ticks "$app")
if command -v perf >/dev/null; then
  perf stat -e task-clock -x, -o "$tmp/perf" -p "$app" -- sleep "$SPAN" 2>/dev/null || sleep "$SPAN"
else
  sleep "$SPAN"
fi
after=$(ticks "$app")
pss=$(awk '/^Pss:/ {print $2}' "/proc/$app/smaps_rollup")
rss=$(awk '/^Rss:/ {print $2}' "/proc/$app/smaps_rollup")
threads=$(ls "/proc/$app/task" | wc -l)
share=$(awk -v t=$((after - before)) -v hz="$hz" -v s="$SPAN" 'BEGIN {printf "%.3f", 100 * t / hz / s}')
echo "windows shown: $windows (of 3); threads: $threads"
if [ -s "$tmp/perf" ] && grep -q task-clock "$tmp/perf"; then
  ms=$(awk -F, '/task-clock/ {print $1}' "$tmp/perf")
  echo "CPU over ${SPAN} s: $(awk -v ms="$ms" -v s="$SPAN" 'BEGIN {printf "%.1f ms = %.4f %% of one core", ms, ms / 10 / s}') (task-clock)"
fi
echo "CPU over ${SPAN} s by ticks: $((after - before)) ticks of 1/${hz} s = ${share} % of one core"
echo "PSS ${pss} KiB ($((pss / 1024)) MiB), RSS ${rss} KiB"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
[ -s "$tmp/log" ] && { echo "log:"; head -5 "$tmp/log"; }
exit 0
