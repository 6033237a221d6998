#!/usr/bin/env bash
# Fetches three.js for the page that tautskin-host writes with --html, as the build of the host
# asks for it: scripts/fetch-three.sh SOURCE OUT
#   SOURCE  the folder of package.json and package-lock.json (host/web), which pin the version
#   OUT     where OUT/three.module.min.js and OUT/OrbitControls.js are written
# npm installs the locked packages into OUT/npm once per lock file; later builds only compare
# the lock's hash. The two files are rewritten only when their content changes, so the host is
# not rebuilt for nothing. When npm or the registry cannot be had, the files are left empty
# and the build goes on: that host then refuses --html with a message.
set -uo pipefail
source=$1
out=$2
mkdir -p "$out/npm"
stamp="$out/npm/lock.sha256"
want=$(sha256sum "$source/package-lock.json" | cut -d' ' -f1)
three="$out/npm/node_modules/three"
if [ "$(cat "$stamp" 2>/dev/null)" != "$want" ] || [ ! -s "$three/build/three.module.min.js" ]; then
  rm -f "$stamp"
  cp "$source/package.json" "$source/package-lock.json" "$out/npm/"
  if command -v npm >/dev/null &&
     (cd "$out/npm" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error \
        --fetch-retries=1 --fetch-timeout=30000 >npm.log 2>&1); then
    echo "$want" >"$stamp"
  else
    echo "fetch-three.sh: npm could not install three.js (see $out/npm/npm.log): this host" \
         "is built without --html" >&2
  fi
fi
# Writes $2 from $1 (or empty when $1 is missing) unless it already holds that.
update() {
  local tmp="$2.new"
  if [ -s "$stamp" ] && [ -f "$1" ]; then cp "$1" "$tmp"; else : >"$tmp"; fi
  if cmp -s "$tmp" "$2"; then rm -f "$tmp"; else mv "$tmp" "$2"; fi
}
update "$three/build/three.module.min.js" "$out/three.module.min.js"
update "$three/examples/jsm/controls/OrbitControls.js" "$out/OrbitControls.js"
exit 0
