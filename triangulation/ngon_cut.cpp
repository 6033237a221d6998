// The n-gon cut: a host polygon of five or more points enters the scan mesh as the
// triangles and quads of its ear-clipped, flipped and merged cut in its own plane.
//
// A polygon adds nothing when its positions are not finite, when memory runs out (which
// sets inst->memoryShort), or when the cut finds no ear; the scan goes on with the next
// polygon either way.
#include "geometry/geometry.h"
#include "runtime/crt.h"
#include "mesh/mesh.h"
#include "shell/tautskin.h"
#include "triangulation.h"

// A corner whose cross product is shorter than this share of its two sides' product is
// straight up to rounding: a normal taken there would be noise across the plane, and the
// polygon would project onto a line.
static const double kStraightCornerShare = 1e-6;

// Positions of the polygon's points from the host, in polygon order; null when memory runs
// out or a coordinate is not finite.
static double *fetchPositions(InstData *inst, const EDPolygonInfo *polygon) {
  const MeshEditOp *op = inst->editOp;
  int32_t n = polygon->numPnts;
  double *positions = (double *)moduleAlloc((size_t)n * 3 * sizeof(double));
  if (!positions) {
    inst->memoryShort = 1;
    return NULL;
  }
  for (int32_t k = 0; k < 3 * n; k++) positions[k] = 0.0;
  for (int32_t k = 0; k < n; k++) op->pointPos(op->state, polygon->points[k], positions + 3 * k);
  for (int32_t k = 0; k < 3 * n; k++)
    if (!isFiniteValue(positions[k])) {
      moduleFree(positions);
      return NULL;
    }
  return positions;
}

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

// The workspace looks at the polygon from behind: its normal is the reverse of the plane's.
static void setWorkspaceFrame(TCDTriangulationData *work, const double *positions,
                              const double planeNormal[3]) {
  for (int k = 0; k < 3; k++) work->normal[k] = -planeNormal[k];
  getLocalAxis(work->normal, work->axisU, work->axisV);
  copy3(positions, work->origin);
}

// The straight-corner tolerance is absolute: on a small dense polygon (a circle of 64 points
// below a radius of 0.1 mm) every corner falls below it and no ear is found. Such a polygon
// is cut again from the start with the tolerance scaled to its size; a polygon that the
// first cut handles keeps its pieces.
static int32_t cutSmallPolygonAgain(TCDTriangulationData *work, const EDPolygonInfo *polygon,
                                    const double *positions, int32_t n) {
  // The rebuilt cycle (the same frame, no growth of the pools) is the first one again.
  createTCDTriangulationData(work, polygon->points, positions, n);
  double scale = getSmallPolygonTurnScale(work);
  return scale < 1.0 && tcTriangulationAtScale(work, scale);
}

// Every piece that was not absorbed into a quad, with the host polygon's identifier.
static void addPiecesToMesh(InstData *inst, const EDPolygonInfo *polygon) {
  for (const Trigon *trigon = inst->triangulation.trigonList; trigon; trigon = trigon->next) {
    if (trigon->absorbed) continue;
    LWPntID ids[4];
    for (int32_t k = 0; k < trigon->numCorners; k++) ids[k] = trigon->corners[k]->id;
    if (trigon->numCorners == 3)
      add1PolygonToList(inst, polygon, ids, 3);
    else
      tryToAdd1QuadPolygonToList(inst, polygon, ids);
  }
}

void cutNgonIntoMesh(InstData *inst, const EDPolygonInfo *polygon) {
  TS_ASSERT(inst != NULL && inst->editOp != NULL && polygon != NULL);
  TS_ASSERT(polygon->numPnts >= 5 && polygon->points != NULL);
  int32_t n = polygon->numPnts;
  TCDTriangulationData *work = &inst->triangulation;

  // positions from the host
  double *positions = fetchPositions(inst, polygon);
  if (!positions) return;

  // plane normal and the workspace frame
  double planeNormal[3];
  getPlaneNormal(positions, n, planeNormal);
  setWorkspaceFrame(work, positions, planeNormal);

  // cut, improve, hand the pieces over
  if (!createTCDTriangulationData(work, polygon->points, positions, n)) {
    inst->memoryShort = 1;
  } else if (tcTriangulation(work) || cutSmallPolygonAgain(work, polygon, positions, n)) {
    spinTDCTTrigons(work);
    unTripleTDCTTrigons(work);
    addPiecesToMesh(inst, polygon);
  }
  moduleFree(positions);
}
