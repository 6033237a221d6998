#!/usr/bin/env bash
# Installs the npm packages of the page's browser test (tests/browser: playwright-core, at the
# version its package-lock.json pins) into tests/browser/node_modules, unless they are there
# at that version already. playwright-core drives Debian's Chromium; it downloads no browser.
set -euo pipefail
folder="$(cd "$(dirname "$0")/../tests/browser" && pwd)"
stamp="$folder/node_modules/.lock.sha256"
want=$(sha256sum "$folder/package-lock.json" | cut -d' ' -f1)
if [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
  echo "installing the npm packages of tests/browser"
  (cd "$folder" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
  echo "$want" >"$stamp"
fi
