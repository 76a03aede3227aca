#!/usr/bin/env bash
# One entry for a fresh machine. Each command installs what it is missing
# (Debian packages, with apt-get) before it builds.
#
#   bash qova.sh demo [--verbose] [--trace FILE]
#                       builds the demo alone (build-demo/, release), runs it
#                       and leaves its pictures in build-demo/pictures/
#   bash qova.sh test   builds everything with the sanitizers (build/) and
#                       runs the tests: progress, every failure in full, the
#                       summary
#   bash qova.sh bench  builds the benchmarks (build-bench/) and runs them
#   bash qova.sh dll [--wine]
#                       builds QOVA32.DLL and checks its tables, and loads it
#                       under Wine where Wine is installed (--wine installs it)
#   bash qova.sh fuzz [SECONDS|forever [TARGET...]]
#                       builds the fuzz targets (clang, libFuzzer) and runs
#                       them side by side, each for SECONDS (default 900)
#   bash qova.sh fuzz-ci  every target from its corpus, two minutes together
set -euo pipefail
cd "$(dirname "$0")"
JOBS=$(nproc)

# The usage, on stderr with status 2 (a request not understood), or on
# stdout with status 0 when asked for.
usage() {
  local code=${1:-2}
  if [ "$code" = 0 ]; then exec 3>&1; else exec 3>&2; fi
  cat >&3 <<'EOF2'
usage: bash qova.sh COMMAND
  demo [--verbose] [--trace FILE]  builds the demo and runs it; its pictures go to
                                   build-demo/pictures/
  test                             builds everything with the sanitizers, runs the tests
  bench                            builds the benchmarks and runs them
  dll [--wine]                     builds QOVA32.DLL, checks its tables and loads it
                                   under Wine (--wine installs Wine first)
  fuzz [SECONDS|forever [TARGET...]]
                                   runs fuzz targets side by side, each for SECONDS
                                   (default 900) or until stopped; all without TARGET
  fuzz-ci                          every fuzz target from its corpus, two minutes together
EOF2
  exit "$code"
}

# --- Packages ---

APT_UPDATED=
apt_install() {
  echo "installing: $*"
  export DEBIAN_FRONTEND=noninteractive
  if [ -z "$APT_UPDATED" ]; then
    apt-get update -qq
    APT_UPDATED=1
  fi
  apt-get install -y -qq "$@" >/dev/null
}

# Packages of the i386 architecture (the 32-bit libpng the -m32 programs
# link, Wine's 32-bit loader) need it among dpkg's architectures.
add_i386() {
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "adding the i386 architecture to dpkg"
    dpkg --add-architecture i386
    APT_UPDATED=
  fi
}

# What the -m32 build needs: the compiler's 32-bit runtimes, cmake, the
# 32-bit libpng for the demo's pictures, and GoogleTest unless `notest`.
install_build() {
  local need=()
  dpkg -s g++-multilib >/dev/null 2>&1 || need+=(g++-multilib)
  command -v cmake >/dev/null 2>&1 || need+=(cmake)
  if [ "${1:-}" != notest ] && [ ! -d /usr/src/googletest/googletest ]; then need+=(googletest); fi
  if ! dpkg -s libpng-dev:i386 >/dev/null 2>&1; then
    add_i386
    need+=(libpng-dev:i386)
  fi
  if [ ${#need[@]} -gt 0 ]; then apt_install "${need[@]}"; fi
}

install_fuzz() {
  local need=()
  # clang, and its runtimes with the 32-bit libFuzzer and sanitizers.
  command -v clang++ >/dev/null 2>&1 || need+=(clang)
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-i386.a >/dev/null 2>&1 \
    || need+=(libclang-rt-dev)
  if [ ${#need[@]} -gt 0 ]; then apt_install "${need[@]}"; fi
}

# The cross compiler for QOVA32.DLL.
install_win32() {
  command -v i686-w64-mingw32-g++ >/dev/null 2>&1 || apt_install g++-mingw-w64-i686
}

# Wine with its 32-bit loader, for the library's load test.
install_wine() {
  if ! command -v wine >/dev/null 2>&1 || ! dpkg -s wine32:i386 >/dev/null 2>&1; then
    add_i386
    apt_install wine wine32:i386
  fi
}

# --- Building ---

# Runs "$@" with its output in LOG and shows a progress line instead: what
# sed's \1 takes from the last line of the log that matches PATTERN, a
# percentage ("45%") or a count ("640/1287"). On a terminal the line is
# redrawn in place; elsewhere (CI) a line is printed at every quarter of
# the way. Returns the command's status.
quietly() {
  local label=$1 log=$2 pattern=$3
  shift 3
  "$@" >"$log" 2>&1 &
  local pid=$! shown=-1 now pct status
  while kill -0 "$pid" 2>/dev/null; do
    sleep 0.5
    now=$(sed -n "s/$pattern/\\1/p" "$log" | tail -1)
    [ -n "$now" ] || continue
    if [ -t 1 ]; then
      printf '\r%s %s ' "$label" "$now"
      continue
    fi
    case "$now" in
      */*) pct=$((${now%/*} * 100 / ${now#*/})) ;;
      *) pct=${now%\%} ;;
    esac
    if [ $((pct / 25)) -gt "$shown" ]; then
      shown=$((pct / 25))
      echo "$label $now"
    fi
  done
  wait "$pid" && status=0 || status=$?
  if [ -t 1 ]; then printf '\r\033[K'; fi
  return $status
}

