#!/usr/bin/env bash
# The application's memory under process churn, as a build makes it: RATE short-lived processes
# a minute for MINUTES minutes, and the application's resident size (VmRSS), proportional set
# size (smaps_rollup's Pss) and open descriptors every EVERY seconds.
#
# Every folder given is run once for each tab of TABS, all side by side on the same churn (the
# build before a change and the one after, say). Each run has a session of its own: an Xvfb
# display, a session bus, fake_tray_host standing in for the tray, throw-away settings and data
# folders; they share one throw-away home. A folder holding build.ninja is brought up to date
# first; any other folder needs Vexlor, VexlorApp and bench/fake_tray_host already in it (a copy
# of an older build), and press_shortcut is taken from the first folder that has it. Each is a
# first run, so its window is open, on the tab chosen by its shortcut: the process scan runs
# every 3 s; ports every 5 s on the Overview, every 120 s on CPU, whose process table lists
# every app.
#
# The churn: jobs of one or two processes, living 0.1 to 3 s: a shell that execs its tool (named
# as a compiler's, a linker's, a runtime's), now in one of 40 project folders under the home; two
# tools at once, as make runs them; one of a project's 200 test programs; configure's test
# program, from a folder of its own each time; a server in a project folder listening on a
# loopback port for a second. Needs perl.
#
#   [MINUTES=30] [RATE=3000] [EVERY=30] [TABS="CPU Overview"] bench/churn_soak.sh [build folder...]
set -euo pipefail
cd "$(dirname "$0")/.."

MINUTES=${MINUTES:-30}
RATE=${RATE:-3000}
EVERY=${EVERY:-30}
read -r -a tabs <<<"${TABS:-CPU Overview}"
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=(build)
press=""
for b in "${builds[@]}"; do
  if [ -f "$b/build.ninja" ]; then
    cmake --build "$b" -j 3 --target Vexlor VexlorApp fake_tray_host press_shortcut >/dev/null
  fi
  for f in Vexlor VexlorApp bench/fake_tray_host; do
    [ -x "$b/$f" ] || { echo "$b/$f is missing" >&2; exit 1; }
  done
  [ -z "$press" ] && [ -x "$b/bench/press_shortcut" ] && press="$b/bench/press_shortcut"
done
[ -n "$press" ] || { echo "no folder has bench/press_shortcut" >&2; exit 1; }

tmp=$(mktemp -d)
pids=()
runtime_dirs=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp" "${runtime_dirs[@]}"
}
trap cleanup EXIT

source bench/xvfb.sh

# The tools: one program under many names, as a build runs them.
home="$tmp/home"
tools="$tmp/tools"
mkdir -p "$tools" "$tmp/unique" "$home"
names=(cc1 cc1plus as ld collect2 make ninja ctest test_runner node python3 cargo)
for name in "${names[@]}"; do cp "$(command -v sleep)" "$tools/$name"; done
mkdir -p "$tools/tests"
for i in $(seq 0 199); do ln "$tools/cc1" "$tools/tests/test_$i"; done
for i in $(seq 40); do
  mkdir -p "$home/project-$i"
  touch "$home/project-$i/package.json"
done

shortcut() {
  case "$1" in
    Overview) echo "1 ctrl" ;; CPU) echo "2 ctrl" ;; Memory) echo "3 ctrl" ;; Disk) echo "4 ctrl" ;;
    Network) echo "5 ctrl" ;; GPU) echo "6 ctrl" ;; Battery) echo "7 ctrl" ;; Developer) echo "8 ctrl" ;;
    History) echo "9 ctrl" ;; Diagnosis) echo "0 ctrl" ;;
    *) echo "no tab named $1" >&2; exit 1 ;;
  esac
}
apps=()
labels=()
for b in "${builds[@]}"; do
  for tab in "${tabs[@]}"; do
    keys=$(shortcut "$tab")
    dir="$tmp/app${#apps[@]}"
    mkdir -p "$dir/config" "$dir/data" "$dir/cache"
    start_xvfb
    cat >"$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=$dir</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>
