#!/usr/bin/env bash
# Installs what the benchmarks need, builds them in build-bench and runs them:
#   scripts/bench.sh                 every figure, medians of 3 repetitions
#   scripts/bench.sh --table         time per step against skin and body size
#   scripts/bench.sh --check         every cast of every reference scene against the plain walk
#   scripts/bench.sh --blender [--skins 10k,40k] [--bodies bunny] [--repetitions 5]
#                                    the "Wrap" step beside Blender's shrinkwrap and corrective
#                                    smooth on the same scenes (installs Blender; see
#                                    bench/blender_peer.py --help)
#   scripts/bench.sh [Google Benchmark flags, e.g. --benchmark_filter=BodyCast]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/fetch-bench-data.sh" >/dev/null
cmake -S "$root" -B "$root/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DTAUTSKIN_BUILD_BENCH=ON >/dev/null
if [ "${1:-}" = --blender ]; then
  shift
  "$root/scripts/install-deps.sh" blender
  cmake --build "$root/build-bench" -j "$(nproc)" --target tautskin_bench tautskin_trace_inside
  exec python3 "$root/bench/blender_peer.py" --build "$root/build-bench" "$@"
fi
cmake --build "$root/build-bench" -j "$(nproc)" --target tautskin_bench
bench="$root/build-bench/bench/tautskin_bench"
if [ $# -eq 0 ]; then
  exec "$bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_counters_tabular=false
fi
exec "$bench" "$@"
