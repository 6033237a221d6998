// Reading the run's mesh files, choosing their layers, and the scene the tool edits.
#include <algorithm>
#include <cmath>

#include "app.h"
#include "host/files/message.h"

namespace app {
namespace {

// The most corners a polygon of the modeller holds: no layer the modeller hands a tool holds a
// larger one.
constexpr size_t kMaxPolygonCorners = 1023;

bool isTakenType(uint32_t type) {
  return type == host::kTypeFace || type == host::kTypePatch || type == host::kTypeSubd;
}

// Index of the file in inputs, reading it the first time it is named (by any name: the same
// file through another path or a link is the same file).
bool fileIndexOf(const std::string &path, Inputs &inputs, size_t &index, Failure &failure) {
  std::string error;
  host::FileIdentity identity;
  if (!host::inputFileIdentity(path, identity, error))
    return fail(failure, host::kExitBadInput, error);
  // files and identities grow together, so entry i of one belongs to entry i of the other. A skin
  // and a body from the same file therefore get the same file index, which readInputs relies on
  // when it compares choices.
  for (size_t i = 0; i < inputs.files.size(); ++i)
    if (inputs.files[i].path == path || inputs.identities[i] == identity) {
      index = i;
      return true;
    }
  host::MeshFile file;
  // A failed read returns before either list grows, so the two stay the same length.
  if (!host::readMeshFile(path, file, error)) return fail(failure, host::kExitBadInput, error);
  inputs.files.push_back(std::move(file));
  inputs.identities.push_back(identity);
  index = inputs.files.size() - 1;
  return true;
}

// Sets `choice` to indices rather than pointers, so earlier choices stay good when a later call
// adds to inputs.files. Both polygon checks run on the chosen layer alone; other layers of the
// file may break them.
bool chooseLayer(const host::LayerRef &ref, const char *role, Inputs &inputs, LayerChoice &choice,
                 Failure &failure) {
  if (!fileIndexOf(ref.file, inputs, choice.file, failure)) return false;
  std::string error;
  int layer = host::findLayer(inputs.files[choice.file], ref.layer, error);
  if (layer < 0) return fail(failure, host::kExitBadInput, error);
  choice.layer = size_t(layer);
  const std::vector<host::MeshPolygon> &polygons = inputs.layer(choice).polygons;
  // Covers polygons of every type, also those the tool does not take. The message counts from 1: p
  // = 0 is reported as polygon 1.
  for (size_t p = 0; p < polygons.size(); ++p)
    if (polygons[p].points.size() > kMaxPolygonCorners)
      return fail(failure, host::kExitBadInput,
                  inputs.describe(choice) + ": polygon " + std::to_string(p + 1) + " has " +
                      std::to_string(polygons[p].points.size()) + " corners, more than the " +
                      std::to_string(kMaxPolygonCorners) +
                      " a polygon of the modeller holds; split it before the run");
  // The tool would end every build without moving anything; say why instead.
  if (takenPolygonCount(inputs.layer(choice)) == 0)
    return fail(failure, host::kExitBadInput,
                inputs.describe(choice) + ": the " + role +
                    " has no polygons (faces, patches or subdivision surfaces of 3 or more "
                    "points)");
  return true;
}

}  // namespace

// The result is false in every case, so that a caller can record the failure and leave in one
// statement, `return fail(...)`.
bool fail(Failure &failure, int exitCode, std::string message) {
  failure.exitCode = exitCode;
  failure.message = std::move(message);
  return false;
}

// Names the layer only where the path alone would not do: when the file has several layers or this
// one has a name. The stored number is 0-based, so number 0 reads "layer 1".
std::string Inputs::describe(const LayerChoice &choice) const {
  const host::MeshFile &file = files[choice.file];
  const host::MeshLayer &l = file.layers[choice.layer];
  std::string text = file.path;
  if (file.layers.size() > 1 || !l.name.empty()) {
    text += " layer " + std::to_string(l.number + 1);
    if (!l.name.empty()) text += " " + host::quoted(l.name);
  }
  return text;
}

// Goes by type and corner count only; the corner indices are not looked at here.
size_t takenPolygonCount(const host::MeshLayer &layer) {
  return size_t(std::count_if(layer.polygons.begin(), layer.polygons.end(), [](const auto &p) {
    return isTakenType(p.type) && p.points.size() >= 3;
  }));
}

size_t ngonCount(const host::MeshLayer &layer) {
  return size_t(std::count_if(layer.polygons.begin(), layer.polygons.end(), [](const auto &p) {
    return isTakenType(p.type) && p.points.size() >= 5;
  }));
}

// Starts from an empty Inputs and stops at the first failure, leaving `inputs` partly filled, so
// use it only after true. The skin is chosen first because each body is compared with it.
bool readInputs(const host::LayerRef &skin, const std::vector<host::LayerRef> &bodies,
                Inputs &inputs, Failure &failure) {
  inputs = Inputs();
  if (!chooseLayer(skin, "skin", inputs, inputs.skin, failure)) return false;
  for (const host::LayerRef &ref : bodies) {
    LayerChoice body;
    if (!chooseLayer(ref, "body", inputs, body, failure)) return false;
    // The modeller shows a layer either in the foreground or in the background, never both.
    if (body.file == inputs.skin.file && body.layer == inputs.skin.layer)
      return fail(failure, host::kExitUsage,
                  inputs.describe(body) + " is the skin; choose another layer for the body");
    bool repeated = false;
    for (const LayerChoice &earlier : inputs.bodies)
      repeated = repeated || (earlier.file == body.file && earlier.layer == body.layer);
    // A body layer named twice is kept once, at its first place, and is no error.
    if (!repeated) inputs.bodies.push_back(body);
  }
  return true;
}

// The diagonal of one box around all the body layers together. A point with any coordinate that is
// not finite is left out entirely. Points (0, 0, 0) and (3, 4, 12) give sqrt(9 + 16 + 144) = 13.
long double bodyDiagonal(const Inputs &inputs) {
  double low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (const LayerChoice &body : inputs.bodies)
    for (const host::Point3 &p : inputs.layer(body).points) {
      if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) continue;
      for (int k = 0; k < 3; ++k) {
        low[k] = std::min(low[k], p[k]);
        high[k] = std::max(high[k], p[k]);
      }
    }
  // True only when no finite point was seen, since low is then still +infinity and high -infinity.
  // A single point has low equal to high and gives 0 through the sum below.
  if (low[0] > high[0]) return 0;
  // Long double: the box of points near +-1e308 is wider than the largest double.
  long double squared = 0;
  for (int k = 0; k < 3; ++k) {
    long double side = (long double)high[k] - low[k];
    squared += side * side;
  }
  return std::sqrt(squared);
}