CONF
    dbus-daemon --config-file="$dir/bus.conf" --nofork --print-address >"$dir/address" 2>/dev/null &
    pids+=($!)
    for _ in $(seq 100); do [ -s "$dir/address" ] && break; sleep 0.05; done
    bus=$(head -n1 "$dir/address")
    DBUS_SESSION_BUS_ADDRESS="$bus" "$b/bench/fake_tray_host" >"$dir/tray" 2>&1 </dev/null &
    pids+=($!)
    for _ in $(seq 100); do grep -q ready "$dir/tray" 2>/dev/null && break; sleep 0.05; done
    grep -q ready "$dir/tray" || { echo "the fake tray could not start: $(cat "$dir/tray")" >&2; exit 1; }
    runtime_dir=$(mktemp -d -p /dev/shm 2>/dev/null || { mkdir -p "$dir/run" && echo "$dir/run"; })
    chmod 700 "$runtime_dir"
    runtime_dirs+=("$runtime_dir")
    env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS="$bus" HOME="$home" \
      XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache" XDG_RUNTIME_DIR="$runtime_dir" \
      VEXLOR_LOG_DEBUG=0 "$b/Vexlor" 2>"$dir/log" </dev/null &
    apps+=($!)
    pids+=($!)
    labels+=("$b, $tab")
    for _ in $(seq 400); do grep -q registered "$dir/tray" && break; sleep 0.05; done
    # shellcheck disable=SC2086
    DISPLAY="$display" "$press" Vexlor $keys >/dev/null
  done
done

# The churn, in perl: a shell loop cannot fork fast enough on a busy machine.
cat >"$tmp/churn.pl" <<'PERL'
use strict;
use warnings;
use IO::Socket::INET;
use Time::HiRes qw(time sleep);
my ($rate, $tools, $home, $unique, $counter, @names) = @ARGV;
$SIG{CHLD} = 'IGNORE';  # reaped by the kernel
my ($start, $n) = (time, 0);
while (1) {
    my $life = int(rand(4)) == 0 ? 1 + int(rand(3)) : sprintf('0.%d', 1 + int(rand(9)));
    my $name = $names[int(rand(@names))];
    my $project = "$home/project-" . (1 + int(rand(40)));
    my $kind = $n % 10;
    my $pid = fork;
    if (defined $pid && $pid == 0) {
        $SIG{CHLD} = 'DEFAULT';
        open(STDIN, '<', '/dev/null');
        open(STDOUT, '>', '/dev/null');
        open(STDERR, '>', '/dev/null');
        if ($kind == 0) {
            # configure's test program, built in a folder of its own
            mkdir("$unique/$n");
            link("$tools/cc1", "$unique/$n/conftest");
            system("$unique/$n/conftest", $life);
            unlink("$unique/$n/conftest");
            rmdir("$unique/$n");
            exit 0;
        }
        if ($kind == 1) {
            chdir $project;
            my $s = IO::Socket::INET->new(Listen => 5, LocalAddr => '127.0.0.1', LocalPort => 0);
            sleep 1;
            exit 0;
        }
        chdir $project if $kind == 2 || $kind == 3;
        exec('sh', '-c', "'$tools/cc1' $life & exec '$tools/as' $life") if $kind == 4;
        # one of a project's 200 test programs
        exec('sh', '-c', "exec '$tools/tests/test_" . int(rand(200)) . "' $life") if $kind == 5;
        exec('sh', '-c', "exec '$tools/$name' $life");
    }
    $n++;
    if ($n % 100 == 0 && open(my $f, '>', $counter)) { print $f "$n\n"; close $f; }
    # Paced against the start, so the rate holds whatever each fork costs.
    my $wait = $start + $n * 60 / $rate - time;
    sleep($wait) if $wait > 0;
}
PERL

sleep 10  # every application up, its first scans done
perl "$tmp/churn.pl" "$RATE" "$tools" "$home" "$tmp/unique" "$tmp/spawned" "${names[@]}" &
pids+=($!)
churn_pid=$!

kib() { awk -v key="$1" '$1 == key {print $2}' "$2" 2>/dev/null || echo 0; }
header="minute"
for l in "${labels[@]}"; do header+="\t$l: RSS KiB\tPSS KiB\tfds"; done
echo -e "$header\tprocesses on the machine\tspawned"
samples=$((MINUTES * 60 / EVERY))
for s in $(seq 0 "$samples"); do
  [ "$s" = 0 ] || sleep "$EVERY"
  line=$(awk -v t="$((s * EVERY))" 'BEGIN {printf "%.1f", t / 60}')
  for app in "${apps[@]}"; do
    if [ -d "/proc/$app" ]; then
      line+="\t$(kib VmRSS: "/proc/$app/status")\t$(kib Pss: "/proc/$app/smaps_rollup")\t$(ls "/proc/$app/fd" | wc -l)"
    else
      line+="\tended\t\t"
    fi
  done
  echo -e "$line\t$(ls /proc | grep -c '^[0-9]')\t$(cat "$tmp/spawned" 2>/dev/null || echo 0)"
done
kill "$churn_pid" 2>/dev/null || true
for i in "${!labels[@]}"; do
  if grep -q . "$tmp/app$i/log"; then
    echo "${labels[$i]}: $(grep -c . "$tmp/app$i/log") log lines, the last: $(tail -n1 "$tmp/app$i/log")"
  fi
done
