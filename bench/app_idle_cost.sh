#!/usr/bin/env bash
# The application at rest: the time from start to its tray item registered with the tray, then
# its CPU share over SPAN seconds (utime + stime from /proc/PID/stat, its child processes'
# included) and its proportional set size (/proc/PID/smaps_rollup), with the default 2 s
# interval. Runs on an X server of its own
# (Xvfb) and a session bus of its own, where fake_tray_host stands in for the desktop's tray,
# with throw-away settings and data folders. RUNS launches are made one after another in the same
# folders, so the first is a first run and the later ones are ordinary launches.
#
# EXTRA_PROCESSES=N starts N sleeping processes first, to bring the machine to a given count.
# WINDOW_TAB=<tab title> ("Memory", "Sound"…) selects that tab in the first run's open window by
# its keyboard shortcut before the span begins; WINDOW_SHOT=file.png also saves the window then.
# QUICK_PANEL=1 opens the quick panel in the runs after the first (in the tray, window closed) by
# the tray item's Activate over D-Bus, as a desktop's tray sends it.
# PEER="command…" runs another program beside the first run, on the same display and bus, and
# measures it over the same span ("gnome-system-monitor -r": another monitor on its resources
# view); a GTK peer keeps its settings in memory, since the private bus has no settings service.
#
#   [EXTRA_PROCESSES=N] [WINDOW_TAB=title] [QUICK_PANEL=1] [PEER=command] bench/app_idle_cost.sh [build folder] [span seconds] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${1:-build}
SPAN=${2:-60}
RUNS=${3:-1}
cmake --build "$BUILD" -j 4 --target Vexlor VexlorApp fake_tray_host press_shortcut >/dev/null

tmp=$(mktemp -d)
pids=()
for _ in $(seq "${EXTRA_PROCESSES:-0}"); do
  sleep 3600 &
  pids+=($!)
done
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$tmp" ${runtime_dir:+"$runtime_dir"}
}
trap cleanup EXIT

source bench/xvfb.sh
start_xvfb

cat >"$tmp/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=$tmp</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>
CONF
dbus-daemon --config-file="$tmp/bus.conf" --nofork --print-address >"$tmp/address" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$tmp/address" ] && break; sleep 0.05; done
bus=$(head -n1 "$tmp/address")

mkdir -p "$tmp/config" "$tmp/data" "$tmp/cache"
# A session's runtime folder is a tmpfs (/run/user/UID), where the shared metrics file is written.
runtime_dir=$(mktemp -d -p /dev/shm 2>/dev/null || { mkdir -p "$tmp/run" && echo "$tmp/run"; })
chmod 700 "$runtime_dir"
now_ms() { echo $(($(date +%s%N) / 1000000)); }

DBUS_SESSION_BUS_ADDRESS="$bus" "$BUILD/bench/fake_tray_host" >"$tmp/tray" 2>&1 </dev/null &
pids+=($!)
for _ in $(seq 100); do grep -q ready "$tmp/tray" 2>/dev/null && break; sleep 0.05; done
grep -q ready "$tmp/tray" || { echo "the fake tray could not start: $(cat "$tmp/tray")" >&2; exit 1; }

