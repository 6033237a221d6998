#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a plain build and once
# with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
jobs=$(nproc)

echo "== build"
# The benchmarks are built (so that they keep compiling) but not run; scripts/bench.sh runs them.
scripts/build.sh build -DTAUTSKIN_BUILD_BENCH=ON
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== build with sanitizers"
scripts/build.sh build-asan -DTAUTSKIN_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== cross-built modules"
# The Windows DLL and the macOS bundle, built from the same sources; their files are checked
# together with the Linux module above.
scripts/build-cross.sh --linux build/tautskin.so
