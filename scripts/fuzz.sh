#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UBSan into build-fuzz/ and
# runs each for a bounded time, starting from the seed corpora (fuzz/make_seeds.py) plus
# what earlier runs kept in build-fuzz/corpus/.
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]     (default 60 s, every target)
# Prints libFuzzer's totals and one summary line per target; exits non-zero when any target
# reports a finding (the input is saved as build-fuzz/findings/TARGET-crash-...).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(tool scene ngon obj lwo dragscript macho app)
build=$root/build-fuzz

"$root/scripts/install-deps.sh" fuzz
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g" \
  -DTAUTSKIN_BUILD_FUZZ=ON >/dev/null
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

python3 "$root/fuzz/make_seeds.py" "$build/seeds"
mkdir -p "$build/findings"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/fuzz/lsan-suppressions.txt
status=0
summary=()
for t in "${targets[@]}"; do
  corpus=$build/corpus/$t
  mkdir -p "$corpus"
  log=$build/fuzz_$t.log
  echo "== fuzz_$t for ${seconds} s"
  rc=0
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 -timeout=30 \
    -rss_limit_mb=4096 -artifact_prefix="$build/findings/$t-" "$corpus" "$build/seeds/$t" \
    >"$log" 2>&1 || rc=$?
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' \
    "$log" || true
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$rc" -ne 0 ]; then
    status=1
    grep -E 'ERROR|check failed|runtime error|Test unit written' "$log" | head -20 || true
    summary+=("fuzz_$t: FINDING after ${runs:-?} executions (exit $rc; log $log)")
  else
    summary+=("fuzz_$t: ${runs:-?} executions in ${seconds} s, no finding")
  fi
done
echo "== fuzz summary"
printf '%s\n' "${summary[@]}"
exit $status
