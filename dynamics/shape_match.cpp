// Polygon shape matching ("Stick"): every skin polygon proposes, for each corner, where the
// corner would be if the polygon's scanned shape were laid rigidly onto its current place
// (same centre and plane, turned by the mean rotation of its corners); every point moves
// to the weighted mean of the proposals of its polygons.
//
// Based on shape matching of rigid clusters, one cluster per polygon. All polygons of an
// iteration read the same positions and points move only at its end, so the point list's
// order never changes a result. A point's proposals are summed in polygon-list order, so
// the last bits of a result follow that order (the host's, the same on every run).
#include "dynamics.h"
#include "geometry/geometry.h"
#include "runtime/crt.h"
#include "shell/instance.h"

// Keeps the weight 1 / planarDist finite for a corner that lies on its polygon's centre.
static const double kPlanarDistFloor = 2e-6;

// A polygon's frame at one set of corner positions: centre, back normal, in-plane axes.
struct ShapeFrame {
  double center[3];
  double backNormal[3];
  double axis1[3];
  double axis2[3];
};

static void centerOf(const double *const q[4], int32_t n, double center[3]) {
  for (int k = 0; k < 3; k++) {
    double sum = 0.0;
    for (int32_t i = 0; i < n; i++) sum += q[i][k];
    center[k] = n == 3 ? sum / 3.0 : sum * 0.25;
  }
}

static void backNormalOf(const double *const q[4], int32_t n, double backNormal[3]) {
  computePolygonNormal(q, n, backNormal);
  for (int k = 0; k < 3; k++) backNormal[k] = -backNormal[k];
}

// Axes anchored on corner 0: its offset from the centre lies on the positive second axis.
static void setAxes(ShapeFrame *frame, const double corner0[3]) {
  double offset[3], a1[3];
  sub3(corner0, frame->center, offset);
  cross3(frame->backNormal, offset, a1);
  normalize3D(a1);
  copy3(a1, frame->axis1);
  cross3(frame->axis1, frame->backNormal, frame->axis2);
}

static void cornersOf(const PolyData *poly, int useRest, const double *q[4]) {
  for (int32_t i = 0; i < poly->numCorners; i++)
    q[i] = useRest ? poly->corners[i]->origPos : poly->corners[i]->pos;
}

static void setRestFrames(MeshData *skin) {
  for (PolyData *poly = skin->polyList; poly; poly = poly->next) {
    const double *o[4];
    cornersOf(poly, 1, o);
    centerOf(o, poly->numCorners, poly->origCenter);
    backNormalOf(o, poly->numCorners, poly->origBackNormal);
  }
}

// A corner in its polygon's rest frame. It depends only on the scanned positions, so one
// pass computes it for every iteration of the kernel.
struct RestCorner {
  double x, y, z;     // along axis1, axis2 and the back normal
  double unit[2];     // (x, y) made unit, to measure the corner's turn
  double planarDist;  // in-plane distance from the centre, with its floor
  double weight;      // 1 / planarDist
};

static void computeRestCorners(const PolyData *poly, RestCorner corners[4]) {
  ShapeFrame rest;
  copy3(poly->origCenter, rest.center);
  copy3(poly->origBackNormal, rest.backNormal);
  setAxes(&rest, poly->corners[0]->origPos);
  for (int32_t i = 0; i < poly->numCorners; i++) {
    RestCorner *c = &corners[i];
    double d[3];
    sub3(poly->corners[i]->origPos, rest.center, d);
    c->x = dot3(rest.axis1, d);
    c->y = dot3(rest.axis2, d);
    c->z = dot3(rest.backNormal, d);
    double length = sqrt(c->x * c->x + c->y * c->y);
    if (length < kZeroLength) length = 0.0;
    c->planarDist = length + kPlanarDistFloor;
    c->weight = 1.0 / c->planarDist;
    c->unit[0] = c->x;
    c->unit[1] = c->y;
    normalize2D(c->unit);
  }
}

