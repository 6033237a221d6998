#!/usr/bin/env bash
# Installs what is missing, builds the program and the module it loads, and runs tautskin-host
# with the arguments given; without arguments it runs the built-in demo, which writes
# tautskin-demo.obj and tautskin-demo.png into the working folder. The tests, benchmarks and
# cross-built modules are test.sh's. The build's own output goes to build/run-build.log and is
# shown only when the build fails.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/install-deps.sh"
log="$root/build/run-build.log"
mkdir -p "$root/build"
if ! (cd "$root" &&
      cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g" &&
      cmake --build build --target tautskin-host tautskin) >"$log" 2>&1; then
  cat "$log" >&2
  echo "run.sh: the build failed; its output is above and in $log" >&2
  exit 1
fi
exec "$root/build/tautskin-host" "$@"
