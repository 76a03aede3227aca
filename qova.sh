#!/usr/bin/env bash
# One entry for a fresh machine.
#   bash qova.sh demo   installs what is missing, builds, runs the demo
#   bash qova.sh test   installs what is missing, builds, runs the tests
#   bash qova.sh bench  builds and runs the benchmarks
set -euo pipefail
cd "$(dirname "$0")"
BUILD=${QOVA_BUILD_DIR:-build}

install_missing() {
  local need=()
  dpkg -s g++-multilib >/dev/null 2>&1 || need+=(g++-multilib)
  command -v cmake >/dev/null 2>&1 || need+=(cmake)
  [ -d /usr/src/googletest/googletest ] || need+=(googletest)
  if [ ${#need[@]} -gt 0 ]; then
    echo "installing: ${need[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${need[@]}" >/dev/null
  fi
}

build() {
  mkdir -p "$BUILD"
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug "$@" >"$BUILD/configure.log" 2>&1 \
    || { cat "$BUILD/configure.log"; exit 1; }
  echo "building in $BUILD/ ..."
  cmake --build "$BUILD" -j"$(nproc)" >"$BUILD/build.log" 2>&1 || { cat "$BUILD/build.log"; exit 1; }
}

case "${1:-demo}" in
  demo)
    install_missing
    build
    shift || true
    "$BUILD/qova-demo" "$@"
    ;;
  test)
    install_missing
    build
    ctest --test-dir "$BUILD" -j"$(nproc)" --output-on-failure
    ;;
  bench)
    install_missing
    BUILD=${QOVA_BUILD_DIR:-build-bench}
    build -DQOVA_SANITIZE=OFF -DQOVA_BENCH=ON -DQOVA_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
    for b in "$BUILD"/bench/qova-bench-*; do [ -x "$b" ] && "$b"; done
    ;;
  *)
    echo "usage: bash qova.sh [demo|test|bench]" >&2
    exit 2
    ;;
esac
