#!/usr/bin/env bash
# Installs what is missing, builds, and runs tautskin-host with the arguments given; without
# arguments it runs the built-in demo, which writes tautskin-demo.obj and tautskin-demo.png
# into the working folder.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/install-deps.sh"
(cd "$root" && scripts/build.sh build)
exec "$root/build/tautskin-host" "$@"