// Mean turn of the corners about the centre, from rest to now; corner 0 counts with 0.
static double meanRotation(const PolyData *poly, const RestCorner *rest, const ShapeFrame *cur) {
  double angleSum = 0.0;
  for (int32_t i = 1; i < poly->numCorners; i++) {
    const double *r = rest[i].unit;
    double e[3], st[2];
    sub3(poly->corners[i]->pos, cur->center, e);
    st[0] = dot3(cur->axis1, e);
    st[1] = dot3(cur->axis2, e);
    normalize2D(st);
    double w = r[0] * st[0] + r[1] * st[1];
    if (w < -1.0) w = -1.0;
    if (w > 1.0) w = 1.0;
    double angle = moduleAcos(w);
    if (st[0] * r[1] - st[1] * r[0] < 0.0) angle = -angle;
    angleSum += angle;
  }
  return angleSum / (double)poly->numCorners;
}

static void addProposals(PolyData *poly, const RestCorner *rest, const ShapeFrame *cur,
                         double phi) {
  double c = moduleCos(phi), s = moduleSin(phi);
  for (int32_t i = 0; i < poly->numCorners; i++) {
    PointData *corner = poly->corners[i];
    double x = rest[i].x, y = rest[i].y, z = rest[i].z;
    double xr = x * c + y * s;
    double yr = y * c - x * s;
    double g = rest[i].weight;
    for (int k = 0; k < 3; k++) {
      double target =
          cur->center[k] + xr * cur->axis1[k] + yr * cur->axis2[k] + z * cur->backNormal[k];
      corner->targetSum[k] += (target - corner->pos[k]) * g;
    }
    corner->targetWeight += g;
  }
}

static void matchPolygon(PolyData *poly, const RestCorner *rest) {
  const double *p[4];
  cornersOf(poly, 0, p);
  centerOf(p, poly->numCorners, poly->curCenter);
  backNormalOf(p, poly->numCorners, poly->curBackNormal);

  ShapeFrame cur;
  copy3(poly->curCenter, cur.center);
  copy3(poly->curBackNormal, cur.backNormal);
  setAxes(&cur, p[0]);

  for (int32_t i = 0; i < poly->numCorners; i++) poly->corners[i]->planarDist = rest[i].planarDist;
  double phi = meanRotation(poly, rest, &cur);
  addProposals(poly, rest, &cur, phi);
}

// The rest corners of every polygon in list order, four slots each, in the skin's kernel
// scratch; null when that cannot be allocated, and then each iteration computes them again.
static RestCorner *computeAllRestCorners(MeshData *skin) {
  if (skin->numPolys <= 0) return NULL;
  size_t bytes = (size_t)skin->numPolys * 4 * sizeof(RestCorner);
  RestCorner *all = (RestCorner *)meshKernelScratch(skin, bytes);
  if (!all) return NULL;
  int32_t index = 0;
  for (const PolyData *poly = skin->polyList; poly && index < skin->numPolys; poly = poly->next)
    computeRestCorners(poly, all + (size_t)4 * index++);
  // A list longer or shorter than its count takes the slow path.
  return index == skin->numPolys ? all : NULL;
}

void relaxByPolygonShapes(InstData *inst, double factor) {
  MeshData *skin = &inst->fgMesh;
  setRestFrames(skin);
  RestCorner *allRest = computeAllRestCorners(skin);
  for (int iteration = 0; iteration < kShapeMatchIterations; iteration++) {
    for (PointData *point = skin->pointList; point; point = point->next) {
      point->targetSum[0] = point->targetSum[1] = point->targetSum[2] = 0.0;
      point->targetWeight = 0.0;
    }
    size_t index = 0;
    for (PolyData *poly = skin->polyList; poly; poly = poly->next, index++) {
      RestCorner rest[4];
      if (!allRest) computeRestCorners(poly, rest);
      matchPolygon(poly, allRest ? allRest + 4 * index : rest);
    }
    for (PointData *point = skin->pointList; point; point = point->next) {
      if (point->targetWeight == 0.0) continue;
      double scale = factor / point->targetWeight;
      for (int k = 0; k < 3; k++) point->pos[k] = point->pos[k] + point->targetSum[k] * scale;
    }
  }
}
