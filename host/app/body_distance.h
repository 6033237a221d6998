// Distances from points to the body (the scene's background layers: the polygons the tool
// takes, split into fans), computed in long double in model units, so that they hold at any
// finite scale of the scene, however far the body reaches: the closest-point formulas
// multiply up to four coordinate differences (about 2^4100 for points near +-1e308, 2^-4300
// for neighbours 1e-324 apart), which x87's 80-bit and IEEE quad precision hold and a double
// does not. For the summary's distance check and the report's distances (quality.h).
//
// A hierarchy of the triangles' boxes chooses which triangles to test: a query walks only the
// nodes within its reach, nearer ones first, so that a floor far wider than the rest of the
// body, or a fan of long thin triangles, costs no more than the triangles near the point.
#pragma once

#include <memory>

#include "host/files/meshfile.h"
#include "host/plugin/layers.h"

namespace app {

class BodyDistance {
 public:
  // Copies the body's triangles (with a finite position and area) and builds the hierarchy.
  explicit BodyDistance(const host::Scene &scene);
  ~BodyDistance();
  BodyDistance(const BodyDistance &) = delete;
  BodyDistance &operator=(const BodyDistance &) = delete;

  bool empty() const;  // the body has no such triangle
  // The distance from p to the nearest triangle within `reach`; HUGE_VALL when none is that
  // near, or p has no finite position.
  long double nearestWithin(const double p[3], long double reach) const;
  // The distance from p to the nearest triangle; HUGE_VALL without one.
  long double nearest(const double p[3]) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace app
