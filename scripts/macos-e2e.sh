#!/usr/bin/env bash
# Runs the end-to-end scenes and the built-in demo in the Linux host and compares the
# results byte for byte: with the Linux module for 9.x in the 9.x family, and with each macOS
# bundle, whose own machine code the host's Mach-O loader runs (macOS and Linux on x86_64
# share the calling convention and the SSE arithmetic): the one for 9.x in the 9.x family,
# the one for 2015 and later in the 2020 family, and that one again in every family with its
# Japanese panel on the first scene (against the Linux module's Japanese run). The written
# files and the summary lines must be identical.
#   scripts/macos-e2e.sh [LINUX_BUILD_DIR] [MACOS_BUNDLE] [MACOS_BUNDLE_2015]
# (default: build, build-macos/tautskin.p and build-macos/tautskin-2015.p, made by
# scripts/build.sh build and scripts/build-cross.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux_build=$(cd "${1:-$root/build}" && pwd)
bundle=$(realpath "${2:-$root/build-macos/tautskin.p}")
bundle_2015=$(realpath "${3:-$root/build-macos/tautskin-2015.p}")
host="$linux_build/tautskin-host"
for file in "$host" "$linux_build/tautskin.so" "$bundle" "$bundle_2015"; do
  if [ ! -f "$file" ]; then
    echo "macos-e2e: $file is missing (scripts/build.sh build, scripts/build-cross.sh)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=scripts/e2e-scenes.sh
source "$root/scripts/e2e-scenes.sh"

# One run of the host in a fresh folder, which keeps the written files and the summary.
run_host() {
  local dir=$1
  shift
  rm -rf "$dir" && mkdir -p "$dir"
  (cd "$dir" && "$host" "$@" >summary.txt 2>errors.txt)
}

# The summary as compared. Two lines differ from run to run without a fault: the build and
# run times, and the paths of files the demo writes, which name the run's folder. The
# progress lines on stderr carry timings only and are not compared.
comparable_summary() {
  sed -E -e 's/^(builds [0-9]+) in .*$/\1 (times left out)/' -e "s|$1/||g" "$1/summary.txt"
}

passed=0 failed=0
# Compares the two runs' summaries and the named files they wrote.
compare_runs() {
  local name=$1
  shift
  local differing=()
  for file in "$@"; do
    cmp -s "$work/linux/$file" "$work/macos/$file" || differing+=("$file")
  done
  if [ "$(comparable_summary "$work/linux")" != "$(comparable_summary "$work/macos")" ]; then
    differing+=("the summary")
    diff <(comparable_summary "$work/linux") <(comparable_summary "$work/macos") || true
  fi
  if ((${#differing[@]})); then
    echo "FAIL $name: the macOS bundle's results differ: ${differing[*]}"
    failed=$((failed + 1))
  else
    echo "PASS $name: identical files and summary"
    passed=$((passed + 1))
  fi
}

# The Linux module's run (beside the program), then a bundle's run with the options before
# "--" and the scene's arguments after it; a failed run is reported with its messages.
#   run_both NAME [BUNDLE_OPTION...] -- [ARGUMENT...]
run_both() {
  local name=$1 macos_args=() args=()
  shift
  while [ "$1" != "--" ]; do macos_args+=("$1") && shift; done
  shift
  args=("$@")
  if ! run_host "$work/linux" "${args[@]}"; then
    echo "FAIL $name: the Linux run failed"
    cat "$work/linux/errors.txt"
    failed=$((failed + 1))
    return 1
  fi
  if ! run_host "$work/macos" "${macos_args[@]}" "${args[@]}"; then
    echo "FAIL $name: the macOS bundle's run failed"
    cat "$work/macos/errors.txt"
    failed=$((failed + 1))
    return 1
  fi
}

first=1
for scene in "${scenes[@]}"; do
  IFS='|' read -r name out args <<<"$scene"
  read -ra words <<<"$args"
  run_both "$name" --module "$bundle" -- "${words[@]}" -o "$out" && compare_runs "$name" "$out"
  run_both "$name, for 2015 and later in a 2020 host" --module "$bundle_2015" --host-family 2020 \
    -- "${words[@]}" -o "$out" && compare_runs "$name, for 2015 and later in a 2020 host" "$out"
  if [ "$first" = 1 ]; then
    for family in 9 2015 2018 2020; do
      label="$name, for 2015 and later in a $family host, Japanese panel"
      run_both "$label" --module "$bundle_2015" --host-family "$family" -- \
        "${words[@]}" --lang ja -o "$out" && compare_runs "$label" "$out"
    done
    first=0
  fi
done
# The built-in demo: the program without arguments, and with --module alone for the bundle.
# Both runs make the scene with the same host, hence the same sine and cosine.
run_both "built-in demo" --module "$bundle" -- && compare_runs "built-in demo" tautskin-demo.obj tautskin-demo.png

echo "macos: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
