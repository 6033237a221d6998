// Start vertex search: the convex corner of a polygon whose sides meet most nearly at a
// right angle, where the n-gon cut can take a usable plane normal.
//
// Every search keeps the first corner with the smallest value: a later corner replaces the
// best one only when its value is strictly smaller. A corner with a side shorter than
// kZeroLength is never a candidate.
#include "geometry/geometry.h"
#include "runtime/crt.h"
#include "triangulation.h"

// Above every absolute cosine, so the first qualifying corner always replaces it.
static const double kNoCosine = 2.0;

static const double *pointAt(const double *positions, int32_t n, int32_t k) {
  return positions + 3 * ((k % n + n) % n);
}

static double clampCosine(double c) {
  if (c > 1.0) return 1.0;
  if (c < -1.0) return -1.0;
  return c;
}

// The corner whose sides are closest to perpendicular in space, or 0.
static int32_t findSquarestCorner(const double *positions, int32_t n) {
  int32_t best = 0;
  double bestValue = kNoCosine;
  for (int32_t k = 0; k < n; k++) {
    double dIn[3], dOut[3];
    double lengthIn = vect3D(pointAt(positions, n, k - 1), pointAt(positions, n, k), dIn);
    double lengthOut = vect3D(pointAt(positions, n, k), pointAt(positions, n, k + 1), dOut);
    if (!(lengthIn > 0.0) || !(lengthOut > 0.0)) continue;
    double value = fabs(dot3(dIn, dOut));
    if (value < bestValue) {
      bestValue = value;
      best = k;
    }
  }
  return best;
}

// Directions of the 2D sides entering and leaving corner k; answers 1 when both exist.
static int getCornerSides(const double *points2D, int32_t n, int32_t k, double tIn[2],
                          double tOut[2]) {
  const double *prev = points2D + 2 * ((k + n - 1) % n);
  const double *cur = points2D + 2 * k;
  const double *next = points2D + 2 * ((k + 1) % n);
  double lengthIn = vect2D(prev, cur, tIn);
  double lengthOut = vect2D(cur, next, tOut);
  return lengthIn > 0.0 && lengthOut > 0.0;
}

static double cross2(const double a[2], const double b[2]) {
  return a[0] * b[1] - a[1] * b[0];
}

static double dot2(const double a[2], const double b[2]) {
  return a[0] * b[0] + a[1] * b[1];
}

// Signed turning angle summed over the corners: positive for a counter-clockwise polygon.
static double sumTurningAngles(const double *points2D, int32_t n) {
  double sum = 0.0;
  for (int32_t k = 0; k < n; k++) {
    double tIn[2], tOut[2];
    if (!getCornerSides(points2D, n, k, tIn, tOut)) continue;
    double angle = moduleAcos(clampCosine(dot2(tIn, tOut)));
    if (cross2(tIn, tOut) > 0.0)
      sum += angle;
    else
      sum -= angle;
  }
  return sum;
}

// Among the right turns of a clockwise polygon (its convex corners), the squarest, or 0.
static int32_t findSquarestRightTurn(const double *points2D, int32_t n) {
  int32_t best = 0;
  double bestValue = kNoCosine;
  for (int32_t k = 0; k < n; k++) {
    double tIn[2], tOut[2];
    if (!getCornerSides(points2D, n, k, tIn, tOut)) continue;
    if (!(cross2(tIn, tOut) < 0.0)) continue;
    double value = fabs(dot2(tIn, tOut));
    if (value < bestValue) {
      bestValue = value;
      best = k;
    }
  }
  return best;
}

int32_t searchFineZeroIndexOfPoly(const double *positions, int32_t n) {
  TS_ASSERT(positions != NULL && n >= 1);

  int32_t s = findSquarestCorner(positions, n);

  // Frame at s: first axis along the outgoing side, turning left at s by construction.
  double a[3], b[3], normal[3];
  vect3D(pointAt(positions, n, s), pointAt(positions, n, s + 1), a);
  vect3D(pointAt(positions, n, s), pointAt(positions, n, s - 1), b);
  if (norm3D(a, b, normal)) return 0;
  double w[3];
  cross3(normal, a, w);

  double *points2D = (double *)moduleAlloc((size_t)n * 2 * sizeof(double));
  if (!points2D) return 0;
  // No origin is subtracted: only directions of the projected sides are used.
  for (int32_t k = 0; k < n; k++) {
    points2D[2 * k] = dot3(a, positions + 3 * k);
    points2D[2 * k + 1] = dot3(w, positions + 3 * k);
  }

  // s turns left; when the polygon runs counter-clockwise that makes s convex.
  int32_t result = s;
  if (!(sumTurningAngles(points2D, n) > 0.0)) result = findSquarestRightTurn(points2D, n);
  moduleFree(points2D);
  return result;
}
