#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and runs each one for a while.
#
#   fuzz/run.sh [build folder] [seconds per target] [target names...]
#
# Each target starts from its seed corpus fuzz/corpus/<name>/ and keeps what it finds in
# <build folder>/corpus/<name>/ (the seeds in the repository stay as they are). A crash or a
# broken invariant stops that target, leaves the input in <build folder>/artifacts/<name>/ and
# makes the run fail once every target has had its turn.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${1:-build-fuzz}
SECONDS_EACH=${2:-20}
shift 2 || shift $# || true

CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DVEXLOR_FUZZ=ON >/dev/null
cmake --build "$BUILD" -j "${VEXLOR_JOBS:-$(nproc)}"

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for source in fuzz/*.cpp; do names+=("$(basename "$source" .cpp)"); done
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
for name in "${names[@]}"; do
  corpus=$BUILD/corpus/$name
  artifacts=$BUILD/artifacts/$name/
  mkdir -p "$corpus" "$artifacts"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  log=$BUILD/fuzz_$name.log
  status=0
  "$BUILD/fuzz/fuzz_$name" -max_total_time="$SECONDS_EACH" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts" "$corpus" "${seeds[@]}" >"$log" 2>&1 || status=$?
  runs=$(awk '/stat::number_of_executed_units:/ { print $2 }' "$log")
  if [ "$status" = 0 ]; then
    echo "fuzz $name: ${runs:-?} executions in ${SECONDS_EACH} s, no crash"
  else
    echo "fuzz $name: FAILED after ${runs:-?} executions (status $status); input in $artifacts" >&2
    grep -E "ERROR|invariant broken|runtime error|SUMMARY" "$log" | head -5 >&2 || true
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets that failed: ${failed[*]} (logs in $BUILD/fuzz_<name>.log)" >&2
  exit 1
fi
