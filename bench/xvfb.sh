# Sourced by the bench scripts: an X server of their own. Xvfb picks a free display number itself
# (-displayfd) and writes it once it listens, so scripts started side by side never take the same
# number (a race when each looked for a free one and started its own): sharing a display sent one
# run's shortcut to the other's window and ended the other's app with the first script's server.
# Sets $display and appends Xvfb's pid to the caller's pids.
start_xvfb() {
  local out
  out=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$out" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do [ -s "$out" ] && break; sleep 0.05; done
  display=":$(head -n1 "$out" | tr -d '[:space:]')"
  rm -f "$out"
  [ "$display" != ":" ] || { echo "Xvfb could not start" >&2; exit 1; }
}
