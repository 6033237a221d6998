#!/usr/bin/env bash
# Builds and checks the Windows and macOS modules, then puts them, stripped of their local
# symbols and checked again as shipped, into one folder with an install note.
#   scripts/release.sh [FOLDER]        (default: out/release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/out/release}
"$root/scripts/build-cross.sh"

rm -rf "$out"
mkdir -p "$out"
x86_64-w64-mingw32-strip -o "$out/tautskin-win64.p" "$root/build-win64/tautskin.p"
llvm_strip=$(command -v llvm-strip || command -v llvm-strip-14)
"$llvm_strip" -x -o "$out/tautskin-macos.p" "$root/build-macos/tautskin.p"
python3 "$root/scripts/check-modules.py" \
  --windows "$out/tautskin-win64.p" --macos "$out/tautskin-macos.p"

version=$(git -C "$root" describe --always --dirty 2>/dev/null || echo unknown)
cat >"$out/INSTALL.txt" <<NOTE
Tautskin plug-in for LightWave Modeler (build $version)

  tautskin-win64.p   Windows x64 (needs only the Windows C runtime)
  tautskin-macos.p   macOS, Intel 64-bit (x86_64)

For LightWave Modeler 9.x (64-bit): hosts that activate mesh-edit tools with tool
interface 4, whose MeshEdit table has the point-position query (pointPos) and that offer
the panel service "LWXPanel". The 2015 releases name that service "LWXPanel 2" and are not
promised (the tool will not activate unless the host still answers the older name). 2018
and later releases ask for tool interface 6 or 7, name the service "LWXPanel 3" and expect
UTF-8 labels; the tool speaks interface 4, asks for "LWXPanel" and passes its Japanese
labels in Shift-JIS, so it does not run there.

Install: copy the file for your system to a folder of your choice (for example the
modeller's plug-ins folder) and add it with the modeller's Add Plugins command. The tool
appears as "Tautskin" (server "Orv_Tautskin", class MeshEditTool); put it on a menu or a
key like any other tool.

The macOS file is not code-signed. If macOS refuses a downloaded copy, clear its
quarantine flag: xattr -d com.apple.quarantine tautskin-macos.p

Use: put the skin in the edited layer and the body in the background layers, pick
Tautskin and drag in a viewport.
The Type and Offset settings last while the module stays loaded.
NOTE
(cd "$out" && sha256sum tautskin-win64.p tautskin-macos.p >SHA256SUMS)
echo "release written to $out:"
ls -l "$out"