// Adds the skin before the bodies; the export depends on this order, taking scene.layers from
// index 1 on as the body.
void buildScene(const RunPlan &plan, RunScene &scene) {
  auto addLayer = [&](const host::MeshLayer &source, bool skin) -> host::Layer & {
    host::Layer &layer = scene.addLayer(skin, !skin);
    layer.points.reserve(source.points.size());
    uint32_t flags = skin && plan.selectAll ? EDDF_SELECT : 0;
    for (const host::Point3 &p : source.points) layer.addPoint(p[0], p[1], p[2], flags);
    for (const host::MeshPolygon &polygon : source.polygons)
      layer.addPolygon(std::vector<int>(polygon.points.begin(), polygon.points.end()),
                       polygon.type);
    return layer;
  };
  host::Layer &skin = addLayer(plan.inputs.skinLayer(), true);
  // Done before the body layers are added, so the `skin` reference is not used after the scene
  // grows. Each index must be below the skin's point count, the bound parseSelection enforces for
  // its pointCount; a repeated index sets the same bit again.
  if (!plan.selectAll)
    for (uint32_t index : plan.selection) skin.points[index].flags |= EDDF_SELECT;
  for (const LayerChoice &body : plan.inputs.bodies) addLayer(plan.inputs.layer(body), false);
  // Copied from the input's points, which the drag does not edit, so the export can give positions
  // before and after.
  scene.skinBefore = plan.inputs.skinLayer().points;
}

}  // namespace app
