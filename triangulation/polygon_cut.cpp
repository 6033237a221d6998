// The whole cut of one polygon in its own plane: the frame it is seen in, ear clipping (once
// more at a tolerance scaled to a small polygon), diagonal flips and quads.
#include "geometry/geometry.h"
#include "runtime/crt.h"
#include "triangulation.h"

// A corner whose cross product is shorter than this share of its two sides' product is
// straight up to rounding: a normal taken there would be noise across the plane, and the
// polygon would project onto a line.
static const double kStraightCornerShare = 1e-6;

// Unit (A - P) x (B - P) at corner p, with A and B its neighbours. Answers 1, with a zero
// normal, for a corner with no usable normal: a cross product below the zero length or
// short against the sides.
static int getCornerNormal(const double *positions, int32_t n, int32_t p, double normal[3]) {
  const double *point = positions + 3 * p;
  double a[3], b[3], c[3];
  sub3(positions + 3 * ((p + 1) % n), point, a);
  sub3(positions + 3 * ((p + n - 1) % n), point, b);
  cross3(a, b, c);
  if (sqrt(dot3(c, c)) < kStraightCornerShare * sqrt(dot3(a, a)) * sqrt(dot3(b, b))) {
    normal[0] = normal[1] = normal[2] = 0.0;
    return 1;
  }
  return norm3D(a, b, normal);
}

// The plane normal at the first corner, else at the start vertex, else (0, 0, -1).
static void getPlaneNormal(const double *positions, int32_t n, double normal[3]) {
  if (!getCornerNormal(positions, n, 0, normal)) return;
  int32_t s = searchFineZeroIndexOfPoly(positions, n);
  if (!getCornerNormal(positions, n, s, normal)) return;
  normal[0] = 0.0;
  normal[1] = 0.0;
  normal[2] = -1.0;
}

void setPolygonFrame(TCDTriangulationData *work, const double *positions, int32_t n) {
  TS_ASSERT(work != NULL && positions != NULL && n >= 3);
  double planeNormal[3];
  getPlaneNormal(positions, n, planeNormal);
  // The workspace looks at the polygon from behind: its normal is the reverse of the plane's.
  for (int k = 0; k < 3; k++) work->normal[k] = -planeNormal[k];
  getLocalAxis(work->normal, work->axisU, work->axisV);
  copy3(positions, work->origin);
}

// The straight-corner tolerance is absolute: on a small dense polygon (a circle of 64 points
// below a radius of 0.1 mm) every corner falls below it and no ear is found. Such a polygon
// is cut again from the start with the tolerance scaled to its size; a polygon that the
// first cut handles keeps its pieces.
static int32_t cutSmallPolygonAgain(TCDTriangulationData *work, const double *positions,
                                    int32_t n) {
  // The rebuilt cycle (the same frame, no growth of the pools) is the first one again.
  createTCDTriangulationData(work, positions, n);
  double scale = getSmallPolygonTurnScale(work);
  return scale < 1.0 && tcTriangulationAtScale(work, scale);
}

PolygonCutResult cutPolygonIntoPieces(TCDTriangulationData *work, const double *positions,
                                      int32_t n) {
  TS_ASSERT(work != NULL && positions != NULL && n >= 3);
  setPolygonFrame(work, positions, n);
  if (!createTCDTriangulationData(work, positions, n)) return kPolygonCutNoMemory;
  if (!tcTriangulation(work) && !cutSmallPolygonAgain(work, positions, n)) return kPolygonCutNoEar;
  spinTDCTTrigons(work);
  unTripleTDCTTrigons(work);
  return kPolygonCutDone;
}
