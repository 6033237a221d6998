#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a plain build and once
# with AddressSanitizer and UndefinedBehaviorSanitizer; then runs every fuzz target for a
# bounded time (TAUTSKIN_FUZZ_SECONDS each, 50 by default; 0 skips them). The stress tests
# (CTest label "long") are left out here: ctest --test-dir build -L long runs them.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
# The tests build the macOS bundle too (with clang and ld64.lld) and run it in the host.
scripts/install-deps.sh cross
# The Python package and the Blender add-on are built and tested in the plain build.
scripts/install-deps.sh python
# The test of the host's page opens it in Chromium (driven by playwright-core from npm); here it
# must run, not skip.
scripts/install-deps.sh browser
export TAUTSKIN_REQUIRE_BROWSER=1
jobs=$(nproc)

echo "== build"
# The benchmarks are built (so that they keep compiling) but not run; scripts/bench.sh runs them.
scripts/build.sh build -DTAUTSKIN_BUILD_BENCH=ON -DTAUTSKIN_BUILD_PYTHON=ON
ctest --test-dir build --output-on-failure -j "$jobs" -LE long

echo "== the README's dense picture"
# The bunny's picture and its figures in the README are made again and compared (about 20 s),
# so that they cannot go stale; scripts/readme-pictures.py makes them anew.
scripts/fetch-bench-data.sh >/dev/null
/usr/bin/python3 scripts/readme-pictures.py --check build

echo "== build with sanitizers"
scripts/build.sh build-asan -DTAUTSKIN_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE long

echo "== cross-built modules"
# The Windows DLLs and the macOS bundles (for 9.x and for 2015 and later), built from the
# same sources; their files are checked together with the Linux modules above.
scripts/build-cross.sh --linux build/tautskin.so --linux-2015 build/tautskin-2015.so

echo "== the macOS module in the Linux host"
# The host's Mach-O loader runs the macOS bundle on the end-to-end scenes and the demo; every
# written file and summary must equal the Linux module's bit for bit.
scripts/macos-e2e.sh build

echo "== the Windows module under Wine"
# The Windows build of the host runs the Windows module on the end-to-end scenes; every
# result must equal the Linux module's bit for bit.
scripts/wine-e2e.sh build

fuzz_seconds=${TAUTSKIN_FUZZ_SECONDS:-50}
if [ "$fuzz_seconds" -gt 0 ]; then
  echo "== fuzz targets"
  scripts/fuzz.sh "$fuzz_seconds"
fi
