// Polygon shape matching ("Stick"): every skin polygon proposes, for each corner, where the
// corner would be if the polygon's scanned shape were laid rigidly onto its current place
// (same centre and plane, turned by the mean rotation of its corners); every point moves
// to the weighted mean of the proposals of its polygons.
//
// Based on shape matching of rigid clusters, one cluster per polygon. All polygons of an
// iteration read the same positions; points move only at its end, so the order of the
// polygon list never changes a result.
#include "dynamics.h"
#include "geometry/geometry.h"
#include "hostapi/crt.h"
#include "shell/tautskin.h"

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

static void unit2(double v[2]) {
  normalize2D(v);
}

// The in-plane rest coordinates of corner i, and its planarDist.
static void restCoordinates(const PolyData *poly, const ShapeFrame *rest, int32_t i, double d[3],
                            double ab[2]) {
  PointData *corner = poly->corners[i];
  sub3(corner->origPos, rest->center, d);
  ab[0] = dot3(rest->axis1, d);
  ab[1] = dot3(rest->axis2, d);
  double length = sqrt(ab[0] * ab[0] + ab[1] * ab[1]);
  if (length < kZeroLength) length = 0.0;
  corner->planarDist = length + kPlanarDistFloor;
}

// Mean turn of the corners about the centre, from rest to now; corner 0 counts with 0.
static double meanRotation(const PolyData *poly, const ShapeFrame *rest, const ShapeFrame *cur) {
  double angleSum = 0.0;
  for (int32_t i = 1; i < poly->numCorners; i++) {
    double d[3], r[2], e[3], st[2];
    restCoordinates(poly, rest, i, d, r);
    unit2(r);
    sub3(poly->corners[i]->pos, cur->center, e);
    st[0] = dot3(cur->axis1, e);
    st[1] = dot3(cur->axis2, e);
    unit2(st);
    double w = r[0] * st[0] + r[1] * st[1];
    if (w < -1.0) w = -1.0;
    if (w > 1.0) w = 1.0;
    double angle = moduleAcos(w);
    if (st[0] * r[1] - st[1] * r[0] < 0.0) angle = -angle;
    angleSum += angle;
  }
  return angleSum / (double)poly->numCorners;
}

static void addProposals(PolyData *poly, const ShapeFrame *rest, const ShapeFrame *cur,
                         double phi) {
  double c = moduleCos(phi), s = moduleSin(phi);
  for (int32_t i = 0; i < poly->numCorners; i++) {
    PointData *corner = poly->corners[i];
    double d[3];
    sub3(corner->origPos, rest->center, d);
    double x = dot3(rest->axis1, d), y = dot3(rest->axis2, d), z = dot3(rest->backNormal, d);
    double xr = x * c + y * s;
    double yr = y * c - x * s;
    double g = 1.0 / corner->planarDist;
    for (int k = 0; k < 3; k++) {
      double target =
          cur->center[k] + xr * cur->axis1[k] + yr * cur->axis2[k] + z * cur->backNormal[k];
      corner->targetSum[k] += (target - corner->pos[k]) * g;
    }
    corner->targetWeight += g;
  }
}

static void matchPolygon(PolyData *poly) {
  const double *o[4], *p[4];
  cornersOf(poly, 1, o);
  cornersOf(poly, 0, p);
  centerOf(p, poly->numCorners, poly->curCenter);
  backNormalOf(p, poly->numCorners, poly->curBackNormal);

  ShapeFrame rest, cur;
  copy3(poly->origCenter, rest.center);
  copy3(poly->origBackNormal, rest.backNormal);
  setAxes(&rest, o[0]);
  copy3(poly->curCenter, cur.center);
  copy3(poly->curBackNormal, cur.backNormal);
  setAxes(&cur, p[0]);

  double d[3], ab[2];
  restCoordinates(poly, &rest, 0, d, ab);
  double phi = meanRotation(poly, &rest, &cur);
  addProposals(poly, &rest, &cur, phi);
}

void relaxByPolygonShapes(InstData *inst, double factor) {
  MeshData *skin = &inst->fgMesh;
  setRestFrames(skin);
  for (int iteration = 0; iteration < kShapeMatchIterations; iteration++) {
    for (PointData *point = skin->pointList; point; point = point->next) {
      point->targetSum[0] = point->targetSum[1] = point->targetSum[2] = 0.0;
      point->targetWeight = 0.0;
    }
    for (PolyData *poly = skin->polyList; poly; poly = poly->next) matchPolygon(poly);
    for (PointData *point = skin->pointList; point; point = point->next) {
      if (point->targetWeight == 0.0) continue;
      double scale = factor / point->targetWeight;
      for (int k = 0; k < 3; k++) point->pos[k] = point->pos[k] + point->targetSum[k] * scale;
    }
  }
}
