#!/usr/bin/env bash
# The application at rest: the time from start to its launch sequence (its monitoring step, which
# the tray item follows at once), then its CPU share over
# SPAN seconds (utime + stime from /proc/PID/stat) and its proportional set size
# (/proc/PID/smaps_rollup), with the default 2 s interval. Runs on an X server of its own (Xvfb)
# and a session bus of its own, with throw-away settings and data folders. Xvfb has no tray, so
# the (empty) main window stays open: that costs nothing while nothing repaints.
#
#   bench/app_idle_cost.sh [build folder] [span seconds]
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${1:-build}
SPAN=${2:-60}
cmake --build "$BUILD" -j 4 --target Vexlor VexlorApp >/dev/null

tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

display=""
for n in $(seq 170 189); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
  [ -e "/tmp/.X11-unix/X$n" ] && display=":$n" && break
done
[ -n "$display" ] || { echo "Xvfb could not start" >&2; exit 1; }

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

mkdir -p "$tmp/config" "$tmp/data" "$tmp/cache" "$tmp/run"
chmod 700 "$tmp/run"
now_ms() { echo $(($(date +%s%N) / 1000000)); }

start=$(date +%s%N)
# Each line of the log gets the time it arrived; "startMonitoring" is the launch sequence's fourth
# step, and the tray item is made right after it.
env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS="$bus" \
  XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/run" \
  VEXLOR_LOG_DEBUG=0 "$BUILD/Vexlor" 2> >(while IFS= read -r line; do echo "$(date +%s%N) $line"; done >"$tmp/log") &
app=$!
pids+=($app)
for _ in $(seq 200); do grep -q startMonitoring "$tmp/log" 2>/dev/null && break; sleep 0.05; done
launched=$(awk -v s="$start" '/startMonitoring/ { printf "%d", ($1 - s) / 1000000; exit }' "$tmp/log")

sleep 5
ticks() { awk '{print $14 + $15}' "/proc/$app/stat"; }
hz=$(getconf CLK_TCK)
t0=$(ticks)
sleep "$SPAN"
t1=$(ticks)
pss=$(awk '/^Pss:/ {print $2}' "/proc/$app/smaps_rollup")
processes=$(ls /proc | grep -c '^[0-9]')

echo "processes on the machine: $processes"
echo "start to the launch sequence's monitoring step (the tray item follows): ${launched:-?} ms"
awk -v d="$((t1 - t0))" -v hz="$hz" -v s="$SPAN" 'BEGIN { printf "CPU over %d s: %.3f %% of one core (%d ticks)\n", s, d / hz / s * 100, d }'
echo "PSS: $((pss / 1024)) MiB ($pss KiB)"
