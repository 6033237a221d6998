// The run's result as a glTF or PLY file's record.
#include "exports.h"

#include <cmath>

#include "hostapi/lwmeshedit.h"
#include "point_figures.h"

namespace app {
namespace {

// Has to agree with isTakenType in inputs.cpp: readInputs turns away a layer without taken
// polygons by that test, while the export lists polygons by this one.
bool takenType(uint32_t type) {
  return type == LWPOLTYPE_FACE || type == LWPOLTYPE_PTCH || type == LWPOLTYPE_SUBD;
}

// The result has exactly `count` values whatever the length of `flags`: missing flags become 0 and
// surplus ones are ignored. Flags {1, 0} with count 3 give {1, 0, 0}.
std::vector<double> flagValues(const std::vector<uint8_t> &flags, size_t count) {
  std::vector<double> values(count, 0.0);
  for (size_t i = 0; i < count && i < flags.size(); ++i) values[i] = flags[i] ? 1.0 : 0.0;
  return values;
}

// The polygons' layer points (a body layer's: every polygon of the layer that the tool takes).
void appendLayer(const host::Layer &layer, std::vector<host::Point3> &points,
                 std::vector<std::vector<uint32_t>> &polygons) {
  // Read before this layer's points are appended, as it is the shift for its corners. After a body
  // layer of 8 points, corner 2 of the next layer becomes 10.
  uint32_t first = uint32_t(points.size());
  for (const host::Point &p : layer.points) points.push_back({p.pos[0], p.pos[1], p.pos[2]});
  std::vector<std::vector<uint32_t>> taken;
  std::vector<size_t> unused;
  takenSkinPolygons(layer, taken, unused);
  for (std::vector<uint32_t> &polygon : taken) {
    for (uint32_t &corner : polygon) corner += first;
    polygons.push_back(std::move(polygon));
  }
}

}  // namespace

// Appends to both lists in step without clearing them: polygons[k] comes from
// layer.polygons[indices[k]]. exportMeshOf needs that pairing to find the flags of each exported
// polygon.
void takenSkinPolygons(const host::Layer &layer, std::vector<std::vector<uint32_t>> &polygons,
                       std::vector<size_t> &indices) {
  for (size_t i = 0; i < layer.polygons.size(); ++i) {
    const host::Polygon &polygon = layer.polygons[i];
    if (!takenType(polygon.type) || polygon.points.size() < 3) continue;
    std::vector<uint32_t> corners;
    bool valid = true;
    for (int corner : polygon.points) {
      // One corner that is negative or past the last point drops the whole polygon, so the wrapped
      // uint32_t of a negative corner never leaves this function.
      valid = valid && corner >= 0 && size_t(corner) < layer.points.size();
      corners.push_back(uint32_t(corner));
    }
    if (!valid) continue;
    polygons.push_back(std::move(corners));
    indices.push_back(i);
  }
}

std::vector<host::ExportFigure> pointFiguresForExport(const RunScene &scene, double offset,
                                                      const QualityReport &quality) {
  const FigureInputs inputs{scene, offset, &quality};
  const size_t count = scene.skin().points.size();
  std::vector<host::ExportFigure> figures;
  for (const char *name : {"move", "distance", "stretch"})
    figures.push_back({name, computePointFigure(*findPointFigure(name), inputs).valuePerPoint});
  // Both lists stay all 0 when the report is not available, so the figures are still written at
  // full length.
  std::vector<uint8_t> inside(count, 0), flipped(count, 0);
  if (quality.available) {
    for (size_t i = 0; i < count && i < quality.pointInside.size(); ++i)
      inside[i] = quality.pointInside[i];
    const host::Layer &skin = scene.skin();
    // Here p counts the layer's own polygons, not the taken ones, so the corners are range-checked
    // again. One flipped polygon is enough to flag a point that it shares with others.
    for (size_t p = 0; p < skin.polygons.size() && p < quality.polygonFlipped.size(); ++p)
      if (quality.polygonFlipped[p])
        for (int corner : skin.polygons[p].points)
          if (corner >= 0 && size_t(corner) < count) flipped[size_t(corner)] = 1;
  }
  figures.push_back({"inside", flagValues(inside, count), true});
  figures.push_back({"flipped", flagValues(flipped, count), true});
  return figures;
}

void bodyOfScene(const RunScene &scene, std::vector<host::Point3> &points,
                 std::vector<std::vector<uint32_t>> &polygons) {
  // Starts at 1 because buildScene adds the skin first, as layer 0.
  for (size_t l = 1; l < scene.layers.size(); ++l) appendLayer(scene.layers[l], points, polygons);
}

host::ExportMesh exportMeshOf(const RunScene &scene, double offset, const QualityReport &quality,
                              bool withBody) {
  host::ExportMesh mesh;
  const host::Layer &skin = scene.skin();
  for (const host::Point &p : skin.points) mesh.points.push_back({p.pos[0], p.pos[1], p.pos[2]});
  mesh.pointsBefore = scene.skinBefore;
  std::vector<size_t> indices;
  takenSkinPolygons(skin, mesh.polygons, indices);
  mesh.pointFigures = pointFiguresForExport(scene, offset, quality);
  const struct {
    const char *name;
    const std::vector<uint8_t> &flags;
  } polygonFlags[] = {{"flipped", quality.polygonFlipped},
                      {"crosses_skin", quality.polygonCrossesSkin},
                      {"cuts_body", quality.polygonCutsBody}};
  for (const auto &f : polygonFlags) {
    host::ExportFigure figure{f.name, std::vector<double>(indices.size(), 0.0), true};
    // The flags are numbered by the layer's polygons, the figure's values by the exported ones. If
    // polygon 1 of three was dropped, indices is {0, 2} and values[1] reads flags[2]. A flag list
    // that is too short leaves 0.
    for (size_t i = 0; i < indices.size(); ++i)
      if (indices[i] < f.flags.size() && f.flags[indices[i]]) figure.values[i] = 1.0;
    mesh.polygonFigures.push_back(std::move(figure));
  }
  mesh.withBody = withBody;
  if (withBody) bodyOfScene(scene, mesh.bodyPoints, mesh.bodyPolygons);
  return mesh;
}

}  // namespace app