# Configures $BUILD with the given options and builds TARGETS (a list;
# everything when empty); QUIET=1 shows a progress line and, on failure,
# the compiler's messages; otherwise the build's own output.
build() {
  local target=$1
  shift
  mkdir -p "$BUILD"
  cmake -S . -B "$BUILD" "$@" >"$BUILD/configure.log" 2>&1 \
    || { cat "$BUILD/configure.log"; exit 1; }
  local args=(--build "$BUILD" -j"$JOBS")
  # shellcheck disable=SC2206  # the list splits into targets
  [ -n "$target" ] && args+=(--target $target)
  if [ "${QUIET:-}" = 1 ]; then
    echo "building in $BUILD/ (log: $BUILD/build.log)"
    if ! quietly "  building:" "$BUILD/build.log" '^\[ *\([0-9]*%\)\].*' cmake "${args[@]}"; then
      grep -v '^\[ *[0-9]*%\]' "$BUILD/build.log"
      echo "build failed (log: $BUILD/build.log)"
      exit 1
    fi
  else
    echo "building ${target:-everything} in $BUILD/"
    cmake "${args[@]}"
  fi
}

# --- Tests ---

# ctest with its output in $BUILD/ctest.log: a progress line while it runs,
# then the full output of every test that did not pass and ctest's summary.
run_tests() {
  local log="$BUILD/ctest.log" total status
  total=$(ctest --test-dir "$BUILD" -N | sed -n 's/^Total Tests: //p')
  echo "running $total tests, $JOBS at a time (log: $log)"
  quietly "  tests:" "$log" "^ *\\([0-9]*\\/$total\\) Test .*" \
    ctest --test-dir "$BUILD" -j"$JOBS" --output-on-failure && status=0 || status=$?
  # A test that did not pass: its result line (the name's padding cut
  # short) and its output, up to the next result or start line.
  awk '
    /^ *[0-9]+\/[0-9]+ Test +#/ { show = !/ Passed/; if (show) gsub(/ \.\.\.+/, " ...") }
    /^ +Start +[0-9]+: / { show = 0 }
    /% tests passed/ { exit }
    show
  ' "$log"
  sed -n '/% tests passed/,$p' "$log"
  return $status
}

# --- Fuzzing ---

plural() { if [ "$1" = 1 ]; then echo "1 $2"; else echo "$1 ${2}s"; fi; }

