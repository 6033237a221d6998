// Triangle predicates of the host's checks, in double precision on frame coordinates
// (surface.h): the distance from a point, whether two triangles cross, and whether a ray
// crosses one, with the side it crosses from.
//
// The crossing tests count a crossing only where it is proper, never a touch: two triangles
// that share a corner or a side, or meet only at a corner or along a side, do not cross, since
// every orientation they would need is exactly zero there.
#pragma once

#include <array>

#include "surface.h"

namespace app {

using TriangleCorners = std::array<Vec3, 3>;

// The distance from p to the triangle (which must have area), by the triangle's Voronoi
// regions.
double distanceToTriangle(const Vec3 &p, const TriangleCorners &t);

// An edge of either triangle passes through the inside of the other: the two cut each other
// along a segment.
bool trianglesCross(const TriangleCorners &a, const TriangleCorners &b);

// The segment pq passes through the inside of the triangle: its ends lie strictly on either
// side of the triangle's plane and its line strictly inside all three sides. Never true when
// p or q is a corner of the triangle (every orientation with that corner is exactly zero).
bool segmentPierces(const Vec3 &p, const Vec3 &q, const TriangleCorners &t);

// Whether the ray from origin along direction crosses the triangle at a positive distance:
// +1 through its back (the direction runs along the triangle's normal, right-handed to its
// corner order: the ray leaves an outward-wound closed surface there), -1 through its front,
// 0 for a miss. A ray through a side shared by two triangles that run it opposite ways crosses
// exactly one of them.
int rayCrossing(const Vec3 &origin, const Vec3 &direction, const TriangleCorners &t);

// Whether the ray from origin along direction meets the triangle at a distance of 0 or more,
// a touch of a side or a corner included (within a rounding margin): for asking whether a ray
// meets a surface at all, where a ray through a corner shared by several triangles, which
// rayCrossing may count for none of them, must meet one.
bool rayMeets(const Vec3 &origin, const Vec3 &direction, const TriangleCorners &t);

}  // namespace app
