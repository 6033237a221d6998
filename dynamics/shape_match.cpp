// Polygon shape matching ("Stick"): every skin polygon proposes, for each corner, where the
// corner would be if the polygon's scanned shape were laid rigidly onto its current place
// (same centre and plane, turned by the mean rotation of its corners); every point moves
// to the weighted mean of the proposals of its polygons.
//
// Based on shape matching of rigid clusters, one cluster per polygon. All polygons of an
// iteration read the same positions and points move only at its end, so the point list's
// order never changes a result. A point's proposals are summed in polygon-list order, so
// the last bits of a result follow that order (the host's, the same on every run).
//
// Groups of consecutive polygons go through the lane code side by side (kernel_lanes.h) for
// the frames and the proposals, each lane with the one-polygon code's operations in its
// order; the trigonometry stays the module's own scalar functions, and the proposals are
// added to the corners afterwards in polygon-list order, so the sums are the one-polygon
// code's. Without the rest table, or when the one-by-one path is forced, every polygon takes
// the one-polygon code.
#include "dynamics.h"
#include "geometry/geometry.h"
#include "kernel_lanes.h"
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

// A polygon and its corners, copied once a call, so that the grouped iterations read one
// compact array in list order instead of following the polygon list.
struct ShapePolyRef {
  PolyData *poly;
  PointData *corners[4];
  int32_t numCorners;
};

// The rest corners of every polygon in list order, four slots each, followed by the
// polygons' ShapePolyRef records (in *refs), in the skin's kernel scratch; null when that
// cannot be allocated, and then each iteration computes them again.
static RestCorner *computeAllRestCorners(MeshData *skin, ShapePolyRef **refs) {
  *refs = NULL;
  if (skin->numPolys <= 0) return NULL;
  size_t count = (size_t)skin->numPolys;
  size_t bytes = count * (4 * sizeof(RestCorner) + sizeof(ShapePolyRef));
  RestCorner *all = (RestCorner *)meshKernelScratch(skin, bytes);
  if (!all) return NULL;
  ShapePolyRef *ref = (ShapePolyRef *)(all + 4 * count);
  size_t index = 0;
  const PolyData *poly = skin->polyList;
  for (; poly && index < count; poly = poly->next, index++) {
    computeRestCorners(poly, all + 4 * index);
    ref[index].poly = (PolyData *)poly;
    ref[index].numCorners = poly->numCorners;
    for (int32_t i = 0; i < 4; i++)
      ref[index].corners[i] = poly->corners[i < poly->numCorners ? i : 0];
  }
  // A list longer or shorter than its count takes the slow path.
  if (index != count || poly != NULL) return NULL;
  *refs = ref;
  return all;
}

static void clearTarget(PointData *point) {
  point->targetSum[0] = point->targetSum[1] = point->targetSum[2] = 0.0;
  point->targetWeight = 0.0;
}

// What the grouped code keeps beside the lane group: each lane's polygon and rest corners.
struct ShapeGroupPolys {
  const ShapePolyRef *refs[kMaxLanes];
  const RestCorner *rests[kMaxLanes];
};

// Adds a polygon to the group: its corners' pos (a triangle's corner 3 repeats corner 0) and
// its rest corners (zero beyond its corners).
static void addToShapeGroup(ShapeLaneGroup *group, ShapeGroupPolys *polys, const ShapePolyRef *ref,
                            const RestCorner *rest) {
  int32_t lane = group->laneCount++;
  polys->refs[lane] = ref;
  polys->rests[lane] = rest;
  int32_t n = ref->numCorners;
  group->isQuad[lane] = n == 3 ? 0 : ~(uint64_t)0;
  for (int32_t i = 0; i < 4; i++) {
    const double *p = ref->corners[i]->pos;
    for (int k = 0; k < 3; k++) group->corner[i][k][lane] = p[k];
    const RestCorner *c = i < n ? &rest[i] : NULL;
    group->restX[i][lane] = c ? c->x : 0.0;
    group->restY[i][lane] = c ? c->y : 0.0;
    group->restZ[i][lane] = c ? c->z : 0.0;
    group->restUnitX[i][lane] = c ? c->unit[0] : 0.0;
    group->restUnitY[i][lane] = c ? c->unit[1] : 0.0;
    group->weight[i][lane] = c ? c->weight : 0.0;
  }
}

// Lanes beyond the group's polygons compute on zeros and are dropped.
static void clearShapeLane(ShapeLaneGroup *group, int32_t lane) {
  group->isQuad[lane] = 0;
  for (int32_t i = 0; i < 4; i++) {
    for (int k = 0; k < 3; k++) group->corner[i][k][lane] = 0.0;
    group->restX[i][lane] = group->restY[i][lane] = group->restZ[i][lane] = 0.0;
    group->restUnitX[i][lane] = group->restUnitY[i][lane] = group->weight[i][lane] = 0.0;
  }
  group->phiCos[lane] = group->phiSin[lane] = 0.0;
}

