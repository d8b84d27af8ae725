#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   scripts/vexlor.sh run  [args...]  install what is missing, build the programs, run Vexlor with args
#   scripts/vexlor.sh test             install what is missing, build, run every test, then run
#                                      them again under ASan and UBSan and each fuzz target briefly
#                                      (VEXLOR_SKIP_SANITIZERS=1 skips both)
#   scripts/vexlor.sh package          install what is missing, build the programs and make the
#                                      Debian package, build/vexlor_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev fonts-dejavu-core
  nlohmann-json3-dev libsimdjson-dev libcurl4-openssl-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsystemd-dev libnl-3-dev libnl-genl-3-dev
  dbus-daemon openssl xvfb xauth time
  clang libclang-rt-dev
  libpulse-dev pulseaudio pulseaudio-utils
  lsof libxcb1-dev
  nodejs
  dpkg dpkg-dev file lintian
)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  # npm for the MCP client test: Debian's package only where no npm is there (a nodejs that
  # bundles its own conflicts with it).
  command -v npm >/dev/null || missing+=(npm)
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "installing: ${missing[*]}" >&2
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

BUILD_DIR=${VEXLOR_BUILD_DIR:-build}

# Each step of a test run reports its wall time and the CPU time (user + system) of what it ran,
# so that a CI log shows where the time goes. The CPU time also projects a run on a loaded
# machine to a quiet one. It counts the processes this script has waited for (fields 16 and 17
# of /proc/<pid>/stat, in clock ticks).
children_cpu_ticks() {
  local fields
  read -r -a fields </proc/$$/stat
  echo $((fields[15] + fields[16]))
}
clock_ticks=$(getconf CLK_TCK 2>/dev/null || echo 100)
step_start=$SECONDS
step_cpu=$(children_cpu_ticks)
step_done() {
  local cpu
  cpu=$(children_cpu_ticks)
  echo "vexlor.sh: $1: $((SECONDS - step_start)) s, CPU $(((cpu - step_cpu) / clock_ticks)) s" >&2
  step_start=$SECONDS
  step_cpu=$cpu
}

# CI builds carry line tables only (-g1): full debug info nearly doubles the compile time there
# and nobody steps through a CI build. They compile in unity batches, which parse the headers once
# a batch; outside CI every file compiles alone, so a developer's build checks each file's
# includes. The settings are passed each time so that switching between them reconfigures the
# folder (-Werror already rebuilds it anyway). Arguments are the targets to build; none builds
# everything.
build() {
  local werror=OFF unity=OFF flags="-O2 -g -DNDEBUG"
  [ -n "${CI:-}" ] && werror=ON && unity=ON && flags="-O2 -g1 -DNDEBUG"
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXLOR_WERROR="$werror" \
    -DVEXLOR_UNITY="$unity" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" >/dev/null
  local targets=()
  [ $# -gt 0 ] && targets=(--target "$@")
  cmake --build "$BUILD_DIR" -j "$(nproc)" "${targets[@]}"
}

# The whole suite again with AddressSanitizer and UndefinedBehaviorSanitizer, then each libFuzzer
# target in fuzz/ for a short while. With clang both come from one build folder (build-san):
# everything is instrumented for the fuzzer as well, the tests keep their own mains. Without clang,
# g++ builds the tests alone with the sanitizers (build-asan) and the fuzz targets are skipped.
# -O1 and line tables only keep it fast enough for CI; no benchmarks. Any report fails the run:
# ASan aborts on its first one and UBSan does not recover. Warnings are not errors here: g++ warns
# falsely (maybe-uninitialized) inside instrumented library code, and the normal build already
# holds the code to -Werror. VEXLOR_FUZZ_SECONDS sets the time per fuzz target (0 skips them);
# the targets run side by side and VEXLOR_FUZZ_TOTAL_SECONDS (300) bounds them all together.
test_sanitized() {
  local dir fuzz=1
  if command -v clang++ >/dev/null 2>&1; then
    dir=${VEXLOR_SANITIZE_DIR:-build-san}
    CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXLOR_WERROR=OFF \
      -DVEXLOR_FUZZ=ON >/dev/null
  else
    echo "clang++ is not installed: the sanitizer pass builds with g++ and the fuzz targets are skipped" >&2
    dir=${VEXLOR_SANITIZE_DIR:-build-asan}
    fuzz=0
    local flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXLOR_WERROR=OFF \
      -DVEXLOR_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" >/dev/null
  fi
  cmake --build "$dir" -j "$(nproc)"
  step_done "sanitizer build"
  (
    local suppressions="$PWD/tests/support/lsan-suppressions.txt"
    cd "$dir"
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1
    export LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=0"
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    # Not the package test: a package of instrumented programs is no product, and the normal pass
    # has checked the package already.
    ctest --output-on-failure -j "$(nproc)" --timeout 300 --label-exclude package
  )
  step_done "sanitizer tests"
  local seconds=${VEXLOR_FUZZ_SECONDS:-20}
  if [ "$fuzz" = 1 ] && [ "$seconds" != 0 ]; then
    VEXLOR_FUZZ_TOTAL_SECONDS=${VEXLOR_FUZZ_TOTAL_SECONDS:-300} fuzz/run.sh "$dir" "$seconds"
    step_done "fuzzing"
  fi
}

cmd=${1:-run}
shift || true
case "$cmd" in
  run)
    install_missing
    # Only the programs: the tests and benchmarks are half the build and run needs none of them.
    # Build chatter goes to standard error so that standard output carries Vexlor's results only.
    build Vexlor VexlorApp HeltorWidgets >&2
    exec "$BUILD_DIR/Vexlor" "$@"
    ;;
  test)
    install_missing
    step_done "set-up"
    build
    step_done "build"
    (cd "$BUILD_DIR" && ctest --output-on-failure -j "$(nproc)" --timeout 300)
    step_done "tests"
    if [ "${VEXLOR_SKIP_SANITIZERS:-}" = 1 ]; then
      echo "VEXLOR_SKIP_SANITIZERS=1: the sanitizer pass and the fuzz targets are skipped" >&2
    else
      test_sanitized
    fi
    ;;
  package)
    install_missing
    # The programs and what the package carries beside them; no tests or benchmarks.
    build Vexlor VexlorApp HeltorWidgets vexlor_icons vexlor_docs
    cpack -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$BUILD_DIR"
    ;;
  *)
    echo "usage: scripts/vexlor.sh run [args...] | test | package" >&2
    exit 2
    ;;
esac
