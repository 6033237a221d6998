#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
#   scripts/install-deps.sh [GROUP...]    groups: base (the default), cross
set -euo pipefail
packages=()
for group in "${@:-base}"; do
  case $group in
    base)
      packages+=(g++ cmake ninja-build pkg-config
        libgtest-dev libgmock-dev libbenchmark-dev) ;;
    # The Windows and macOS modules: mingw-w64 (win32 threads, so no winpthread DLL),
    # clang with ld64.lld, and the LLVM tools and Python that check the built files.
    cross)
      packages+=(cmake ninja-build python3
        gcc-mingw-w64-x86-64-win32 g++-mingw-w64-x86-64-win32
        clang lld llvm) ;;
    *)
      echo "install-deps.sh: unknown group '$group' (base, cross)" >&2
      exit 2 ;;
  esac
done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
