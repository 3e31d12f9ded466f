#!/usr/bin/env bash
# Runs one libFuzzer target on its corpus for a while:
#
#   scripts/fuzz.sh <target> [seconds=60] [more libFuzzer options...]
#
# Targets are listed in tests/fuzz/targets.cmake (rtf, jobline). The build goes to build-fuzz
# (or $BUILD_DIR): clang, the whole tree instrumented for coverage and under AddressSanitizer +
# UndefinedBehaviorSanitizer; only the fuzz program is built. The fuzzer starts from
# tests/fuzz/corpus/<target>/ and keeps the inputs it finds in build-fuzz/corpus/<target>/; a
# crashing input is written to build-fuzz/artifacts/. Once the fault is fixed, copy that input
# into tests/fuzz/corpus/<target>/ (every build replays the corpus as a test).
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:?usage: scripts/fuzz.sh <target> [seconds] [libFuzzer options...]}
seconds=${2:-60}
shift
[ $# -gt 0 ] && shift
BUILD_DIR=${BUILD_DIR:-build-fuzz}
mkdir -p "$BUILD_DIR"

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DQUORVEL_FUZZ=ON -DQUORVEL_SANITIZE=ON >"$BUILD_DIR/configure.log" 2>&1 ||
  { cat "$BUILD_DIR/configure.log"; exit 1; }
cmake --build "$BUILD_DIR" --target "fuzz_$target" -- -j2

seeds=tests/fuzz/corpus/$target
work=$BUILD_DIR/corpus/$target
mkdir -p "$seeds" "$work" "$BUILD_DIR/artifacts"
options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536
         -artifact_prefix="$BUILD_DIR/artifacts/$target-" -print_final_stats=1)
[ -f "tests/fuzz/$target.dict" ] && options+=(-dict="tests/fuzz/$target.dict")

echo "fuzz.sh: running fuzz_$target for $seconds s"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
  "$BUILD_DIR/fuzz/fuzz_$target" "${options[@]}" "$@" "$work" "$seeds"
