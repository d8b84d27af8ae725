#!/usr/bin/env bash
# What an open quick panel costs the application: its CPU share (utime + stime from
# /proc/PID/stat) over SPAN seconds and its proportional set size (/proc/PID/smaps_rollup), first
# with the panel closed (in the tray), then open, with every section shown and the default 2 s
# interval; the memory the panel adds is also given as private pages. The panel is opened as a
# desktop's tray does it: the tray item's Activate over D-Bus, sent to the item fake_tray_host
# saw register. Runs on an X server of its own (Xvfb) and a session
# bus of its own, with throw-away settings and data folders.
#
# PROCESSES=N starts sleeping processes until the machine runs N processes (default 500).
#
#   [PROCESSES=N] bench/panel_open_cost.sh [build folder] [span seconds]
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${1:-build}
SPAN=${2:-60}
cmake --build "$BUILD" -j 4 --target Vexlor VexlorApp fake_tray_host >/dev/null

tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
want=${PROCESSES:-500}
have=$(ls /proc | grep -c '^[0-9]')
for _ in $(seq $((want - have - 1))); do
  sleep 3600 &
  pids+=($!)
done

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

# Every section shown; the window stays closed at launch (the first-run values written already).
mkdir -p "$tmp/config/Vexlor" "$tmp/data" "$tmp/cache" "$tmp/run"
chmod 700 "$tmp/run"
cat >"$tmp/config/Vexlor/Vexlor.ini" <<INI
[General]
v4init=true
glassOpacity=0.2
updateInterval=2
openWindowAtLaunch=false
sectionCPU=true
sectionGPU=true
sectionMemory=true
sectionBattery=true
sectionSystem=true
sectionProcesses=true
sectionDisk=true
sectionWiFi=true
sectionNetwork=true
INI

DBUS_SESSION_BUS_ADDRESS="$bus" "$BUILD/bench/fake_tray_host" >"$tmp/tray" 2>&1 </dev/null &
pids+=($!)
for _ in $(seq 100); do grep -q ready "$tmp/tray" 2>/dev/null && break; sleep 0.05; done
grep -q ready "$tmp/tray" || { echo "the fake tray could not start: $(cat "$tmp/tray")" >&2; exit 1; }

env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS="$bus" \
  XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/run" \
  "$BUILD/Vexlor" 2>"$tmp/log" &
app=$!
pids+=($app)
for _ in $(seq 400); do grep -q registered "$tmp/tray" && break; sleep 0.01; done
item=$(grep registered "$tmp/tray" | head -n1 | awk '{print $3}')
[ -n "$item" ] || { echo "no tray item within 4 s" >&2; exit 1; }
# The item's PID: the one VexlorApp took over from Vexlor (same PID, execv).
hz=$(getconf CLK_TCK)
ticks() { awk '{print $14 + $15}' "/proc/$app/stat"; }
pss() { awk '/^Pss:/ {print $2}' "/proc/$app/smaps_rollup"; }
# Private pages: what the process alone holds, steadier than PSS, which moves as other processes
# come and go that share its libraries.
uss() { awk '/^Private_(Clean|Dirty):/ {s += $2} END {print s}' "/proc/$app/smaps_rollup"; }
measure() {
  local t0 t1
  t0=$(ticks)
  sleep "$SPAN"
  t1=$(ticks)
  awk -v d="$((t1 - t0))" -v hz="$hz" -v s="$SPAN" 'BEGIN { printf "%.3f %% of one core (%d ticks over %d s)", d / hz / s * 100, d, s }'
}

sleep 5
closedCPU=$(measure)
closedPSS=$(pss)
closedUSS=$(uss)
DBUS_SESSION_BUS_ADDRESS="$bus" dbus-send --session --type=method_call --dest="$item" /StatusNotifierItem \
  org.kde.StatusNotifierItem.Activate int32:800 int32:12
sleep 5
if ! DISPLAY="$display" xwininfo -root -tree | grep -q '"Vexlor Quick Panel"'; then
  echo "the panel did not open" >&2
  exit 1
fi
openCPU=$(measure)
openPSS=$(pss)
openUSS=$(uss)

echo "processes on the machine: $(ls /proc | grep -c '^[0-9]'), load $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
echo "  panel closed: CPU $closedCPU, PSS $((closedPSS / 1024)) MiB, private $((closedUSS / 1024)) MiB"
echo "  panel open:   CPU $openCPU, PSS $((openPSS / 1024)) MiB, private $((openUSS / 1024)) MiB"
echo "  added by the open panel: PSS $((openPSS - closedPSS)) KiB, private $((openUSS - closedUSS)) KiB"
