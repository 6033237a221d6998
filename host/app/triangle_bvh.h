// A bounding volume hierarchy over triangles in the frame of the host's checks (surface.h),
// built by Embree: the nearest distance from a point and the crossings of a ray. (Crossing
// triangles are found by crossings.h: boxes do not separate long thin triangles.)
//
// Embree holds only boxes (a user geometry): it chooses which triangles to test, and every
// answer about a triangle comes from triangle_geometry.h in double precision, so the answers
// are those of a loop over every triangle. Each box is rounded outward to float and widened
// by a margin far above the float rounding of the queries. The build of the host without
// Embree (TAUTSKIN_NO_EMBREE) has no hierarchy and leaves this file out.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "surface.h"

namespace app {

struct RayCrossings {
  int winding = 0;  // the sum of rayCrossing over every triangle
  int count = 0;    // triangles crossed
};

class TriangleBvh {
 public:
  // Builds the hierarchy over the triangles (which it keeps). Allocates Embree's scene.
  explicit TriangleBvh(std::vector<SurfaceTriangle> triangles);
  ~TriangleBvh();
  TriangleBvh(const TriangleBvh &) = delete;
  TriangleBvh &operator=(const TriangleBvh &) = delete;

  // False when Embree could not make its device or the scene; every query then answers as
  // for no triangles.
  bool valid() const;
  const std::vector<SurfaceTriangle> &triangles() const { return triangles_; }

  // The distance from p (finite) to the nearest triangle; HUGE_VAL without triangles.
  double nearestDistance(const Vec3 &p) const;
  // Every crossing of the ray from origin (finite) along direction (a unit vector) at a
  // positive distance.
  RayCrossings crossings(const Vec3 &origin, const Vec3 &direction) const;
  // The ray meets some triangle (rayMeets).
  bool hitsAny(const Vec3 &origin, const Vec3 &direction) const;
  struct Impl;

 private:
  std::vector<SurfaceTriangle> triangles_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace app
