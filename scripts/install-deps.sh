#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
#   scripts/install-deps.sh          packages to build and test
#   scripts/install-deps.sh cross    packages to cross-build and check the modules
#   scripts/install-deps.sh wine     packages to run the Windows host and module under Wine
#   scripts/install-deps.sh fuzz     packages to build and run the fuzz targets
#   scripts/install-deps.sh browser  Chromium and the npm packages of the tests (tests/browser)
#                                    that open the host's page and check its glTF files
#   scripts/install-deps.sh blender  Blender, the peer of scripts/bench.sh --blender
#   scripts/install-deps.sh python   packages to build and test the Python package and the
#                                    Blender add-on
set -euo pipefail
# python3-pil: the tests read the host's animated PNGs with an independent reader.
# libtinygltf-dev and nlohmann-json3-dev: the host writes glTF and JSON with them; npm (with
# Node.js) fetches three.js for the host's page as the host is built (below).
packages=(
  g++ cmake ninja-build pkg-config python3 python3-pil
  libgtest-dev libgmock-dev libbenchmark-dev libembree-dev
  libassimp-dev libpng-dev zlib1g-dev assimp-testmodels
  libtinygltf-dev nlohmann-json3-dev
)
# mingw-w64 with win32 threads (so no winpthread DLL), clang with ld64.lld, and the LLVM
# tools and Python that read the built files.
cross_packages=(
  cmake ninja-build python3
  gcc-mingw-w64-x86-64-win32 g++-mingw-w64-x86-64-win32
  clang lld llvm
)
# 64-bit Wine only: the Windows host and module are x64, so no i386 architecture is needed.
wine_packages=(
  "${cross_packages[@]}"
  wine wine64
)
# The fuzz targets configure the whole project, built by clang with its libFuzzer runtime.
fuzz_packages=("${packages[@]}" clang libclang-rt-14-dev python3)
# Blender (Debian 12 has 3.4) for the benchmarks' peer run, headless.
blender_packages=(blender)
# The Python package (pybind11, NumPy arrays, pytest for its tests), and Blender for the
# add-on's tests: Debian's Blender embeds the system's Python, so it loads the package built
# for it; its window runs under Xvfb with Mesa's software OpenGL.
python_packages=(
  pybind11-dev python3-dev python3-numpy python3-pytest
  blender xvfb xauth libgl1-mesa-dri
)
# Debian's Chromium, driven by playwright-core from npm; it and gltf-validator
# (tests/browser/package-lock.json) come from scripts/install-browser-test.sh after these.
browser_packages=(chromium)
case ${1:-} in
  "") ;;
  browser) packages=("${browser_packages[@]}") ;;
  cross) packages=("${cross_packages[@]}") ;;
  wine) packages=("${wine_packages[@]}") ;;
  fuzz) packages=("${fuzz_packages[@]}") ;;
  blender) packages=("${blender_packages[@]}") ;;
  python) packages=("${python_packages[@]}") ;;
  *)
    echo "install-deps.sh: unknown group '$1' (known: cross, wine, fuzz, browser, blender, python)" >&2
    exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# npm comes with Node.js from wherever it was installed; only a machine without it takes
# Debian's.
case ${1:-} in
  "" | browser) command -v npm >/dev/null || missing+=(nodejs npm) ;;
esac
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ "${1:-}" = browser ]; then
  "$(dirname "$0")/install-browser-test.sh"
fi
