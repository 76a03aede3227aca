#!/usr/bin/env bash
# One entry for a fresh machine.
#   bash qova.sh demo   installs what is missing, builds, runs the demo
#   bash qova.sh test   installs what is missing, builds, runs the tests
#   bash qova.sh bench  builds and runs the benchmarks
#   bash qova.sh dll    builds QOVA32.DLL and checks its tables (and loads it
#                       under Wine where Wine is installed)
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

# The cross compiler for QOVA32.DLL.
install_win32() {
  if ! command -v i686-w64-mingw32-g++ >/dev/null 2>&1; then
    echo "installing: g++-mingw-w64-i686"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq g++-mingw-w64-i686 >/dev/null
  fi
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
  dll)
    install_win32
    OUT=${QOVA_WIN32_DIR:-build-win32}
    bash tools/win32/build-dll.sh "$OUT"
    bash tools/win32/check-dll.sh "$OUT/QOVA32.DLL"
    if command -v wine >/dev/null 2>&1; then
      prefix=$(mktemp -d)
      WINEPREFIX="$prefix" WINEDEBUG=-all wine "$OUT/qova-dlltest.exe" "$OUT/QOVA32.DLL"
      WINEPREFIX="$prefix" wineserver -w
      rm -rf "$prefix"
    fi
    ;;
  *)
    echo "usage: bash qova.sh [demo|test|bench|dll]" >&2
    exit 2
    ;;
esac
