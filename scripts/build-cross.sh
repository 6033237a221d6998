#!/usr/bin/env bash
# Builds the Windows x64 and macOS x86_64 modules from the module sources, both builds of
# each (for the modeller's 9.x releases and for 2015 and later), and checks the built
# files; more module files to check may follow, e.g. the Linux ones:
#   scripts/build-cross.sh [--linux build/tautskin.so --linux-2015 build/tautskin-2015.so]
# Results: build-win64/tautskin.p and tautskin-2015.p (DLLs), build-macos/tautskin.p and
# tautskin-2015.p (bundles).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" cross

# Same optimisation as the Linux module (-O2), no debug information, asserts compiled out.
build_module() {
  local dir=$1 toolchain=$2
  cmake -S "$root" -B "$root/$dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain" -DTAUTSKIN_MODULE_ONLY=ON \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null
  cmake --build "$root/$dir" -j "$(nproc)"
}

build_module build-win64 toolchain-mingw64.cmake
build_module build-macos toolchain-macos-x64.cmake

modules=(--windows "$root/build-win64/tautskin.p" --windows-2015 "$root/build-win64/tautskin-2015.p"
  --macos "$root/build-macos/tautskin.p" --macos-2015 "$root/build-macos/tautskin-2015.p" "$@")
python3 "$root/scripts/check-modules.py" "${modules[@]}"
# The checks must also catch a broken module: run them on damaged copies.
python3 "$root/scripts/check-modules-test.py" "${modules[@]}"
