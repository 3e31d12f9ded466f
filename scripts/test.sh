#!/usr/bin/env bash
# Builds everything (installing missing Debian packages first) and runs the whole test suite
# twice: once in the normal build, once under AddressSanitizer (leak checks included) +
# UndefinedBehaviorSanitizer.
# The fuzz corpora run as part of the tests; the fuzzers themselves are scripts/fuzz.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen

BUILD_DIR=build bash scripts/setup.sh -DQUORVEL_WERROR=ON
ctest --test-dir build --output-on-failure -j2

BUILD_DIR=build-asan BUILD_TYPE=Debug bash scripts/setup.sh -DQUORVEL_WERROR=ON -DQUORVEL_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j2
echo "test.sh: all tests passed (normal and sanitizer builds)"