fuzz_targets() {
  local f
  for f in fuzz/*_fuzz.cpp; do
    f=${f#fuzz/}
    echo "${f%_fuzz.cpp}"
  done
}

fuzz_usage() {
  echo "bash qova.sh fuzz: $1" >&2
  echo "  the targets: $(fuzz_targets | tr '\n' ' ')" >&2
  usage
}

# Runs fuzz targets side by side for $1 seconds each (0: until stopped),
# from their checked-in corpus (fuzz/corpus/NAME, read only) into
# $BUILD/fuzz-corpus/NAME, where the inputs they find new paths with stay;
# an input that breaks a promise is written to $BUILD/fuzz-found/. At the
# end, per target, libFuzzer's final count of runs and seconds.
run_fuzz() {
  local seconds=$1 failed=0 passed=0 pids=() names=()
  shift
  mkdir -p "$BUILD/fuzz-found" "$BUILD/fuzz-logs"
  if [ "$seconds" -eq 0 ]; then
    echo "fuzzing $(plural $# target) side by side until stopped (Ctrl-C) ..."
  else
    echo "fuzzing $(plural $# target) side by side for ${seconds} s each ..."
  fi
  for bin in "$@"; do
    local name=${bin##*/qova-fuzz-}
    mkdir -p "$BUILD/fuzz-corpus/$name"
    # Each in a subshell that notes its own seconds, for a run that stops
    # on a finding (libFuzzer's "Done" line then is missing).
    (
      start=$SECONDS
      "$bin" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
        -artifact_prefix="$BUILD/fuzz-found/$name-" \
        "$BUILD/fuzz-corpus/$name" "fuzz/corpus/$name" >"$BUILD/fuzz-logs/$name.log" 2>&1 \
        && status=0 || status=$?
      echo $((SECONDS - start)) >"$BUILD/fuzz-logs/$name.seconds"
      exit $status
    ) &
    pids+=($!)
    names+=("$name")
  done
  for i in "${!pids[@]}"; do
    local name=${names[$i]} log="$BUILD/fuzz-logs/${names[$i]}.log" ok=1 runs secs added corpus
    wait "${pids[$i]}" || ok=0
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
    added=$(sed -n 's/^stat::new_units_added: *//p' "$log" | tail -1)
    corpus=$(sed -n 's/.*\(DONE\|NEW\|REDUCE\|pulse\|INITED\) .* corp: \([0-9]*\)\/.*/\2/p' "$log" | tail -1)
    [ -n "$secs" ] || secs=$(cat "$BUILD/fuzz-logs/$name.seconds" 2>/dev/null || true)
    printf '  %-18s %10s runs in %4s s, corpus %5s inputs (%s new), %s\n' \
      "$name" "${runs:-?}" "${secs:-?}" "${corpus:-?}" "${added:-?}" \
      "$([ $ok = 1 ] && echo "nothing found" || echo "FAILED")"
    if [ $ok = 1 ]; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1))
      grep -A12 -E 'broken promise|ERROR:|runtime error' "$log" | head -30
      ls "$BUILD/fuzz-found/$name-"* 2>/dev/null || true
      echo "  (the whole log: $log)"
    fi
  done
  echo "fuzz: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

