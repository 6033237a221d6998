#!/usr/bin/env bash
# Installs the npm packages of the tests (tests/browser: playwright-core and gltf-validator, at
# the versions its package-lock.json pins) into tests/browser/node_modules, unless they are
# there at those versions already. playwright-core drives Debian's Chromium for the test of the
# host's page (it downloads no browser); gltf-validator checks the host's glTF files.
set -euo pipefail
folder="$(cd "$(dirname "$0")/../tests/browser" && pwd)"
stamp="$folder/node_modules/.lock.sha256"
want=$(sha256sum "$folder/package-lock.json" | cut -d' ' -f1)
if [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
  echo "installing the npm packages of tests/browser"
  (cd "$folder" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
  echo "$want" >"$stamp"
fi