// The polygon's scratch as matchPolygon leaves it. Every iteration writes the same
// planarDist, and only the last iteration's curCenter and curBackNormal stay, so the grouped
// code writes them in the last iteration only and leaves the polygon records alone before.
static void writeShapeScratch(const ShapeLaneGroup *group, int32_t lane, const ShapePolyRef *ref,
                              const RestCorner *rest) {
  PolyData *poly = ref->poly;
  for (int k = 0; k < 3; k++) {
    poly->curCenter[k] = group->center[k][lane];
    poly->curBackNormal[k] = group->backNormal[k][lane];
  }
  for (int32_t i = 0; i < ref->numCorners; i++) ref->corners[i]->planarDist = rest[i].planarDist;
}

// meanRotation's sum of the turns from the cosines of the frame stage, and its cosine and sine.
static void turnShapeLane(ShapeLaneGroup *group, int32_t lane, int32_t n) {
  double angleSum = 0.0;
  for (int32_t i = 1; i < n; i++) {
    double angle = moduleAcos(group->turnCosine[i][lane]);
    if (group->turnsBack[i][lane]) angle = -angle;
    angleSum += angle;
  }
  double phi = angleSum / (double)n;
  group->phiCos[lane] = moduleCos(phi);
  group->phiSin[lane] = moduleSin(phi);
}

// Runs a group of up to width polygons and adds their proposals to the corners, in
// polygon-list order.
static void matchShapeGroup(ShapeLaneGroup *group, const ShapeGroupPolys *polys, KernelPath path,
                            int32_t width, int lastIteration) {
  int32_t polyCount = group->laneCount;
  for (int32_t lane = polyCount; lane < width; lane++) clearShapeLane(group, lane);
  group->laneCount = width;
  int avx2 = path == kKernelPathAvx2;
  if (avx2)
    frameShapeLaneGroupAvx2(group);
  else
    frameShapeLaneGroupSse2(group);
  for (int32_t lane = 0; lane < polyCount; lane++) {
    if (lastIteration) writeShapeScratch(group, lane, polys->refs[lane], polys->rests[lane]);
    turnShapeLane(group, lane, polys->refs[lane]->numCorners);
  }
  if (avx2)
    proposeShapeLaneGroupAvx2(group);
  else
    proposeShapeLaneGroupSse2(group);
  for (int32_t lane = 0; lane < polyCount; lane++) {
    const ShapePolyRef *ref = polys->refs[lane];
    for (int32_t i = 0; i < ref->numCorners; i++) {
      PointData *corner = ref->corners[i];
      for (int k = 0; k < 3; k++) corner->targetSum[k] += group->pull[i][k][lane];
      corner->targetWeight += polys->rests[lane][i].weight;
    }
  }
  group->laneCount = 0;
}

// One iteration's proposals of every polygon, in groups of the path's width.
static void matchPolygonsInGroups(MeshData *skin, const RestCorner *allRest,
                                  const ShapePolyRef *refs, KernelPath path, int lastIteration) {
  int32_t width = path == kKernelPathAvx2 ? kAvx2Lanes : kSse2Lanes;
  ShapeLaneGroup group;
  group.laneCount = 0;
  ShapeGroupPolys polys;
  int32_t count = skin->numPolys;
  for (int32_t index = 0; index < count; index++) {
    addToShapeGroup(&group, &polys, &refs[index], allRest + 4 * (size_t)index);
    if (group.laneCount == width) matchShapeGroup(&group, &polys, path, width, lastIteration);
  }
  if (group.laneCount > 0) matchShapeGroup(&group, &polys, path, width, lastIteration);
}

void relaxByPolygonShapes(InstData *inst, double factor) {
  MeshData *skin = &inst->fgMesh;
  setRestFrames(skin);
  ShapePolyRef *refs;
  RestCorner *allRest = computeAllRestCorners(skin, &refs);
  KernelPath path = getKernelPath();
  for (PointData *point = skin->pointList; point; point = point->next) clearTarget(point);
  for (int iteration = 0; iteration < kShapeMatchIterations; iteration++) {
    int lastIteration = iteration + 1 == kShapeMatchIterations;
    if (allRest && path != kKernelPathOneByOne) {
      matchPolygonsInGroups(skin, allRest, refs, path, lastIteration);
    } else {
      size_t index = 0;
      for (PolyData *poly = skin->polyList; poly; poly = poly->next, index++) {
        RestCorner rest[4];
        if (!allRest) computeRestCorners(poly, rest);
        matchPolygon(poly, allRest ? allRest + 4 * index : rest);
      }
    }
    // The points move, and their sums are cleared for the next iteration in the same pass.
    for (PointData *point = skin->pointList; point; point = point->next) {
      if (point->targetWeight != 0.0) {
        double scale = factor / point->targetWeight;
        for (int k = 0; k < 3; k++) point->pos[k] = point->pos[k] + point->targetSum[k] * scale;
      }
      if (!lastIteration) clearTarget(point);
    }
  }
}