command=${1:-demo}
[ $# -gt 0 ] && shift
case "$command" in
  demo)
    # The demo's own options, checked before anything is built; with a
    # trace, the tool that prints it is built too.
    expect= trace=
    for a in "$@"; do
      if [ -n "$expect" ]; then
        [ "$expect" = --trace ] && trace=$a
        expect=
        continue
      fi
      case "$a" in
        --verbose | -v | --help | -h) ;;
        --trace | --out) expect=$a ;;
        *) usage ;;
      esac
    done
    [ -z "$expect" ] || usage
    install_build notest
    BUILD=${QOVA_BUILD_DIR:-build-demo}
    # -O2: GCC 12 warns of overlapping copies inside std::string at -O3
    # that are not there (-Wrestrict).
    build "qova-demo${trace:+ qova-trace}" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DQOVA_SANITIZE=OFF -DQOVA_TESTS=OFF
    [ -x "$BUILD/qova-demo" ] || { grep -i png "$BUILD/configure.log"; exit 1; }
    echo
    "$BUILD/qova-demo" --out "$BUILD/pictures" "$@"
    if [ -n "$trace" ]; then echo "the command trace: $BUILD/qova-trace $trace"; fi
    ;;
  test)
    [ $# -eq 0 ] || usage
    install_build
    BUILD=${QOVA_BUILD_DIR:-build}
    QUIET=1 build "" -DCMAKE_BUILD_TYPE=Debug
    run_tests
    ;;
  bench)
    [ $# -eq 0 ] || usage
    install_build notest
    BUILD=${QOVA_BUILD_DIR:-build-bench}
    QUIET=1 build "" -DQOVA_SANITIZE=OFF -DQOVA_BENCH=ON -DQOVA_TESTS=OFF \
      -DCMAKE_BUILD_TYPE=Release
    for b in "$BUILD"/bench/qova-bench-*; do
      if [ -x "$b" ]; then "$b"; fi
    done
    ;;
  dll)
    wine=0
    for a in "$@"; do
      case "$a" in
        --wine) wine=1 ;;
        *) usage ;;
      esac
    done
    install_win32
    [ "$wine" = 1 ] && install_wine
    OUT=${QOVA_WIN32_DIR:-build-win32}
    JOBS=$JOBS bash tools/win32/build-dll.sh "$OUT"
    bash tools/win32/check-dll.sh "$OUT/QOVA32.DLL"
    skipped=
    if ! command -v wine >/dev/null 2>&1; then
      skipped="Wine is not installed"
    elif ! dpkg -s wine32:i386 >/dev/null 2>&1; then
      skipped="Wine has no 32-bit loader (package wine32:i386)"
    fi
    if [ -n "$skipped" ]; then
      echo "Wine load test: skipped, $skipped" \
        "(bash qova.sh dll --wine installs Wine and its 32-bit loader, then runs it)"
      [ "$wine" = 0 ] || exit 1
    else
      # A prefix of its own, thrown away after; no Mono or Gecko to offer.
      prefix=$(mktemp -d)
      log="$OUT/wine-load.log"
      WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
        wine "$OUT/qova-dlltest.exe" "$OUT/QOVA32.DLL" >"$log" 2>&1 && status=0 || status=$?
      WINEPREFIX="$prefix" wineserver -w || true
      rm -rf "$prefix"
      if [ "$status" -eq 0 ]; then
        echo "Wine load test: ran and passed ($(grep -c '^ok ' "$log") checks; log: $log)"
      else
        grep -v '^ok ' "$log" || true
        echo "Wine load test: ran and FAILED (exit $status; log: $log)"
        exit 1
      fi
    fi
    ;;
  fuzz | fuzz-ci)
    # The arguments first: nothing is built for a request that is refused.
    seconds=900
    names=()
    if [ "$command" = fuzz-ci ]; then
      [ $# -eq 0 ] || usage
    elif [ $# -gt 0 ]; then
      case "$1" in
        forever) seconds=0 ;;
        *[!0-9]* | "")
          if fuzz_targets | grep -qx -- "$1"; then
            fuzz_usage "'$1' is a target: the seconds come first (bash qova.sh fuzz 900 $1)"
          fi
          fuzz_usage "'$1' is not a number of seconds (or 'forever')"
          ;;
        *) seconds=$((10#$1)) ;;
      esac
      [ "$1" = forever ] || [ "$seconds" -gt 0 ] || fuzz_usage "0 seconds: say 'forever' to run until stopped"
      shift
      for t in "$@"; do
        fuzz_targets | grep -qx -- "$t" || fuzz_usage "no fuzz target '$t'"
        case " ${names[*]} " in *" $t "*) continue ;; esac
        names+=("$t")
      done
    fi
    [ ${#names[@]} -gt 0 ] || mapfile -t names < <(fuzz_targets)
    install_build notest
    install_fuzz
    BUILD=${QOVA_BUILD_DIR:-build-fuzz}
    QUIET=1 build "" -DQOVA_FUZZ=ON -DQOVA_TESTS=OFF -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS_DEBUG="-g -O2"
    targets=()
    for t in "${names[@]}"; do targets+=("$BUILD/fuzz/qova-fuzz-$t"); done
    [ "$command" = fuzz-ci ] && seconds=$((120 / ${#targets[@]}))
    run_fuzz "$seconds" "${targets[@]}"
    ;;
  -h | --help | help) usage 0 ;;
  *) usage ;;
esac
