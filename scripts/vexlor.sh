#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   scripts/vexlor.sh run  [args...]  install what is missing, build, run Vexlor with args
#   scripts/vexlor.sh test             install what is missing, build, run every test
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev fonts-dejavu-core
  nlohmann-json3-dev libcurl4-openssl-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsystemd-dev libnl-3-dev libnl-genl-3-dev
  dbus-daemon openssl xvfb xauth time
)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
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
    cd "$BUILD_DIR"
    ctest --output-on-failure -j "$(nproc)" --timeout 300
    ;;
  *)
    echo "usage: scripts/vexlor.sh run [args...] | test" >&2
    exit 2
    ;;
esac
