#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   scripts/vexlor.sh run  [args...]  install what is missing, build, run Vexlor with args
#   scripts/vexlor.sh test             install what is missing, build, run every test, then run
#                                      them again under ASan and UBSan and each fuzz target briefly
#                                      (VEXLOR_SKIP_SANITIZERS=1 skips both)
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

build() {
  local werror=OFF
  [ -n "${CI:-}" ] && werror=ON
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXLOR_WERROR="$werror" >/dev/null
  cmake --build "$BUILD_DIR" -j "$(nproc)"
}

# The whole suite again with AddressSanitizer and UndefinedBehaviorSanitizer in a build folder of
# its own (-O1 keeps it fast enough for CI; no benchmarks). Any report fails the run: ASan aborts
# on its first one and UBSan does not recover. VEXLOR_SKIP_SANITIZERS=1 skips it.
SANITIZE_DIR=${VEXLOR_SANITIZE_DIR:-build-asan}
# Warnings are not errors here: g++ warns falsely (maybe-uninitialized) inside instrumented
# library code, and the normal build already holds the code to -Werror.
test_sanitized() {
  local flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
  cmake -S . -B "$SANITIZE_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXLOR_WERROR=OFF \
    -DVEXLOR_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" >/dev/null
  cmake --build "$SANITIZE_DIR" -j "$(nproc)"
  (
    cd "$SANITIZE_DIR"
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ctest --output-on-failure -j "$(nproc)" --timeout 300
  )
}

# Each libFuzzer target in fuzz/ for a short while, built with clang in a folder of its own;
# only when clang is installed. VEXLOR_FUZZ_SECONDS sets the time per target (0 skips them).
FUZZ_DIR=${VEXLOR_FUZZ_DIR:-build-fuzz}
test_fuzz() {
  local seconds=${VEXLOR_FUZZ_SECONDS:-20}
  [ "$seconds" = 0 ] && return 0
  if ! command -v clang++ >/dev/null 2>&1; then
    echo "clang++ is not installed: the fuzz targets are skipped" >&2
    return 0
  fi
  fuzz/run.sh "$FUZZ_DIR" "$seconds"
}

cmd=${1:-run}
shift || true
case "$cmd" in
  run)
    install_missing
    # Build chatter goes to standard error so that standard output carries Vexlor's results only.
    build >&2
    exec "$BUILD_DIR/Vexlor" "$@"
    ;;
  test)
    install_missing
    build
    (cd "$BUILD_DIR" && ctest --output-on-failure -j "$(nproc)" --timeout 300)
    if [ "${VEXLOR_SKIP_SANITIZERS:-}" = 1 ]; then
      echo "VEXLOR_SKIP_SANITIZERS=1: the sanitizer pass and the fuzz targets are skipped" >&2
    else
      test_sanitized
      test_fuzz
    fi
    ;;
  *)
    echo "usage: scripts/vexlor.sh run [args...] | test" >&2
    exit 2
    ;;
esac
