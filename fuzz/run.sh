#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and runs each one for a while.
#
#   fuzz/run.sh [build folder] [seconds per target] [target names...]
#
# The build folder is the clang sanitizer build that scripts/vexlor.sh test also runs the tests
# in; only the fuzz targets are built here. Targets run side by side, as many at a time as there
# are cores (VEXLOR_FUZZ_JOBS sets it). Each starts from its seed corpus fuzz/corpus/<name>/ and
# keeps what it finds in <build folder>/corpus/<name>/ (the seeds in the repository stay as they
# are). A crash or a broken invariant stops that target, leaves the input in
# <build folder>/artifacts/<name>/ and makes the run fail once every target has had its turn.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${1:-build-san}
SECONDS_EACH=${2:-20}
shift 2 || shift $# || true

CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXLOR_FUZZ=ON >/dev/null
cmake --build "$BUILD" -j "${VEXLOR_JOBS:-$(nproc)}" --target vexlor_fuzz_targets

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for source in fuzz/*.cpp; do names+=("$(basename "$source" .cpp)"); done
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# One target's run; its exit status goes to <build folder>/fuzz_<name>.status.
fuzz_one() {
  local name=$1 corpus=$BUILD/corpus/$1 artifacts=$BUILD/artifacts/$1/ seeds=() status=0
  mkdir -p "$corpus" "$artifacts"
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  "$BUILD/fuzz/fuzz_$name" -max_total_time="$SECONDS_EACH" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts" "$corpus" "${seeds[@]}" >"$BUILD/fuzz_$name.log" 2>&1 || status=$?
  echo "$status" >"$BUILD/fuzz_$name.status"
}

jobs_max=${VEXLOR_FUZZ_JOBS:-$(nproc)}
# VEXLOR_FUZZ_TOTAL_SECONDS bounds the whole run's wall time: with many targets each gets its
# share of it (at least 5 s) instead of the time asked for.
total=${VEXLOR_FUZZ_TOTAL_SECONDS:-0}
if [ "$total" -gt 0 ]; then
  share=$(( total * jobs_max / ${#names[@]} ))
  [ "$share" -lt 5 ] && share=5
  if [ "$share" -lt "$SECONDS_EACH" ]; then
    echo "fuzz: ${#names[@]} targets, $jobs_max at a time, ${total} s in all: ${share} s each" >&2
    SECONDS_EACH=$share
  fi
fi
for name in "${names[@]}"; do
  rm -f "$BUILD/fuzz_$name.status"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do wait -n || true; done
  fuzz_one "$name" &
done
wait

failed=()
for name in "${names[@]}"; do
  log=$BUILD/fuzz_$name.log
  status=$(cat "$BUILD/fuzz_$name.status" 2>/dev/null || echo "?")
  runs=$(awk '/stat::number_of_executed_units:/ { print $2 }' "$log" 2>/dev/null || true)
  if [ "$status" = 0 ]; then
    echo "fuzz $name: ${runs:-?} executions in ${SECONDS_EACH} s, no crash"
  else
    echo "fuzz $name: FAILED after ${runs:-?} executions (status $status); input in $BUILD/artifacts/$name/" >&2
    grep -E "ERROR|invariant broken|runtime error|SUMMARY" "$log" 2>/dev/null | head -5 >&2 || true
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets that failed: ${failed[*]} (logs in $BUILD/fuzz_<name>.log)" >&2
  exit 1
fi
