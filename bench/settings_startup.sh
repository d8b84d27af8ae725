#!/usr/bin/env bash
# The application's start-up to its first window, and its quit, as the settings file makes them:
# with nothing unusual; with the settings lock held by another program (`flock -x
# .Vexlor.ini.lock sleep`) the whole time; and with a settings file just inside the 1 MiB cap (a
# user's file of many keys). Each run is a first run (the window opens at launch) on an Xvfb
# display and a session bus of its own, with fake_tray_host as the tray and throw-away folders.
# Start-up: from the launch to the window viewable (xwininfo, polled every 20 ms). Quit: from
# the Quit call over the bus to the process's end. Prints the median and the largest of RUNS
# runs of each case, for every build folder given (the one before a change and the one after,
# say); a folder holding build.ninja is brought up to date first.
#
#   [RUNS=5] bench/settings_startup.sh [build folder...]
set -euo pipefail
cd "$(dirname "$0")/.."

RUNS=${RUNS:-5}
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=(build)
tray=""
for b in "${builds[@]}"; do
  if [ -f "$b/build.ninja" ]; then
    cmake --build "$b" -j 4 --target Vexlor VexlorApp fake_tray_host >/dev/null
  fi
  for f in Vexlor VexlorApp; do
    [ -x "$b/$f" ] || { echo "$b/$f is missing" >&2; exit 1; }
  done
  [ -z "$tray" ] && [ -x "$b/bench/fake_tray_host" ] && tray="$b/bench/fake_tray_host"
done
[ -n "$tray" ] || { echo "no folder has bench/fake_tray_host" >&2; exit 1; }

tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
source bench/xvfb.sh
start_xvfb

now() { date +%s.%N; }
ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%d", (b - a) * 1000 }'; }

# A viewable top-level window named Vexlor on the display.
window_shown() {
  local id
  for id in $(DISPLAY="$display" xwininfo -root -tree 2>/dev/null | awk '/"Vexlor": \(/ {print $1}'); do
    DISPLAY="$display" xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable" && return 0
  done
  return 1
}

# One launch: prints "<start-up ms> <quit ms>".
run_once() {
  local build=$1 case=$2 dir=$tmp/run
  rm -rf "$dir"
  mkdir -p "$dir/config/Vexlor" "$dir/data" "$dir/cache" "$dir/run"
  chmod 700 "$dir/run"
  local holder=""
  case $case in
    lock)
      flock -x "$dir/config/Vexlor/.Vexlor.ini.lock" -c 'echo held; exec sleep 600' >"$dir/held" &
      holder=$!
      for _ in $(seq 100); do [ -s "$dir/held" ] && break; sleep 0.05; done
      ;;
    large)
      # Keys of another version, many of them: the file is just inside the cap.
      perl -e 'print "[General]\n"; my $n = 10; my $i = 0;
               while ($n < 1048576 - 2048) { my $l = "old" . $i++ . "=" . ("x" x 100) . "\n"; print $l; $n += length $l }' \
        >"$dir/config/Vexlor/Vexlor.ini"
      ;;
  esac
  cat >"$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=$dir</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>
CONF
  dbus-daemon --config-file="$dir/bus.conf" --nofork --print-address >"$dir/address" 2>/dev/null &
  local bus_pid=$!
  for _ in $(seq 100); do [ -s "$dir/address" ] && break; sleep 0.05; done
  local bus
  bus=$(head -n1 "$dir/address")
  DBUS_SESSION_BUS_ADDRESS="$bus" "$tray" >"$dir/tray" 2>&1 </dev/null &
  local tray_pid=$!
  for _ in $(seq 100); do grep -q ready "$dir/tray" 2>/dev/null && break; sleep 0.05; done

  local start shown quit_at ended
  start=$(now)
  env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS="$bus" HOME="$dir" \
    XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache" XDG_RUNTIME_DIR="$dir/run" \
    "$build/Vexlor" 2>"$dir/log" </dev/null &
  local app=$!
  shown=""
  for _ in $(seq 3000); do
    if window_shown; then shown=$(now); break; fi
    sleep 0.02
  done
  # Served on the bus once it is up: asked to quit as the desktop's session would.
  for _ in $(seq 200); do
    DBUS_SESSION_BUS_ADDRESS="$bus" dbus-send --session --print-reply --dest=com.korvadesh.Vexlor \
      /com/korvadesh/Vexlor org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1 && break
    sleep 0.05
  done
  quit_at=$(now)
  DBUS_SESSION_BUS_ADDRESS="$bus" dbus-send --session --print-reply --reply-timeout=20000 --dest=com.korvadesh.Vexlor \
    /com/korvadesh/Vexlor com.korvadesh.Vexlor.Application.Quit >/dev/null 2>&1 || kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  ended=$(now)
  [ -n "$holder" ] && kill "$holder" 2>/dev/null || true
  kill "$tray_pid" "$bus_pid" 2>/dev/null || true
  wait "$tray_pid" "$bus_pid" ${holder:+"$holder"} 2>/dev/null || true
  if [ -z "$shown" ]; then
    echo "no window after 60 s ($build, $case): $(tail -n1 "$dir/log")" >&2
    echo "- $(ms "$quit_at" "$ended")"
  else
    echo "$(ms "$start" "$shown") $(ms "$quit_at" "$ended")"
  fi
}

median() { tr ' ' '\n' | grep -v '^-*$' | sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
largest() { tr ' ' '\n' | grep -v '^-*$' | sort -n | tail -1; }

echo -e "build\tcase\tstart-up median ms\tstart-up max ms\tquit median ms\tquit max ms"
for b in "${builds[@]}"; do
  for case in plain lock large; do
    starts="" quits=""
    for _ in $(seq "$RUNS"); do
      read -r s q < <(run_once "$b" "$case")
      starts+="$s " quits+="$q "
    done
    echo -e "$b\t$case\t$(echo "$starts" | median)\t$(echo "$starts" | largest)\t$(echo "$quits" | median)\t$(echo "$quits" | largest)"
  done
done
