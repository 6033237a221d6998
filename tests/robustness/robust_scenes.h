// Scenes and checks shared by the robustness tests: a skin drum with a busy hub point and an
// n-gon cap around a convex body, the drag they all run, and what every build must keep
// (finite positions, nothing inside the body, one closed edit per build).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "host/app/shapes.h"
#include "runtime/crt.h"
#include "support/mesh_corpus.h"
#include "support/tool_run.h"

namespace robust {

using P3 = std::array<double, 3>;

inline void addDrum(host::Layer &layer, int segments, double radius, double h,
                    uint32_t flags = EDDF_SELECT) {
  corpus::addToLayer(layer, corpus::drum(segments, radius, h), flags);
}

// Outward face planes of a convex body layer (one per polygon, from its first three corners).
struct Plane {
  P3 normal;
  P3 point;
};

inline std::vector<Plane> facePlanes(const host::Layer &body) {
  std::vector<Plane> planes;
  for (const host::Polygon &polygon : body.polygons) {
    const double *a = body.points[polygon.points[0]].pos;
    const double *b = body.points[polygon.points[1]].pos;
    const double *c = body.points[polygon.points[2]].pos;
    P3 u = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    P3 n = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length == 0.0) continue;
    planes.push_back({{n[0] / length, n[1] / length, n[2] / length}, {a[0], a[1], a[2]}});
  }
  return planes;
}

// Depth of p inside the convex body: the smallest distance behind a face plane (negative or
// zero: outside).
inline double depthInside(const std::vector<Plane> &planes, const double p[3]) {
  double depth = 1e300;
  for (const Plane &plane : planes) {
    double d = 0.0;
    for (int k = 0; k < 3; ++k) d -= plane.normal[k] * (p[k] - plane.point[k]);
    depth = std::min(depth, d);
  }
  return depth;
}

inline bool isFinitePoint(const host::Point &p) {
  return std::isfinite(p.pos[0]) && std::isfinite(p.pos[1]) && std::isfinite(p.pos[2]);
}

inline std::vector<P3> positionsOf(const host::Layer &layer) {
  std::vector<P3> out;
  for (const host::Point &p : layer.points) out.push_back({p.pos[0], p.pos[1], p.pos[2]});
  return out;
}

// The drag every robustness scene runs: panel settings, a press, `moves` moves of 5 pixels
// and 0.3 model units each, and done. `afterEvent` runs after every event with its result.
template <typename AfterEvent>
void runDrag(tooltest::ToolRun &run, int32_t type, int moves, AfterEvent afterEvent) {
  run.setType(type);
  run.setOffset(0.1);
  run.tool.setPixelSize(0.05);
  afterEvent(run.tool.down(0, 0));
  for (int k = 1; k <= moves; ++k) afterEvent(run.tool.move(5 * k, 0, 0.3 * k));
  afterEvent(run.tool.done());
}

}  // namespace robust
