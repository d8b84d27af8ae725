#!/usr/bin/env bash
# `Vexlor --mcp` waiting for input: CPU time used while idle (it must be none) and the peak
# resident memory after a few tool calls.
#
#   bench/mcp_idle_cost.sh [path/to/Vexlor] [idle seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${1:-build/Vexlor}
IDLE=${2:-10}
[ -x "$BIN" ] || { echo "no Vexlor executable at $BIN (build first)" >&2; exit 2; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkfifo "$dir/in"
"$BIN" --mcp <"$dir/in" >"$dir/out" 2>/dev/null &
pid=$!
exec 3>"$dir/in"
ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)

sleep 2  # the priming readings
printf '%s\n' '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{}}' >&3
sleep 0.5
before=$(ticks)
sleep "$IDLE"
after=$(ticks)
for name in get_system_metrics list_apps list_developer_projects list_open_ports list_containers; do
  printf '{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"%s"}}\n' "$name" >&3
done
while [ "$(wc -l <"$dir/out")" -lt 6 ]; do sleep 0.1; done
hwm=$(awk '/VmHWM/ { print $2 }' "/proc/$pid/status")
exec 3>&-
wait "$pid"
echo "idle CPU over ${IDLE} s: $(( (after - before) * 1000 / hz )) ms"
echo "peak RSS after six calls: ${hwm} KiB"
