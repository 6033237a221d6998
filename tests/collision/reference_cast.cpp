// A frozen copy of the first, plain form of the casts (see reference_cast.h). Keep it as it
// is: it is the yardstick, not a second implementation to improve.
#include "collision/reference_cast.h"

#include "collision/collision.h"
#include "geometry/geometry.h"
#include "hostapi/crt.h"
#include "mesh/mesh.h"

namespace refcast {
namespace {

// Faces in the order x min, x max, y min, y max, z min, z max; a face counts when the ray
// reaches it at t > 0 inside the face's closed bounds. The faces across an axis along
// which the ray does not move never count.
int32_t cuboidTest(const double box[6], const double o[3], const double d[3]) {
  for (int face = 0; face < 6; face++) {
    int k = face / 2;
    if (d[k] == 0.0) continue;
    double t = (box[face % 2 * 3 + k] - o[k]) / d[k];
    if (!(t > 0.0)) continue;
    int inside = 1;
    for (int j = 0; j < 3 && inside; j++) {
      if (j == k) continue;
      double c = o[j] + t * d[j];
      double slack = 1e-9 * (box[3 + j] - box[j]);
      inside = box[j] - slack <= c && c <= box[3 + j] + slack;
    }
    if (inside) return 1;
  }
  return 0;
}

void sortCrossings(XCross *list, int32_t lo, int32_t hi) {
  int32_t i = lo, j = hi;
  if (lo > hi) return;
  double pivot = list[(lo + hi) / 2].a;
  do {
    while (list[i].a < pivot) i++;
    while (list[j].a > pivot) j--;
    if (i <= j) {
      XCross swap = list[i];
      list[i] = list[j];
      list[j] = swap;
      i++;
      j--;
    }
  } while (i <= j);
  if (lo < j) sortCrossings(list, lo, j);
  if (i < hi) sortCrossings(list, i, hi);
}

struct RayFrame {
  double origin[3];
  double dir[3];
  double axisU[3];
  double axisV[3];
};

// Where the box tests start: on the root box's entry face across the dominant axis of the
// ray, so that the walk meets every box the ray's line crosses inside the grid, behind the
// origin as well as ahead of it. Starting nearer the origin (as the shorter form without
// a division does for oblique rays) would skip cells that lie wholly behind the start and
// lose the back hit of a point that has just passed through the body, which then would
// not be pushed back out. On the top face a start would sit on the lower faces of the
// cells above the bounds, so the root box's top is used, which lies above every polygon.
void computeRayStart(const PolyMat3D *grid, const double p[3], const double d[3],
                     double rayStart[3]) {
  double ax = fabs(d[0]), ay = fabs(d[1]), az = fabs(d[2]);
  int k;
  if (ax > ay && ax > az)
    k = 0;
  else if (ay >= ax && ay > az)
    k = 1;
  else
    k = 2;
  double s =
      d[k] < 0.0 ? (p[k] - grid->root->boxMax[k]) / -d[k] : (grid->root->boxMin[k] - p[k]) / d[k];
  for (int axis = 0; axis < 3; axis++) rayStart[axis] = p[axis] + s * d[axis];
}

void makeRayFrame(const double p[3], const double d[3], RayFrame *ray) {
  copy3(p, ray->origin);
  copy3(d, ray->dir);
  getLocalAxis(d, ray->axisU, ray->axisV);
}

void computeLocalPos(const RayFrame *ray, const double pos[3], double local[3]) {
  double d[3];
  sub3(pos, ray->origin, d);
  local[0] = dot3(ray->axisU, d);
  local[1] = dot3(ray->axisV, d);
  local[2] = dot3(ray->dir, d);
}

// Corners in the ray frame, into each corner's rayLocalPos; 0 when the outline lies wholly
// on one side of the line a = 0 or of the line b = 0 and so cannot surround the ray.
int computeCornerFrame(const RayFrame *ray, PolyData *poly) {
  int quadrants = 0;
  for (int32_t i = 0; i < poly->numCorners; i++) {
    double *local = poly->corners[i]->rayLocalPos;
    computeLocalPos(ray, poly->corners[i]->pos, local);
    quadrants |= local[0] < 0.0 ? 1 : 2;
    quadrants |= local[1] < 0.0 ? 4 : 8;
  }
  return quadrants == 15;
}

// An interpolated value kept between its side's ends, which rounding can pass.
double clampBetween(double value, double end0, double end1) {
  double lo = end0 < end1 ? end0 : end1, hi = end0 < end1 ? end1 : end0;
  return value < lo ? lo : value > hi ? hi : value;
}

// A crossing of every side whose ends lie on opposite sides of b = 0 (0 counting as
// positive); at most one per side. Each side is interpolated from its end below the line,
// so two polygons that share the side compute the same crossing to the last bit and agree
// on which of them the ray passes inside.
int32_t collectCrossings(const PolyData *poly, XCross *list) {
  int32_t count = 0;
  const int32_t n = poly->numCorners;
  for (int32_t i = 0; i < n; i++) {
    const double *p = poly->corners[(i + n - 1) % n]->rayLocalPos;
    const double *q = poly->corners[i]->rayLocalPos;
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

// 1 and the distance along the ray when the ray's line passes inside the polygon.
int testPolygon(const RayFrame *ray, PolyData *poly, double *hitDist) {
  TS_ASSERT(poly->numCorners >= 3 && poly->numCorners <= 4);
  if (poly->numCorners < 3 || poly->numCorners > 4) return 0;
  if (!computeCornerFrame(ray, poly)) return 0;
  XCross list[kCastCrossListSize];
  int32_t count = collectCrossings(poly, list);
  if (count == 0 || count % 2 != 0) return 0;
  if (count == 2) {
    if (list[0].a > list[1].a) {
      XCross swap = list[0];
      list[0] = list[1];
      list[1] = swap;
    }
  } else {
    sortCrossings(list, 0, count - 1);
  }
  int32_t k = 0;
  while (k < count && list[k].a < 0.0) k++;
  if (k % 2 == 0) return 0;
  const XCross *lo = &list[k - 1], *hi = &list[k];
  *hitDist = lo->w + (hi->w - lo->w) * (0.0 - lo->a) / (hi->a - lo->a);
  return 1;
}

int32_t isSameDirection(const PolyData *poly, const double d[3]) {
  return dot3(poly->normal, d) > 0.0 ? 1 : 0;
}

// Keeps the nearest hit on each side; of two at the same distance the first tested stays.
void recordHit(InstData *inst, const RayFrame *ray, PolyData *poly, double w, int keepBack) {
  if (w < 0.0) {
    if (keepBack && w > inst->backHitDist) {
      inst->backHitPoly = poly;
      inst->backHitDist = w;
      inst->backHitSameDir = isSameDirection(poly, ray->dir);
    }
  } else if (w < inst->frontHitDist) {
    inst->frontHitPoly = poly;
    inst->frontHitDist = w;
    inst->frontHitSameDir = isSameDirection(poly, ray->dir);
  }
}

void markVisited(PolyData *poly, PolyData **visitedList) {
  poly->visited = 1;
  poly->nextVisited = *visitedList;
  *visitedList = poly;
}

void testEntries(InstData *inst, const RayFrame *ray, PolyMat3DEntry *entry, PolyData **visitedList,
                 int keepBack) {
  for (; entry; entry = entry->next) {
    PolyData *poly = entry->poly;
    if (poly->visited) continue;
    markVisited(poly, visitedList);
    double w;
    if (testPolygon(ray, poly, &w)) recordHit(inst, ray, poly, w, keepBack);
  }
}

// Depth first over the boxes the ray meets from rayStart; a node's polygons are tested
// before any of its children.
void walkTree(InstData *inst, const PolyMat3D *grid, const RayFrame *ray, const double rayStart[3],
              PolyData **visitedList, int keepBack) {
  PolyMat3DNode *stack[kCastNodeStackSize];
  int32_t top = 0;
  stack[top++] = grid->root;
  while (top > 0) {
    PolyMat3DNode *node = stack[--top];
    if (!cuboidTest(node->boxMin, rayStart, ray->dir)) continue;
    if (node->hasChildren) {
      // Nine levels of inner nodes leave at most 64 nodes pending.
      TS_ASSERT(top + 8 <= kCastNodeStackSize);
      for (int slot = 0; slot < 8; slot++)
        if (node->children[slot] && top < kCastNodeStackSize) stack[top++] = node->children[slot];
    }
    testEntries(inst, ray, node->entries, visitedList, keepBack);
  }
}

void clearVisited(PolyData *visitedList) {
  while (visitedList) {
    PolyData *next = visitedList->nextVisited;
    visitedList->visited = 0;
    visitedList->nextVisited = NULL;
    visitedList = next;
  }
}

}  // namespace

void referenceCollisionPoly(InstData *inst, const double p[3], const double d[3]) {
  TS_ASSERT(inst && p && d);
  inst->frontHitPoly = NULL;
  inst->backHitPoly = NULL;
  inst->frontHitDist = kNoFrontHit;
  inst->backHitDist = kNoBackHit;
  inst->frontHitSameDir = 0;
  inst->backHitSameDir = 0;
  const PolyMat3D *grid = &inst->bgMesh.polyMat;
  if (!grid->cells || !grid->root) return;

  double rayStart[3];
  computeRayStart(grid, p, d, rayStart);
  RayFrame ray;
  makeRayFrame(p, d, &ray);
  PolyData *visitedList = NULL;
  walkTree(inst, grid, &ray, rayStart, &visitedList, 1);
  clearVisited(visitedList);
}

void referenceSelfCollisionPoly(InstData *inst, PointData *point, const double d[3]) {
  TS_ASSERT(inst && point && d);
  inst->frontHitPoly = NULL;
  inst->frontHitDist = kNoFrontHit;
  inst->frontHitSameDir = 0;
  const PolyMat3D *grid = &inst->fgMesh.polyMat;
  if (!grid->cells || !grid->root) return;

  double rayStart[3];
  computeRayStart(grid, point->pos, d, rayStart);
  RayFrame ray;
  makeRayFrame(point->pos, d, &ray);
  // The point's own polygons pass through the origin; marking them skips them. A polygon
  // listed twice for the point is linked once, or the visited list would loop.
  PolyData *visitedList = NULL;
  for (int32_t i = 0; i < point->numPolys; i++)
    if (!point->polys[i]->visited) markVisited(point->polys[i], &visitedList);
  walkTree(inst, grid, &ray, rayStart, &visitedList, 0);
  clearVisited(visitedList);
}

}  // namespace refcast
