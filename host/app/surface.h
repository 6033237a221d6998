// The host's own view of a layer's surface, for the quality report and the warnings before a
// run: the polygons the tool takes, as fan triangles in one frame of coordinates, and what
// their edges say about the surface (closed or not, wound one way, the volume of each part).
//
// Every figure is computed in the frame: model coordinates moved by the centre of the body's
// box and scaled by a power of two so that the body spans about [-1, 1]. The frame keeps the
// checks' arithmetic in a comfortable range at any finite scale of the scene, and lengths go
// back to model units exactly (a power of two).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/files/meshfile.h"
#include "host/plugin/layers.h"

namespace app {

using Vec3 = std::array<double, 3>;

inline Vec3 sub(const Vec3 &a, const Vec3 &b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
inline Vec3 cross(const Vec3 &a, const Vec3 &b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double dot(const Vec3 &a, const Vec3 &b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

struct Frame {
  std::array<long double, 3> centre{};
  int exponent = 0;  // frame = (model - centre) * 2^exponent

  // A model position in the frame; NaN coordinates when it has no finite position.
  Vec3 of(const double model[3]) const;
  double toModel(double frameLength) const;
  double toFrame(double modelLength) const;
};

// The frame of the scene's background layers (the body); the identity frame when no body
// point has a finite position.
Frame bodyFrame(const host::Scene &scene);

// The frame of the points' own box (the skin's, for figures of the skin alone, which must not
// depend on how far the body reaches); the identity frame without a finite point.
Frame pointsFrame(const std::vector<host::Point3> &points);
Frame layerFrame(const host::Layer &layer);

// Positions of a layer's points in the frame, one per point (NaN where not finite).
std::vector<Vec3> framePositions(const Frame &frame, const host::Layer &layer);
std::vector<Vec3> framePositions(const Frame &frame, const std::vector<host::Point3> &points);

bool isFinite(const Vec3 &p);

// A polygon the tool takes: a face, patch or subdivision surface of 3 or more corners, each a
// point of the layer with a finite position.
bool isTakenPolygon(const host::Polygon &polygon, const std::vector<Vec3> &positions);

// The normal of a taken polygon scaled by twice its area (the sum of its fan triangles'
// cross products): right-handed to the corner order, zero for a polygon without area.
Vec3 polygonNormal(const host::Polygon &polygon, const std::vector<Vec3> &positions);

// One triangle of a polygon's fan (corner 0, i, i + 1), corners in the frame.
struct SurfaceTriangle {
  std::array<Vec3, 3> corner;
  uint32_t polygon = 0;  // the polygon's number as the caller counts them (see below)
};

// Appends the fan triangles with area of the layer's taken polygons; a triangle's polygon is
// polygonBase plus the polygon's index in the layer.
void appendFanTriangles(const host::Layer &layer, const std::vector<Vec3> &positions,
                        uint32_t polygonBase, std::vector<SurfaceTriangle> &triangles);

// A connected part of a surface (polygons joined through shared points). Points are joined by
// position: two points at exactly the same place are one, as a closed mesh read from a
// format that splits its points per corner is closed.
struct SurfacePart {
  size_t polygons = 0;
  size_t borderEdges = 0;       // edges of one polygon
  size_t overusedEdges = 0;     // edges of three or more polygons
  size_t misorientedEdges = 0;  // edges of two polygons that run them the same way
  // Signed volume in frame units: positive when the polygons face out of the part. Meaningful
  // for a closed part only.
  double volume = 0;

  bool closed() const { return borderEdges == 0 && overusedEdges == 0; }
  bool consistentlyWound() const { return closed() && misorientedEdges == 0; }
};

struct SurfaceFacts {
  std::vector<SurfacePart> parts;  // in the order of their first polygon
  size_t polygons = 0;             // taken polygons
  size_t borderEdges = 0, overusedEdges = 0, misorientedEdges = 0;  // summed over the parts

  // Every part closed: a point is either inside or outside (needs at least one polygon).
  bool closed() const { return polygons > 0 && borderEdges == 0 && overusedEdges == 0; }
  bool consistentlyWound() const { return closed() && misorientedEdges == 0; }
};

// The facts of the taken polygons of the given layers, with the layers' positions in the frame
// (positions[i] for layers[i]).
SurfaceFacts surfaceFacts(const std::vector<const host::Layer *> &layers,
                          const std::vector<const std::vector<Vec3> *> &positions);

}  // namespace app