hz=$(getconf CLK_TCK)
# The process's own time, and its child processes': those waited for (cutime + cstime) and those
# still running, so time spent in children counts too.
own_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
child_ticks() {
  local waited running
  waited=$(awk '{print $16 + $17}' "/proc/$1/stat")
  running=$(awk -v parent="$1" '$4 == parent {sum += $14 + $15 + $16 + $17} END {print sum + 0}' \
    /proc/[0-9]*/stat 2>/dev/null || echo 0)
  echo $((waited + running))
}
# The main thread alone (its tid is the pid): the windows, screens and hub; the rest is workers.
main_ticks() { sed 's/^.*) //' "/proc/$1/task/$1/stat" | awk '{print $12 + $13}'; }
# Each thread's exact time on the CPU (nanoseconds, /proc/PID/task/TID/schedstat) by thread name:
# at this level a tick (10 ms) is a tenth of a reading's cost.
thread_ns() {
  local t
  for t in /proc/"$1"/task/*; do
    printf '%s\t%s\n' "$(cat "$t/comm" 2>/dev/null)" "$(cut -d' ' -f1 "$t/schedstat" 2>/dev/null)"
  done
}
for run in $(seq "$RUNS"); do
  : >"$tmp/log"
  before=$(grep -c registered "$tmp/tray" || true)
  start=$(date +%s%N)
  env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS="$bus" \
    XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$runtime_dir" \
    VEXLOR_LOG_DEBUG=0 "$BUILD/Vexlor" 2>"$tmp/log" &
  app=$!
  for _ in $(seq 400); do
    [ "$(grep -c registered "$tmp/tray" || true)" -gt "$before" ] && break
    sleep 0.01
  done
  registered=$(grep registered "$tmp/tray" | sed -n "$((before + 1))p" | awk '{print $2}')
  if [ -n "$registered" ]; then
    shown="$(((registered - start) / 1000000)) ms"
  else
    shown="no tray item within 4 s"
  fi
  tab=""
  if [ "$run" = 1 ] && [ -n "${WINDOW_TAB:-}" ]; then
    # The tab's shortcut, as the window's tab strip carries it.
    case "$WINDOW_TAB" in
      Overview) keys="1 ctrl" ;; CPU) keys="2 ctrl" ;; Memory) keys="3 ctrl" ;; Disk) keys="4 ctrl" ;;
      Network) keys="5 ctrl" ;; GPU) keys="6 ctrl" ;; Battery) keys="7 ctrl" ;; Developer) keys="8 ctrl" ;;
      History) keys="9 ctrl" ;; Diagnosis) keys="0 ctrl" ;; Sound) keys="1 ctrl alt" ;; Bluetooth) keys="2 ctrl alt" ;;
      *) echo "no tab named $WINDOW_TAB" >&2; exit 1 ;;
    esac
    # shellcheck disable=SC2086
    DISPLAY="$display" "$BUILD/bench/press_shortcut" Vexlor $keys ${WINDOW_SHOT:+--save "$WINDOW_SHOT"}
    tab=", tab $WINDOW_TAB"
  fi
  if [ "$run" != 1 ] && [ -n "${QUICK_PANEL:-}" ] && [ -n "$registered" ]; then
    # A click on the tray item, as a desktop's tray sends it.
    item=$(grep registered "$tmp/tray" | sed -n "$((before + 1))p" | awk '{print $3}')
    DBUS_SESSION_BUS_ADDRESS="$bus" dbus-send --session --type=method_call --dest="$item" /StatusNotifierItem \
      org.kde.StatusNotifierItem.Activate int32:800 int32:12
  fi
  peer=""
  if [ "$run" = 1 ] && [ -n "${PEER:-}" ]; then
    mkdir -p "$tmp/peer"
    # shellcheck disable=SC2086
    env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS="$bus" \
      XDG_CONFIG_HOME="$tmp/peer" XDG_DATA_HOME="$tmp/peer" XDG_CACHE_HOME="$tmp/peer" XDG_RUNTIME_DIR="$runtime_dir" \
      GSETTINGS_BACKEND=memory $PEER >"$tmp/peer.log" 2>&1 </dev/null &
    peer=$!
  fi
  sleep 5
  o0=$(own_ticks "$app")
  c0=$(child_ticks "$app")
  m0=$(main_ticks "$app")
  thread_ns "$app" >"$tmp/threads0"
  [ -n "$peer" ] && p0=$(ticks "$peer")
  sleep "$SPAN"
  o1=$(own_ticks "$app")
  c1=$(child_ticks "$app")
  m1=$(main_ticks "$app")
  thread_ns "$app" >"$tmp/threads1"
  pss=$(awk '/^Pss:/ {print $2}' "/proc/$app/smaps_rollup")
  if [ -n "$peer" ]; then
    p1=$(ticks "$peer")
    peer_pss=$(awk '/^Pss:/ {print $2}' "/proc/$peer/smaps_rollup")
  fi
  processes=$(ls /proc | grep -c '^[0-9]')
  window=$([ "$run" = 1 ] && echo "first run, window open$tab" || echo "in the tray, window closed${QUICK_PANEL:+, quick panel open}")
  echo "run $run, $window (processes on the machine: $processes, load $(cut -d' ' -f1 /proc/loadavg))"
  echo "  start to tray item registered: $shown"
  awk -v o="$((o1 - o0))" -v c="$((c1 - c0))" -v hz="$hz" -v s="$SPAN" 'BEGIN {
    printf "  CPU over %d s: %.3f %% of one core (%d ticks), children included; itself %.3f %% (%d), children %.3f %% (%d)\n",
      s, (o + c) / hz / s * 100, o + c, o / hz / s * 100, o, c / hz / s * 100, c }'
  awk -v d="$((m1 - m0))" -v hz="$hz" -v s="$SPAN" 'BEGIN { printf "  of which the main thread: %.3f %% (%d ticks)\n", d / hz / s * 100, d }'
  echo "  PSS: $((pss / 1024)) MiB ($pss KiB)"
  # Threads of one name are summed; one that ended during the span is left out.
  awk -F'\t' -v s="$SPAN" 'NR == FNR { start[$1] += $2; next } { end[$1] += $2 }
    END { for (n in end) { d = end[n] - start[n]; total += d; if (d > 0) line[n] = d }
          printf "  on the CPU over %d s (schedstat): %.1f ms, %.4f %% of one core\n", s, total / 1e6, total / 1e7 / s
          for (n in line) printf "    %8.1f ms  %s\n", line[n] / 1e6, n }' "$tmp/threads0" "$tmp/threads1" |
    { IFS= read -r head; echo "$head"; sort -rn; }
  if [ -n "$peer" ]; then
    echo "  beside it, $PEER:"
    awk -v d="$((p1 - p0))" -v hz="$hz" -v s="$SPAN" 'BEGIN { printf "    CPU over %d s: %.3f %% of one core (%d ticks)\n", s, d / hz / s * 100, d }'
    echo "    PSS: $((peer_pss / 1024)) MiB ($peer_pss KiB)"
    kill "$peer"; wait "$peer" 2>/dev/null || true
  fi
  kill "$app"; wait "$app" 2>/dev/null || true
  # The first run opens the window (a first run's setting); the later ones stay in the tray,
  # where the process scan runs every 30 s and ports every 120 s.
  sed -i 's/^openWindowAtLaunch=.*/openWindowAtLaunch=false/' "$tmp/config/Vexlor/Vexlor.ini"
done
