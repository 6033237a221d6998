// The polygon test of every cast: whether the ray's line passes inside a triangle or quad
// whose corners are given in the ray's frame, and at what distance along the ray.
//
// The outline's crossings with the line b = 0 are sorted by a, and the line passes inside
// when an odd number of them lie at a < 0. Everywhere a value of exactly 0 counts as
// positive, so a ray through a side or a corner shared by polygons of one surface hits
// exactly one. The grid walks and the cast index call this one test, so a polygon answers
// the same bits whichever structure led a cast to it.
#include "cast_index.h"
#include "collision.h"

// Rounding can carry an interpolated value past the nearer end of its side: a side from
// a = -0.2 to a = -7e-18 can cross at a = 0. The crossing must keep the sign its ends give
// it, or a polygon that the quadrant test rejects by its corners would have claimed the
// ray, and a ray through a shared corner would hit none of the polygons around it.
static double clampBetween(double value, double end0, double end1) {
  double lo = end0 < end1 ? end0 : end1, hi = end0 < end1 ? end1 : end0;
  return value < lo ? lo : value > hi ? hi : value;
}

// 0 when the outline lies wholly on one side of the line a = 0 or of the line b = 0 and so
// cannot surround the ray.
static int surroundsLine(const double *const local[4], int32_t n) {
  int quadrants = 0;
  for (int32_t i = 0; i < n; i++) {
    quadrants |= local[i][0] < 0.0 ? 1 : 2;
    quadrants |= local[i][1] < 0.0 ? 4 : 8;
  }
  return quadrants == 15;
}

// A crossing of every side whose ends lie on opposite sides of b = 0 (0 counting as
// positive); at most one per side. Each side is interpolated from its end below the line,
// so two polygons that share the side compute the same crossing to the last bit and agree
// on which of them the ray passes inside.
static int32_t collectCrossings(const double *const local[4], int32_t n, XCross *list) {
  int32_t count = 0;
  for (int32_t i = 0; i < n; i++) {
    const double *p = local[(i + n - 1) % n];
    const double *q = local[i];
    if ((p[1] < 0.0) == (q[1] < 0.0)) continue;
    if (q[1] < 0.0) {
      const double *swap = p;
      p = q;
      q = swap;
    }
    double t = (0.0 - p[1]) / (q[1] - p[1]);
    list[count].a = clampBetween(p[0] + (q[0] - p[0]) * t, p[0], q[0]);
    list[count].w = clampBetween(p[2] + (q[2] - p[2]) * t, p[2], q[2]);
    count++;
  }
  return count;
}

int testCornersInRayFrame(const double *const local[4], int32_t n, double *hitDist) {
  if (!surroundsLine(local, n)) return 0;
  XCross list[kCastCrossListSize];
  int32_t count = collectCrossings(local, n, list);
  if (count == 0 || count % 2 != 0) return 0;
  if (count == 2) {
    if (list[0].a > list[1].a) {
      XCross swap = list[0];
      list[0] = list[1];
      list[1] = swap;
    }
  } else {
    sortXCrossList(list, 0, count - 1);
  }
  int32_t k = 0;
  while (k < count && list[k].a < 0.0) k++;
  if (k % 2 == 0) return 0;
  const XCross *lo = &list[k - 1], *hi = &list[k];
  *hitDist = lo->w + (hi->w - lo->w) * (0.0 - lo->a) / (hi->a - lo->a);
  return 1;
}
