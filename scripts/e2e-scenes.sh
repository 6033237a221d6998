# The end-to-end scenes on which the module files are compared, for scripts/wine-e2e.sh and
# scripts/macos-e2e.sh. Sourced with $root set; defines `scenes`, one
# "name|output file name|host arguments" a scene: each shrink type, a selection, a drag
# script, n-gon caps and a multi-layer LightWave object.
# shellcheck shell=bash disable=SC2034,SC2154
data="$root/tests/data"
models=/usr/share/assimp/models/LWO/LWO2
drag="--offset 0.02 --steps 30 --step-pixels 3 --pixel-size 0.004"
scenes=(
  "normal on a box|out.obj|--skin $data/skin_sphere.obj --body $data/body_box.obj --type normal $drag"
  "wrap on a box|out.obj|--skin $data/skin_sphere.obj --body $data/body_box.obj --type wrap $drag"
  "belt on a box|out.obj|--skin $data/skin_sphere.obj --body $data/body_box.obj --type belt $drag"
  "stick on a box|out.obj|--skin $data/skin_sphere.obj --body $data/body_box.obj --type stick $drag"
  "type 4 on a prism|out.obj|--skin $data/skin_sphere.obj --body $data/body_prism.obj --type 4 $drag"
  "selected points, normal|out.obj|--skin $data/skin_sphere.obj --body $data/body_box.obj --type normal --select $data/select_upper.txt $drag"
  "drag script|out.obj|--skin $data/skin_sphere.obj --body $data/body_box.obj --script $data/wrap_drag.txt"
  "n-gon caps, wrap|out.obj|--skin $data/skin_ngon_prism.obj --body $data/body_box.obj --type wrap --offset 0.02 --steps 40 --step-pixels 3 --pixel-size 0.004"
  "n-gon caps, stick|out.obj|--skin $data/skin_ngon_prism.obj --body $data/body_box.obj --type stick --offset 0.02 --steps 40 --step-pixels 3 --pixel-size 0.004"
  "LightWave layers, belt|out.lwo|--skin $models/hierarchy.lwo:2 --body $models/hierarchy.lwo:3 --body $models/hierarchy.lwo:4 --type belt $drag"
)
