#!/usr/bin/env bash
# Runs the end-to-end scenes twice and compares the results bit for bit: the Linux host
# with the Linux module, and the Windows host with the Windows module under Wine. The
# module computes in IEEE doubles with no contracted multiply-adds and its own sine,
# cosine and arc cosine, so both runs must write identical files.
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

passed=0 failed=0
for scene in "${scenes[@]}"; do
  IFS='|' read -r name out args <<<"$scene"
  # shellcheck disable=SC2086
  "$linux_build/tautskin-host" $args -o "$work/linux-$out" >"$work/linux.log" 2>&1 ||
    { echo "FAIL $name: the Linux run failed"; cat "$work/linux.log"; failed=$((failed + 1)); continue; }
  # shellcheck disable=SC2086
  wine "$win_build/tautskin-host.exe" --module "$win_build/tautskin.p" $args -o "$work/windows-$out" \
    >"$work/windows.log" 2>&1 ||
    { echo "FAIL $name: the Wine run failed"; cat "$work/windows.log"; failed=$((failed + 1)); continue; }
  if cmp -s "$work/linux-$out" "$work/windows-$out"; then
    echo "PASS $name: identical results"
    passed=$((passed + 1))
  else
    echo "FAIL $name: the Windows module's result differs"
    failed=$((failed + 1))
  fi
done
# The built-in demo is left out: the host makes its scene with the platform's own sine and
# cosine, which differ in the last bit between the two C runtimes, so its inputs differ.

echo "wine: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
