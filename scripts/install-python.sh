#!/usr/bin/env bash
# Builds the Python package tautskin and installs it, with the module file it hosts, into a
# folder on the system Python's path:
#   scripts/install-python.sh [FOLDER]
# FOLDER defaults to the user's site-packages of /usr/bin/python3 (the Python that Debian's
# Blender embeds, too). The Blender add-on (blender/tautskin_addon.py) finds the package
# there when its preference "Package folder" names FOLDER, or TAUTSKIN_PYTHON does: Blender
# leaves the user's site-packages off its path.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
python=/usr/bin/python3
"$root/scripts/install-deps.sh"
"$root/scripts/install-deps.sh" python
build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g" \
  -DTAUTSKIN_BUILD_PYTHON=ON >/dev/null
cmake --build "$build" --target _tautskin
folder=${1:-$("$python" -m site --user-site)}
mkdir -p "$folder"
rm -rf "$folder/tautskin.new"
cp -R "$build/python/tautskin" "$folder/tautskin.new"
rm -rf "$folder/tautskin"
mv "$folder/tautskin.new" "$folder/tautskin"
# Checked from outside the source tree: the package loads and finds its module file.
(cd / && PYTHONPATH="$folder" "$python" -c 'import tautskin; print("tautskin in", tautskin.__file__, "hosts", tautskin.module_path())')
