#!/usr/bin/env bash
# Builds and checks the Windows and macOS modules, both builds of each (for the modeller's
# 9.x releases and for 2015 and later), then puts them, stripped of their local symbols and
# checked again as shipped, into one folder with an install note.
#   scripts/release.sh [FOLDER]        (default: out/release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/out/release}
"$root/scripts/build-cross.sh"

rm -rf "$out"
mkdir -p "$out"
llvm_strip=$(command -v llvm-strip || command -v llvm-strip-14)
for build in "" -2015; do
  x86_64-w64-mingw32-strip -o "$out/tautskin-win64$build.p" "$root/build-win64/tautskin$build.p"
  "$llvm_strip" -x -o "$out/tautskin-macos$build.p" "$root/build-macos/tautskin$build.p"
done
python3 "$root/scripts/check-modules.py" \
  --windows "$out/tautskin-win64.p" --macos "$out/tautskin-macos.p" \
  --windows-2015 "$out/tautskin-win64-2015.p" --macos-2015 "$out/tautskin-macos-2015.p"

version=$(git -C "$root" describe --always --dirty 2>/dev/null || echo unknown)
cat >"$out/INSTALL.txt" <<NOTE
Tautskin plug-in for LightWave Modeler (build $version)

Which file for which modeller:

  LightWave 9.x (2007-2010, 64-bit)
    tautskin-win64.p        Windows x64 (needs only the Windows C runtime)
    tautskin-macos.p        macOS, Intel 64-bit (x86_64)

  LightWave 2015 and later (2015, 2018, 2019, 2020, 2023, 2024, 2025)
    tautskin-win64-2015.p   Windows x64
    tautskin-macos-2015.p   macOS, Intel 64-bit (x86_64)

The two builds are made from the same sources and differ only in how they meet the host:
the 9.x files accept tool interface 4, ask for the panel service "LWXPanel" and give the
Japanese labels in Shift-JIS; the 2015 files accept tool interfaces 4 (2015), 6 (2018)
and 7 (2020 and later), ask for "LWXPanel 3" (2020 and later), then "LWXPanel 2" (2015,
2018), then "LWXPanel", and give the labels in UTF-8 under "LWXPanel 3", in Shift-JIS
otherwise. The tool behaves the same in every host.

What is known: the host headers of each release give those interface versions and service
names, and every record the tool reads or fills keeps its layout from 9.x to 2025.
What is not known: whether a 2015-or-later host still offers tool interface 4 and still
answers "LWXPanel". If it does, the 9.x files may activate there too, but from 2020 on a
Japanese panel would show garbled labels. Use the 2015 files with those hosts.

Apple silicon: no file for arm64 is made. No host header of any release defines a machine
id for macOS on arm64 (there is one macOS id, for every processor), so a host could not
tell such a bundle from the Intel one. A host that runs Intel plug-ins under translation
loads the x86_64 file; whether a given host does is not known here.

Releases before 9 are not served (they lack the point-position query the tool needs).

Install: copy the file for your system and release to a folder of your choice (for example
the modeller's plug-ins folder) and add it with the modeller's Add Plugins command. The
tool appears as "Tautskin" (server "Orv_Tautskin", class MeshEditTool); put it on a menu or
a key like any other tool. Add only one of the two builds to a modeller: both name their
server "Orv_Tautskin".

The macOS files are not code-signed. If macOS refuses a downloaded copy, clear its
quarantine flag: xattr -d com.apple.quarantine tautskin-macos-2015.p

Use: put the skin in the edited layer and the body in the background layers, pick
Tautskin and drag in a viewport.
The Type and Offset settings last while the module stays loaded.
NOTE
(cd "$out" && sha256sum tautskin-win64.p tautskin-macos.p tautskin-win64-2015.p \
  tautskin-macos-2015.p >SHA256SUMS)
echo "release written to $out:"
ls -l "$out"
