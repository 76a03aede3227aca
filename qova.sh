#!/usr/bin/env bash
# One entry for a fresh machine.
#   bash qova.sh demo   installs what is missing, builds, runs the demo
#   bash qova.sh test   installs what is missing, builds, runs the tests
#   bash qova.sh bench  builds and runs the benchmarks
#   bash qova.sh dll    builds QOVA32.DLL and checks its tables (and loads it
#                       under Wine where Wine is installed)
#   bash qova.sh fuzz [SECONDS [TARGET...]]
#                       builds the fuzz targets (clang, libFuzzer) and runs
#                       each for SECONDS (default 60), all at once
#   bash qova.sh fuzz-ci  every target from its corpus, two minutes together
set -euo pipefail
cd "$(dirname "$0")"
BUILD=${QOVA_BUILD_DIR:-build}

install_missing() {
  local need=()
  dpkg -s g++-multilib >/dev/null 2>&1 || need+=(g++-multilib)
  command -v cmake >/dev/null 2>&1 || need+=(cmake)
  [ -d /usr/src/googletest/googletest ] || need+=(googletest)
  if [ "${1:-}" = fuzz ]; then
    # clang, and its runtimes with the 32-bit libFuzzer and sanitizers.
    command -v clang++ >/dev/null 2>&1 || need+=(clang)
    ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-i386.a >/dev/null 2>&1 \
      || need+=(libclang-rt-dev)
  fi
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

# Runs fuzz targets side by side for $1 seconds each, from their checked-in
# corpus (fuzz/corpus/NAME, read only) into $BUILD/fuzz-corpus/NAME, where
# the inputs they find new paths with stay; an input that breaks a promise
# is written to $BUILD/fuzz-found/.
run_fuzz() {
  local seconds=$1 failed=0 passed=0 pids=() names=()
  shift
  mkdir -p "$BUILD/fuzz-found" "$BUILD/fuzz-logs"
  echo "fuzzing ${#@} targets for ${seconds}s each ..."
  for bin in "$@"; do
    local name=${bin##*/qova-fuzz-}
    [ -x "$bin" ] || { echo "no fuzz target $name" >&2; exit 2; }
    mkdir -p "$BUILD/fuzz-corpus/$name"
    "$bin" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
      -artifact_prefix="$BUILD/fuzz-found/$name-" \
      "$BUILD/fuzz-corpus/$name" "fuzz/corpus/$name" >"$BUILD/fuzz-logs/$name.log" 2>&1 &
    pids+=($!)
    names+=("$name")
  done
  for i in "${!pids[@]}"; do
    local name=${names[$i]} log="$BUILD/fuzz-logs/${names[$i]}.log"
    if wait "${pids[$i]}"; then
      passed=$((passed + 1))
      echo "  $name: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$log" | tail -1)"
    else
      failed=$((failed + 1))
      echo "  $name: FAILED ($log)"
      grep -A12 -E 'broken promise|ERROR:|runtime error' "$log" | head -30
      ls "$BUILD/fuzz-found/$name-"* 2>/dev/null
    fi
  done
  echo "fuzz: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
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
  fuzz | fuzz-ci)
    install_missing fuzz
    BUILD=${QOVA_BUILD_DIR:-build-fuzz}
    build -DQOVA_FUZZ=ON -DQOVA_TESTS=OFF -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_CXX_FLAGS_DEBUG="-g -O1"
    targets=()
    if [ "$1" = fuzz ] && [ $# -gt 2 ]; then
      for t in "${@:3}"; do targets+=("$BUILD/fuzz/qova-fuzz-$t"); done
    else
      targets=("$BUILD"/fuzz/qova-fuzz-*)
    fi
    if [ "$1" = fuzz-ci ]; then
      seconds=$((120 / ${#targets[@]}))
    else
      seconds=${2:-60}
    fi
    run_fuzz "$seconds" "${targets[@]}"
    ;;
  *)
    echo "usage: bash qova.sh [demo|test|bench|dll|fuzz [SECONDS [TARGET...]]|fuzz-ci]" >&2
    exit 2
    ;;
esac
