#!/usr/bin/env bash
# Runs the end-to-end scenes and compares the results bit for bit: the Linux host with the
# Linux module for 9.x in the 9.x family, and the Windows host under Wine with each Windows
# module: the one for 9.x in the 9.x family, the one for 2015 and later in every family the
# host plays, with its Japanese panel. The module computes in IEEE doubles with no
# contracted multiply-adds and its own sine, cosine and arc cosine, so every run must write
# the same file.
#   scripts/wine-e2e.sh [LINUX_BUILD_DIR]      (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux_build=$(cd "${1:-$root/build}" && pwd)
"$root/scripts/install-deps.sh" wine

# The Windows host without assimp and PNG (OBJ and LightWave objects only), beside the
# Windows module of the same build.
win_build="$root/build-win64-host"
cmake -S "$root" -B "$win_build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
  -DTAUTSKIN_BUILD_TESTS=OFF -DTAUTSKIN_HOST_LITE=ON -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null
cmake --build "$win_build" -j "$(nproc)" >/dev/null

export WINEDEBUG=-all WINEPREFIX="${WINEPREFIX:-$root/.cache/wine}"
mkdir -p "$WINEPREFIX"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=scripts/e2e-scenes.sh
source "$root/scripts/e2e-scenes.sh"

# The Windows runs: module file, host family, panel language.
windows_runs=("tautskin.p 9 en")
for family in 9 2015 2018 2020; do windows_runs+=("tautskin-2015.p $family ja"); done

passed=0 failed=0
for scene in "${scenes[@]}"; do
  IFS='|' read -r name out args <<<"$scene"
  # shellcheck disable=SC2086
  "$linux_build/tautskin-host" $args -o "$work/linux-$out" >"$work/linux.log" 2>&1 ||
    { echo "FAIL $name: the Linux run failed"; cat "$work/linux.log"; failed=$((failed + 1)); continue; }
  for run in "${windows_runs[@]}"; do
    read -r module family lang <<<"$run"
    label="$name, $module in a $family host"
    rm -f "$work/windows-$out"
    # shellcheck disable=SC2086
    wine "$win_build/tautskin-host.exe" --module "$win_build/$module" --host-family "$family" \
      --lang "$lang" $args -o "$work/windows-$out" >"$work/windows.log" 2>&1 ||
      { echo "FAIL $label: the Wine run failed"; cat "$work/windows.log"; failed=$((failed + 1)); continue; }
    if cmp -s "$work/linux-$out" "$work/windows-$out"; then
      echo "PASS $label: identical results"
      passed=$((passed + 1))
    else
      echo "FAIL $label: the Windows module's result differs"
      failed=$((failed + 1))
    fi
  done
done
# The built-in demo is left out: the host makes its scene with the platform's own sine and
# cosine, which differ in the last bit between the two C runtimes, so its inputs differ.

echo "wine: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
