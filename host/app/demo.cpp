// The built-in demo: a coarse quad sphere shrunk onto a dumbbell, a body with a concave waist
// and a thin rod, the kind of shape a plain normal move cannot follow.
#include <filesystem>

#include "app.h"
#include "shapes.h"

namespace app {
namespace {

// Chosen by running every type on this scene and looking at the pictures: "Wrap" follows the
// balls closely and draws a waist round the rod ("Belt" looks alike, "Stick" keeps the
// sphere's shape too long). The farthest skin point is 1.07 from the body; after 75 moves (a
// drag of 1.5) no point moves by more than 1e-4 a move, so the drag ends there.
constexpr const char *kDemoType = "wrap";
constexpr double kDemoOffset = 0.02;
constexpr int32_t kDemoSteps = 75;
constexpr int32_t kDemoStepPixels = 4;
constexpr double kDemoPixelSize = 0.005;
// The skin: just around the dumbbell (1.25 from the centre at the balls' far ends), 7 x 7
// quads a cube face: coarse enough to see each polygon in the picture.
constexpr double kSkinRadius = 1.45;
constexpr int kSkinFaceSplit = 7;

host::MeshLayer layerOf(const host::Shape &shape, const char *name, int32_t number) {
  host::MeshLayer layer = host::layerOfShape(shape);
  layer.name = name;
  layer.number = number;
  return layer;
}

}  // namespace

RunPlan makeDemoPlan(const std::string &modulePath) {
  RunPlan plan;
  plan.modulePath = modulePath;
  host::MeshFile file;
  file.path = "the built-in demo";
  file.format = host::MeshFormat::Imported;
  file.layers.push_back(
      layerOf(host::makeQuadSphere({0, 0, 0}, kSkinRadius, kSkinFaceSplit), "skin", 0));
  file.layers.push_back(layerOf(host::makeDumbbell(), "body", 1));
  plan.inputs.files.push_back(std::move(file));
  plan.inputs.skin = {0, 0};
  plan.inputs.bodies.push_back({0, 1});

  host::PlainDrag drag;
  drag.setType = true;
  drag.typeName = kDemoType;
  drag.setOffset = true;
  drag.offset = kDemoOffset;
  drag.steps = kDemoSteps;
  drag.stepPixels = kDemoStepPixels;
  drag.pixelSize = kDemoPixelSize;
  plan.events = host::makePlainDrag(drag);

  // The result file holds the body too, as a second object, so one file shows the scene.
  plan.output = std::filesystem::absolute("tautskin-demo.obj").string();
#if !defined(TAUTSKIN_NO_PNG)
  plan.png = std::filesystem::absolute("tautskin-demo.png").string();
#endif
  return plan;
}

}  // namespace app
