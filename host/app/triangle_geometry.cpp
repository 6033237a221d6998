// Triangle predicates of the host's checks: point distance, triangle crossing, ray crossing.
#include "triangle_geometry.h"

#include <algorithm>
#include <cmath>

namespace app {
namespace {

Vec3 along(const Vec3 &a, const Vec3 &d, double t) {
  return {a[0] + t * d[0], a[1] + t * d[1], a[2] + t * d[2]};
}

// Six times the signed volume of the tetrahedron abcd: positive when d lies behind the
// right-handed normal of abc. Exactly zero when d is one of a, b, c (a zero row or column).
double orientation(const Vec3 &a, const Vec3 &b, const Vec3 &c, const Vec3 &d) {
  return dot(sub(a, d), cross(sub(b, d), sub(c, d)));
}

bool oppositeSigns(double a, double b) {
  return (a > 0 && b < 0) || (a < 0 && b > 0);
}

// The segment pq passes through the inside of triangle abc: its ends lie strictly on either
// side of the plane and the line passes strictly inside all three sides.
bool segmentPiercesTriangle(const Vec3 &p, const Vec3 &q, const TriangleCorners &t) {
  if (!oppositeSigns(orientation(t[0], t[1], t[2], p), orientation(t[0], t[1], t[2], q)))
    return false;
  double s0 = orientation(p, q, t[0], t[1]);
  double s1 = orientation(p, q, t[1], t[2]);
  double s2 = orientation(p, q, t[2], t[0]);
  return (s0 > 0 && s1 > 0 && s2 > 0) || (s0 < 0 && s1 < 0 && s2 < 0);
}

bool anyEdgePierces(const TriangleCorners &edges, const TriangleCorners &t) {
  for (int i = 0; i < 3; ++i)
    if (segmentPiercesTriangle(edges[size_t(i)], edges[size_t((i + 1) % 3)], t)) return true;
  return false;
}

// A side's value of zero (the ray passes through the side's line) is counted on the side the
// side's direction picks, so that two triangles running a shared side opposite ways split it.
int sideSign(double value, const Vec3 &from, const Vec3 &to) {
  if (value > 0) return 1;
  if (value < 0) return -1;
  return from < to ? 1 : -1;
}

// The margin of rayMeets, relative to the size of the products it compares.
constexpr double kTouchMargin = 1e-12;

double length(const Vec3 &a) {
  return std::sqrt(dot(a, a));
}

}  // namespace

double distanceToTriangle(const Vec3 &p, const TriangleCorners &t) {
  const Vec3 &a = t[0], &b = t[1], &c = t[2];
  Vec3 ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
  Vec3 closest;
  double d1 = dot(ab, ap), d2 = dot(ac, ap);
  Vec3 bp = sub(p, b);
  double d3 = dot(ab, bp), d4 = dot(ac, bp);
  Vec3 cp = sub(p, c);
  double d5 = dot(ab, cp), d6 = dot(ac, cp);
  double vc = d1 * d4 - d3 * d2, vb = d5 * d2 - d1 * d6, va = d3 * d6 - d5 * d4;
  if (d1 <= 0 && d2 <= 0)
    closest = a;
  else if (d3 >= 0 && d4 <= d3)
    closest = b;
  else if (vc <= 0 && d1 >= 0 && d3 <= 0)
    closest = along(a, ab, d1 / (d1 - d3));
  else if (d6 >= 0 && d5 <= d6)
    closest = c;
  else if (vb <= 0 && d2 >= 0 && d6 <= 0)
    closest = along(a, ac, d2 / (d2 - d6));
  else if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0)
    closest = along(b, sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6)));
  else
    closest = along(along(a, ab, vb / (va + vb + vc)), ac, vc / (va + vb + vc));
  Vec3 d = sub(p, closest);
  return std::sqrt(dot(d, d));
}

bool segmentPierces(const Vec3 &p, const Vec3 &q, const TriangleCorners &t) {
  return segmentPiercesTriangle(p, q, t);
}

bool trianglesCross(const TriangleCorners &a, const TriangleCorners &b) {
  return anyEdgePierces(a, b) || anyEdgePierces(b, a);
}

int rayCrossing(const Vec3 &origin, const Vec3 &direction, const TriangleCorners &t) {
  Vec3 a = sub(t[0], origin), b = sub(t[1], origin), c = sub(t[2], origin);
  double sab = dot(direction, cross(a, b));
  double sbc = dot(direction, cross(b, c));
  double sca = dot(direction, cross(c, a));
  // A ray in the triangle's plane passes it by.
  if (sab == 0 && sbc == 0 && sca == 0) return 0;
  int side = sideSign(sab, t[0], t[1]);
  if (sideSign(sbc, t[1], t[2]) != side || sideSign(sca, t[2], t[0]) != side) return 0;
  // The three values sum to direction . normal, so `side` is its sign; the crossing lies
  // ahead when the origin is behind the plane as seen along the ray.
  double ahead = dot(a, cross(sub(t[1], t[0]), sub(t[2], t[0])));
  return (ahead > 0 && side > 0) || (ahead < 0 && side < 0) ? side : 0;
}

}  // namespace app

namespace app {

bool rayMeets(const Vec3 &origin, const Vec3 &direction, const TriangleCorners &t) {
  Vec3 corner[3] = {sub(t[0], origin), sub(t[1], origin), sub(t[2], origin)};
  bool alongNormal = true, againstNormal = true;
  double farthest = 0;
  for (int i = 0; i < 3; ++i) {
    const Vec3 &from = corner[i], &to = corner[(i + 1) % 3];
    double value = dot(direction, cross(from, to));
    double margin = kTouchMargin * length(from) * length(to);
    alongNormal = alongNormal && value >= -margin;
    againstNormal = againstNormal && value <= margin;
    farthest = std::max(farthest, length(from));
  }
  if (!alongNormal && !againstNormal) return false;
  Vec3 normal = cross(sub(t[1], t[0]), sub(t[2], t[0]));
  double facing = dot(direction, normal);
  // A ray in the triangle's plane (or nearly) passes it by.
  if (std::fabs(facing) <= kTouchMargin * length(normal)) return false;
  return dot(corner[0], normal) / facing >= -kTouchMargin * farthest;
}

}  // namespace app
