#!/usr/bin/env bash
# Fetches the benchmarks' data into .cache/ (not tracked): the Stanford bunny from the npm
# package `bunny`. Does nothing when it is already there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache="$root/.cache/npm"
if [ ! -f "$cache/node_modules/bunny/index.js" ]; then
  mkdir -p "$cache"
  npm install --prefix "$cache" --no-audit --no-fund --no-save bunny@1.0.1 >/dev/null
fi
echo "$cache/node_modules/bunny/index.js"
