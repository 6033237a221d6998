// Ray casts through a polygon grid: the nearest polygon ahead of a point and, against the
// body, the nearest one behind it.
//
// A cast walks the octree with a fixed stack, tests each polygon it meets once (the
// visited marks are cleared before it returns) and allocates nothing. A polygon is tested
// in the ray's own frame (a, b along two axes across the ray, w along it) by the polygon
// test of polygon_test.cpp.
//
// A cast first asks the mesh's cast index (cast_index.h), which finds the nearest hits on
// each side over all polygons much sooner; its answer stands when it is the grid's: no
// second polygon hit at a winning distance (the grid's order decides ties) and every winner
// one that the plain walk reaches. Else, and where the index is bypassed, the cast walks
// the grid as below.
//
// The walk every cast runs reports exactly what a plain walk reports (every box the ray
// meets, children in slot order, each box by its six-face test, each polygon by its
// corners), to the last bit, but does less to get there:
// - a subtree that lists no polygon is never entered (the walk runs over a compact tree
//   of the listed nodes), nor one whose polygons' box the line passes clearly beside; the
//   children of a node are judged four at a time in SSE2 floats, with a float margin;
// - a box is classified with products by the reciprocal direction, and only a ray that
//   passes within a rounding margin of a face's border gets the six-face test;
// - a polygon whose bounding ball lies clearly off the line is not tested (the crossings
//   of its outline then all lie on one side of the ray), and is not even read: the balls
//   of each node's polygons lie side by side in one array of the grid, and a float test
//   rejects most of them four at a time before the double test;
// - children are visited nearest first, and a subtree whose polygons all lie beyond the
//   best hits found so far is passed by.
// Of two polygons hit at exactly the same distance, a cast keeps the one that a depth-first
// walk over lists of every cell of each polygon's box would test first (the grid lists a
// long polygon only where it may meet a cell, which changes no hit but would change that
// order); both walks decide such a tie by that order alone, so neither depends on the
// order in which it meets the two. The margins are far wider than the rounding they cover,
// so the decisions they allow are the plain walk's decisions; collision.h lists each margin,
// the rounding it covers and the test that fails without it.

// The macOS module is built without the C library's headers; the aligned allocation header
// that the intrinsics headers pull in (unused here) would need stdlib.h.
#if defined(TAUTSKIN_NO_LIBC_HEADERS)
#define __MM_MALLOC_H
#endif
#include <emmintrin.h>

#include "box_lanes.h"
#include "cast_index.h"
#include "collision.h"
#include "geometry/geometry.h"
#include "mesh/mesh.h"
#include "runtime/crt.h"
#include "shell/instance.h"

// The walk of every cast; the plain walk only when a test or a benchmark asks for it.
static CastWalk stCastWalk = kCastWalkFast;

// The rounding margin, relative to the largest coordinate a cast handles. Every rounding
// error a decision must survive is below a few hundred units in the last place of that
// coordinate (about 1e-14 of it); this margin is near 1e-12.
static const double kMarginScale = 1.0 / 1099511627776.0;  // 2^-40
// An absolute floor for the margin, far above the size of subnormal rounding.
static const double kMarginFloor = 1e-280;
// The fast walk needs coordinates whose float squares stay well inside the float range
// and a direction whose components are no larger than a unit vector's and either zero or
// of reasonable size; other casts run the plain walk.
static const double kMaxFastCoordinate = 1e15;
static const double kMinFastComponent = 1e-150;
static const double kMaxFastComponent = 1.5;
// Slack factors of the bounding sphere test, covering the rounding of its squares.
static const double kSphereScaleSlack = 1.0 + 1.0 / 524288.0;  // 1 + 2^-19
static const double kSphereMarginSlack = 2097152.0;            // 2^21

// The margin of the float tests of a node's children, relative to the largest coordinate
// in play: their operands are floats (coordinates, the origin and the direction rounded to
// float, 2^-24 of each) and each float operation rounds by 2^-24 of its result; all of it
// together stays below 2^-18 of the largest coordinate, a quarter of this margin. The floor
// covers subnormal rounding. Coordinates of the fast walk stay far inside float range.
static const double kFloatMarginScale = 1.0 / 65536.0;  // 2^-16
static const double kFloatMarginFloor = 1e-30;
// The float ball test: relative slack on its bound for the rounding of float squares and
// sums (a few 2^-24), and a floor on the bound far above subnormal rounding.
static const double kBallSlack = 1.0 + 1.0 / 1048576.0;  // 1 + 2^-20
static const float kBallMarginFloor = 1e-37f;

// Relative widening of a box's face bounds in the box test.
static const double kBoxSlack = 1e-9;

struct RayFrame {
  double origin[3];
  double dir[3];
  double axisU[3];
  double axisV[3];
  uint64_t stamp;  // this cast's number: a corner's rayLocalPos with this stamp is this frame's
};

// Casts so far. A corner shared by many tested polygons (the hub of a fan) is put in the
// ray frame once a cast; 64 bits never run out.
static uint64_t stCastCount;

// A cast in progress: the frame, where the box tests start, and what the fast walk needs.
struct CastState {
  RayFrame ray;
  double rayStart[3];
  double invDir[3];
  double absDir[3];
  double margin;
  double sphereScale;   // bound on the frame's squared stretch of a length, with slack
  double sphereMargin;  // squared margin, with slack
  double floatMargin;   // margin of the float tests of children (kFloatMarginScale)
  float originF[3];     // the origin and direction rounded to float for those tests
  float dirF[3];
  float absDirF[3];
  float besideReachF;  // how far off the line a box may lie and still be entered, rounded up
  float axisUF[3];     // the frame's axes across the ray, rounded to float for the ball test
  float axisVF[3];
  float ballScaleF;   // sphereScale and sphereMargin rounded up, with slack for the float
  float ballMarginF;  // squares of the ball test
  int keepBack;       // the body cast keeps the nearest hit behind the origin
  PolyData *visitedList;
  const PolyMat3D *grid;
  int orderTies;  // 0: of two hits at one distance the first tested stays (see the grid)
};

// Where the box tests start: on the root box's entry face across the dominant axis of the
// ray, so that the walk meets every box the ray's line crosses inside the grid, behind the
// origin as well as ahead of it. Starting nearer the origin (as the shorter form without
// a division does for oblique rays) would skip cells that lie wholly behind the start and
// lose the back hit of a point that has just passed through the body, which then would
// not be pushed back out. On the top face a start would sit on the lower faces of the
// cells above the bounds, so the root box's top is used, which lies above every polygon.
static void computeRayStart(const PolyMat3D *grid, const double p[3], const double d[3],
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

static void startCast(const PolyMat3D *grid, const double p[3], const double d[3], int keepBack,
                      CastState *cast) {
  computeRayStart(grid, p, d, cast->rayStart);
  copy3(p, cast->ray.origin);
  copy3(d, cast->ray.dir);
  getLocalAxis(d, cast->ray.axisU, cast->ray.axisV);
  cast->ray.stamp = ++stCastCount;
  cast->keepBack = keepBack;
  cast->visitedList = NULL;
  cast->grid = grid;
  cast->orderTies = !(stCastWalk == kCastWalkPlain && grid->listsEveryBoxCell);
}

static double largestMagnitude(const double *values, int count, double largest) {
  for (int i = 0; i < count; i++) {
    double m = fabs(values[i]);
    // Written so that a NaN makes the result NaN.
    if (!(m <= largest)) largest = m;
  }
  return largest;
}

// Margins and reciprocals of the fast walk; 0 when this cast must take the plain walk.
static int prepareFastWalk(const PolyMat3D *grid, CastState *cast) {
  const double *d = cast->ray.dir;
  for (int k = 0; k < 3; k++) {
    double m = fabs(d[k]);
    if (m != 0.0 && !(m >= kMinFastComponent && m <= kMaxFastComponent)) return 0;
    cast->invDir[k] = m != 0.0 ? 1.0 / d[k] : 0.0;
    cast->absDir[k] = m;
  }
  double largest = largestMagnitude(cast->ray.origin, 3, grid->largestCoordinate);
  largest = largestMagnitude(cast->rayStart, 3, largest);
  if (!(largest <= kMaxFastCoordinate)) return 0;
  // Twice the largest: node boxes may end an ulp beyond the root box.
  cast->margin = 2.0 * largest * kMarginScale + kMarginFloor;
  // The frame stretches a length by at most the root of the largest eigenvalue of its Gram
  // matrix, which is at most the larger diagonal entry plus the off-diagonal one.
  const double *u = cast->ray.axisU, *v = cast->ray.axisV;
  double uu = dot3(u, u), vv = dot3(v, v), uv = fabs(dot3(u, v));
  cast->sphereScale = ((uu > vv ? uu : vv) + uv) * kSphereScaleSlack;
  cast->sphereMargin = cast->margin * cast->margin * kSphereMarginSlack;
  cast->floatMargin = largest * kFloatMarginScale + kFloatMarginFloor;
  for (int k = 0; k < 3; k++) {
    cast->originF[k] = (float)cast->ray.origin[k];
    cast->dirF[k] = (float)d[k];
    cast->absDirF[k] = (float)cast->absDir[k];
  }
  cast->besideReachF = floatAtOrAbove(4.0 * cast->margin + cast->floatMargin);
  for (int k = 0; k < 3; k++) {
    cast->axisUF[k] = (float)u[k];
    cast->axisVF[k] = (float)v[k];
  }
  cast->ballScaleF = floatAtOrAbove(cast->sphereScale * kBallSlack);
  cast->ballMarginF = floatAtOrAbove(cast->sphereMargin * kBallSlack) + kBallMarginFloor;
  return 1;
}

static void computeLocalPos(const RayFrame *ray, const double pos[3], double local[3]) {
  computeRayFramePos(ray->origin, ray->axisU, ray->axisV, ray->dir, pos, local);
}

// 1 when the line passes beside the box of the subtree's polygons by more than the margin:
// no polygon there can then pass the polygon test. The separating directions of a line
// and a box are the cross products of the line with the box's three axes; along d x e_k
// the box's centre lies at d[j] c[i] - d[i] c[j] from the line and the box reaches
// |d[j]| h[i] + |d[i]| h[j] around it, for the other two axes i, j. The children of a node
// take the same test in floats (judgeChildren); this one is for the root.
static int missesPolyBox(const CastState *cast, const PolyMat3D *grid, uint32_t index) {
  const double *d = cast->ray.dir, *ad = cast->absDir;
  const float *boxes = grid->castBoxes + index;
  const uint32_t stride = grid->castBoxStride;
  double c[3], h[3];
  for (int k = 0; k < 3; k++) {
    c[k] = (double)boxes[(kCastBoxCentreX + k) * stride] - cast->ray.origin[k];
    h[k] = (double)boxes[(kCastBoxHalfX + k) * stride];
  }
  const double reach = 4.0 * cast->margin;
  if (fabs(d[1] * c[2] - d[2] * c[1]) > ad[1] * h[2] + ad[2] * h[1] + reach) return 1;
  if (fabs(d[2] * c[0] - d[0] * c[2]) > ad[2] * h[0] + ad[0] * h[2] + reach) return 1;
  return fabs(d[0] * c[1] - d[1] * c[0]) > ad[0] * h[1] + ad[1] * h[0] + reach;
}

// A subtree can be passed by when every polygon in it lies, by more than the margin,
// farther ahead than the front hit or farther behind than the back hit (the self cast
// keeps nothing behind the origin): such a polygon's hit could neither win nor tie. These
// are the bounds for the float range of a subtree's polygons along the ray (within the
// float margin of the exact one), rounded outward to float.
static void computeCastLimits(const InstData *inst, const CastState *cast, float *frontLimit,
                              float *backLimit) {
  computeBeyondLimits(inst->frontHitDist, cast->keepBack ? inst->backHitDist : 0.0,
                      cast->margin, cast->floatMargin, frontLimit, backLimit);
}

// The six-face test's answer where products by the reciprocal direction settle it: 1 or
// 0, or -1 when some face point lies within the margin of its face's border. A face point
// computed this way differs from the six-face test's own by far less than the margin, and
// whether a face lies ahead (t > 0) is read off exactly from signs.
static int classifyBoxQuickly(const CastState *cast, const double box[6]) {
  const double *o = cast->rayStart, *d = cast->ray.dir;
  const double m = cast->margin;
  int unsure = 0;
  for (int face = 0; face < 6; face++) {
    int k = face >> 1;
    if (d[k] == 0.0) continue;
    double num = box[(face & 1) * 3 + k] - o[k];
    if (!(num > 0.0 ? d[k] > 0.0 : num < 0.0 && d[k] < 0.0)) continue;
    double t = num * cast->invDir[k];
    int inside = 1, outside = 0;
    for (int j = 0; j < 3; j++) {
      if (j == k) continue;
      double c = o[j] + t * d[j];
      double slack = kBoxSlack * (box[3 + j] - box[j]);
      double lo = box[j] - slack, hi = box[3 + j] + slack;
      if (c < lo - m || c > hi + m)
        outside = 1;
      else if (!(c >= lo + m && c <= hi - m))
        inside = 0;
    }
    if (outside) continue;
    if (inside) return 1;
    unsure = 1;
  }
  return unsure ? -1 : 0;
}

static int meetsBox(const CastState *cast, const double box[6]) {
  int quick = classifyBoxQuickly(cast, box);
  if (quick >= 0) return quick;
  return calcIntersectionOfRayAndCuboid(box, cast->rayStart, cast->ray.dir);
}

// Bit i set for the child firstChild + i (of count) whose polygons' box the line comes near
// and whose polygons may lie within the best hits: the line-beside-box test and the
// distance range of computeBeyondLimits, in floats, four children a pass; the range of
// each child along the ray goes to wMin and wMax. A child is left out only when a test
// fails by more than the float margin beyond the margin of the same test in doubles, so
// no child is left out that could hold a polygon the ray meets within the best hits.
static unsigned judgeChildren(const InstData *inst, const CastState *cast, const PolyMat3D *grid,
                              uint32_t firstChild, int count, float wMin[8], float wMax[8]) {
  float frontLimitF, backLimitF;
  computeCastLimits(inst, cast, &frontLimitF, &backLimitF);
  const __m128 frontLimit = _mm_set1_ps(frontLimitF), backLimit = _mm_set1_ps(backLimitF);
  BoxLanes lanes;
  makeBoxLanes(cast->originF, cast->dirF, cast->absDirF, cast->besideReachF, &lanes);
  const uint32_t stride = grid->castBoxStride;
  unsigned keep = 0;
  for (int lane = 0; lane < count; lane += 4) {
    const float *at = grid->castBoxes + firstChild + lane;
    const float *const rows[6] = {at + (kCastBoxCentreX + 0) * stride,
                                  at + (kCastBoxCentreX + 1) * stride,
                                  at + (kCastBoxCentreX + 2) * stride,
                                  at + (kCastBoxHalfX + 0) * stride,
                                  at + (kCastBoxHalfX + 1) * stride,
                                  at + (kCastBoxHalfX + 2) * stride};
    keep |= judgeFourBoxes(&lanes, rows, frontLimit, backLimit, wMin + lane, wMax + lane) << lane;
  }
  return keep & ((1u << count) - 1);
}

// Set bits of a child mask, without the compiler's runtime helper.
static int countChildSlots(unsigned mask) {
  mask = mask - (mask >> 1 & 0x55u);
  mask = (mask & 0x33u) + (mask >> 2 & 0x33u);
  return (int)((mask + (mask >> 4)) & 0x0fu);
}

// The walk's stack: listed nodes still to take, with the float range along the ray of
// each one's polygons, to pass it by if the best hits have come nearer meanwhile.
struct CastStack {
  uint32_t node[kCastNodeStackSize];
  float wMin[kCastNodeStackSize];
  float wMax[kCastNodeStackSize];
  int32_t top;
};

// Listed children whose polygons' box the line comes near, nearest to the origin last so
// that they are taken first. Nearness is judged from the children's cell boxes, which the
// node's split planes give without reading the children's octree nodes; it only orders
// the walk.
static void pushChildrenNearestLast(const InstData *inst, const CastState *cast,
                                    const PolyMat3D *grid, const PolyMat3DCastNode *castNode,
                                    CastStack *stack) {
  float wMinF[8], wMaxF[8];
  unsigned keep = judgeChildren(inst, cast, grid, castNode->firstChild,
                                countChildSlots(castNode->listedChildren), wMinF, wMaxF);
  if (!keep) return;
  // Distances along the ray spanned by the lower and the upper part along each axis.
  double lowMin[3], lowMax[3], highMin[3], highMax[3];
  for (int k = 0; k < 3; k++) {
    double d = cast->ray.dir[k], o = cast->ray.origin[k];
    double w0 = d * (castNode->cellBox[k] - o), w1 = d * (castNode->split[k] - o);
    double w2 = d * (castNode->cellBox[3 + k] - o);
    lowMin[k] = w0 < w1 ? w0 : w1;
    lowMax[k] = w0 < w1 ? w1 : w0;
    highMin[k] = w1 < w2 ? w1 : w2;
    highMax[k] = w1 < w2 ? w2 : w1;
  }
  int lanes[8];
  double nearness[8];
  int count = 0;
  int lane = 0;
  for (int slot = 0; slot < 8; slot++) {
    if (!(castNode->listedChildren >> slot & 1)) continue;
    if (!(keep >> lane++ & 1)) continue;
    int at = count++;
    double wMin = 0.0, wMax = 0.0;
    for (int k = 0; k < 3; k++) {
      int high = slot >> k & 1;
      wMin += high ? highMin[k] : lowMin[k];
      wMax += high ? highMax[k] : lowMax[k];
    }
    double gap = wMin > 0.0 ? wMin : wMax < 0.0 ? -wMax : 0.0;
    while (at > 0 && nearness[at - 1] < gap) {
      lanes[at] = lanes[at - 1];
      nearness[at] = nearness[at - 1];
      at--;
    }
    lanes[at] = lane - 1;
    nearness[at] = gap;
  }
  // Nine levels of inner nodes leave at most 64 nodes pending, and the halves of a crowded
  // cell one more a level (fewer than 32 levels).
  TS_ASSERT(stack->top + count <= kCastNodeStackSize);
  for (int i = 0; i < count && stack->top < kCastNodeStackSize; i++) {
    int32_t top = stack->top++;
    stack->node[top] = castNode->firstChild + (uint32_t)lanes[i];
    stack->wMin[top] = wMinF[lanes[i]];
    stack->wMax[top] = wMaxF[lanes[i]];
  }
}

static void markVisited(PolyData *poly, PolyData **visitedList) {
  poly->visited = 1;
  poly->nextVisited = *visitedList;
  *visitedList = poly;
}

// 1 when the line passes farther from the centre of the polygon's ball than its radius
// (stretched by the frame, plus the margin): then every crossing of the outline lies
// clearly on one side of the ray, and the polygon test could not report a hit.
static int missesBoundingSphere(const CastState *cast, const PolyMat3DSphere *sphere) {
  double d[3], local[2];
  for (int k = 0; k < 3; k++) d[k] = (double)sphere->centre[k] - cast->ray.origin[k];
  local[0] = dot3(cast->ray.axisU, d);
  local[1] = dot3(cast->ray.axisV, d);
  double radius = (double)sphere->radius;
  double reach = radius * radius * cast->sphereScale + cast->sphereMargin;
  return local[0] * local[0] + local[1] * local[1] > reach;
}

// Corners in the ray frame, into each corner's rayLocalPos (once a cast for a corner that
// many tested polygons share), then the polygon test.
static int testPolygon(const RayFrame *ray, PolyData *poly, double *hitDist) {
  TS_ASSERT(poly->numCorners >= 3 && poly->numCorners <= 4);
  if (poly->numCorners < 3 || poly->numCorners > 4) return 0;
  const double *local[4];
  for (int32_t i = 0; i < poly->numCorners; i++) {
    PointData *corner = poly->corners[i];
    if (corner->rayLocalStamp != ray->stamp) {
      computeLocalPos(ray, corner->pos, corner->rayLocalPos);
      corner->rayLocalStamp = ray->stamp;
    }
    local[i] = corner->rayLocalPos;
  }
  return testCornersInRayFrame(local, poly->numCorners, hitDist);
}

static int32_t isSameDirection(const PolyData *poly, const double d[3]) {
  return dot3(poly->normal, d) > 0.0 ? 1 : 0;
}

// 1 when the cell range lo..hi holds the node's cells in part.
static int reachesRange(const PolyMat3DNode *node, const int32_t lo[3], const int32_t hi[3]) {
  return node->cellMin[0] <= hi[0] && lo[0] <= node->cellMax[0] && node->cellMin[1] <= hi[1] &&
         lo[1] <= node->cellMax[1] && node->cellMin[2] <= hi[2] && lo[2] <= node->cellMax[2];
}

// The order in which a depth-first walk would test two polygons if every cell of a
// polygon's box range listed it: the root's big list first, then the boxes the ray meets
// from rayStart, children in slot order (taken from the last), a cell's list from the
// oldest polygon (the largest gridIndex). 1 when a comes before b. Only the nodes that
// reach either range are entered.
static int comesFirstInPlainOrder(const CastState *cast, const PolyData *a, const PolyData *b) {
  const PolyMat3D *grid = cast->grid;
  int32_t lo[2][3], hi[2][3];
  int bigA = getPolygonCellRange(grid, a, lo[0], hi[0]);
  int bigB = getPolygonCellRange(grid, b, lo[1], hi[1]);
  if (bigA || bigB) return bigA && bigB ? a->gridIndex > b->gridIndex : bigA;
  PolyMat3DNode *stack[kCastNodeStackSize];
  int32_t top = 0;
  stack[top++] = grid->root;
  while (top > 0) {
    PolyMat3DNode *node = stack[--top];
    if (!calcIntersectionOfRayAndCuboid(node->boxMin, cast->rayStart, cast->ray.dir)) continue;
    if (!node->hasChildren) {
      int inA = reachesRange(node, lo[0], hi[0]), inB = reachesRange(node, lo[1], hi[1]);
      if (inA && inB) return a->gridIndex > b->gridIndex;
      if (inA || inB) return inA;
      continue;
    }
    TS_ASSERT(top + 8 <= kCastNodeStackSize);
    for (int slot = 0; slot < 8; slot++) {
      PolyMat3DNode *child = node->children[slot];
      if (child && top < kCastNodeStackSize &&
          (reachesRange(child, lo[0], hi[0]) || reachesRange(child, lo[1], hi[1])))
        stack[top++] = child;
    }
  }
  // Neither lies where the ray meets a box, which a hit of both rules out.
  return 0;
}

// Keeps the nearest hit on each side; of two at the same distance, the one that comes
// first in the order above (a self cast's reach holds no polygon and is no hit to tie).
static void recordHit(InstData *inst, const CastState *cast, PolyData *poly, double w) {
  if (w < 0.0) {
    if (!cast->keepBack) return;
    if (w > inst->backHitDist ||
        (w == inst->backHitDist && inst->backHitPoly && cast->orderTies &&
         comesFirstInPlainOrder(cast, poly, inst->backHitPoly))) {
      inst->backHitPoly = poly;
      inst->backHitDist = w;
      inst->backHitSameDir = isSameDirection(poly, cast->ray.dir);
    }
  } else if (w < inst->frontHitDist ||
             (w == inst->frontHitDist && inst->frontHitPoly && cast->orderTies &&
              comesFirstInPlainOrder(cast, poly, inst->frontHitPoly))) {
    inst->frontHitPoly = poly;
    inst->frontHitDist = w;
    inst->frontHitSameDir = isSameDirection(poly, cast->ray.dir);
  }
}

// Bit i set for ball i of the four from sphere on when the line misses it by so much that
// missesBoundingSphere answers 1 for it too: the float distances across the ray, each
// within the float margin of the double ones, are first brought nearer by that margin, and
// the bound carries slack for the float squares. Coordinates below 1e15 keep every square
// inside float range.
static unsigned missedBallsOfFour(const CastState *cast, const PolyMat3DSphere *sphere) {
  __m128 cx = _mm_loadu_ps(sphere[0].centre), cy = _mm_loadu_ps(sphere[1].centre);
  __m128 cz = _mm_loadu_ps(sphere[2].centre), radius = _mm_loadu_ps(sphere[3].centre);
  _MM_TRANSPOSE4_PS(cx, cy, cz, radius);
  cx = _mm_sub_ps(cx, _mm_set1_ps(cast->originF[0]));
  cy = _mm_sub_ps(cy, _mm_set1_ps(cast->originF[1]));
  cz = _mm_sub_ps(cz, _mm_set1_ps(cast->originF[2]));
  const float *u = cast->axisUF, *v = cast->axisVF;
  __m128 a =
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(u[0]), cx), _mm_mul_ps(_mm_set1_ps(u[1]), cy)),
                 _mm_mul_ps(_mm_set1_ps(u[2]), cz));
  __m128 b =
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(v[0]), cx), _mm_mul_ps(_mm_set1_ps(v[1]), cy)),
                 _mm_mul_ps(_mm_set1_ps(v[2]), cz));
  const __m128 signBit = _mm_set1_ps(-0.0f), zero = _mm_setzero_ps();
  const __m128 margin = _mm_set1_ps(floatAtOrAbove(cast->floatMargin));
  a = _mm_max_ps(_mm_sub_ps(_mm_andnot_ps(signBit, a), margin), zero);
  b = _mm_max_ps(_mm_sub_ps(_mm_andnot_ps(signBit, b), margin), zero);
  __m128 across = _mm_add_ps(_mm_mul_ps(a, a), _mm_mul_ps(b, b));
  __m128 reach = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(radius, radius), _mm_set1_ps(cast->ballScaleF)),
                            _mm_set1_ps(cast->ballMarginF));
  return (unsigned)_mm_movemask_ps(_mm_cmpgt_ps(across, reach));
}

// Tests a listed polygon once in the cast.
static void testListedPolygon(InstData *inst, CastState *cast, PolyData *poly) {
  if (poly->visited) return;
  markVisited(poly, &cast->visitedList);
  double w;
  if (testPolygon(&cast->ray, poly, &w)) recordHit(inst, cast, poly, w);
}

// The long polygons that a cell lists, by their balls.
static void testLongPolygons(InstData *inst, CastState *cast, const PolyMat3D *grid,
                             uint32_t start, uint32_t bytes) {
  const uint8_t *at = grid->longDeltas + start, *end = at + bytes;
  for (uint32_t index = 0; at < end;) {
    index += readLongDelta(&at);
    const PolyMat3DSphere *ball = &grid->longBalls[index];
    if (!missesBoundingSphere(cast, ball)) testListedPolygon(inst, cast, ball->poly);
  }
}

// The node's polygons in list order, then its cell's long polygons. A polygon whose ball
// the line misses is passed by without reading it: it is not hit here nor in any other
// list, so neither its visited mark nor its place in the order can matter.
static void testEntriesQuickly(InstData *inst, CastState *cast, const PolyMat3D *grid,
                               const PolyMat3DCastNode *node) {
  const PolyMat3DSphere *sphere = grid->spheres + node->sphereStart;
  unsigned missed = 0;
  for (uint32_t i = 0; i < node->sphereCount; i++, sphere++, missed >>= 1) {
    // Four balls at a time in floats while four remain; those the float test cannot
    // reject take the double test.
    if (i % 4 == 0 && node->sphereCount - i >= 4) missed = missedBallsOfFour(cast, sphere);
    if (missed & 1) continue;
    if (missesBoundingSphere(cast, sphere)) continue;
    testListedPolygon(inst, cast, sphere->poly);
  }
  testLongPolygons(inst, cast, grid, node->longStart, node->longBytes);
}

// The root's big list, split in groups, once the root's box has passed.
static void pushBigRecord(const PolyMat3D *grid, CastStack *stack) {
  TS_ASSERT(stack->top < kCastNodeStackSize);
  if (stack->top >= kCastNodeStackSize) return;
  int32_t top = stack->top++;
  stack->node[top] = grid->castBigRecord;
  stack->wMin[top] = -__builtin_inff();
  stack->wMax[top] = __builtin_inff();
}

// Nearest first over the listed boxes the ray meets from rayStart, passing by what lies
// beyond the best hits; a node's polygons are tested before any of its children. The walk
// runs over the grid's compact tree: a node's record holds all the walk reads of it, and
// the octree node is never read.
static void walkNearestFirst(InstData *inst, const PolyMat3D *grid, CastState *cast) {
  if (grid->castNodeCount == 0 || missesPolyBox(cast, grid, 0)) return;
  CastStack stack;
  stack.node[0] = 0;
  stack.wMin[0] = -__builtin_inff();
  stack.wMax[0] = __builtin_inff();
  stack.top = 1;
  while (stack.top > 0) {
    int32_t top = --stack.top;
    float frontLimit, backLimit;
    computeCastLimits(inst, cast, &frontLimit, &backLimit);
    if (stack.wMin[top] > frontLimit || stack.wMax[top] < backLimit) continue;
    const PolyMat3DCastNode *castNode = &grid->castNodes[stack.node[top]];
    if (!castNode->inCheckedCell && !meetsBox(cast, castNode->cellBox)) continue;
    if (castNode->listedChildren) pushChildrenNearestLast(inst, cast, grid, castNode, &stack);
    if (castNode == grid->castNodes && grid->castBigRecord) pushBigRecord(grid, &stack);
    testEntriesQuickly(inst, cast, grid, castNode);
  }
}

// The cell of a coordinate, within the cells lo..hi of a polygon's range.
static int32_t cellOfHit(double c, double boundsMin, double cellSize, int32_t lo, int32_t hi) {
  double at = (c - boundsMin) / cellSize;
  if (!(at >= (double)lo)) return lo;
  if (at >= (double)hi) return hi;
  return (int32_t)at;
}

// How far inside its cell, as a share of the cell, a hit point must lie for the box tests
// down to the cell to be sure to pass.
static const double kWellInsideCell = 1.0 / 1048576.0;  // 2^-20

// 1 when the hit point lies in cell (of the polygon's range, as cellOfHit clamps it) by more
// than kWellInsideCell of the cell on every side, in a grid whose cells are not small
// against the coordinates (at least 4 float margins, 2^-14 of the largest). Then the ray's
// line passes through the inside of that cell's box and of every box above it, ahead of
// rayStart (which lies on the root box's entry face), and leaves each box through a face
// whose crossing lies inside the face's bounds; the six-face test computes that crossing
// within about 10 units in the last place of the largest coordinate, far inside the face
// bounds' widening (kBoxSlack of a box at least a cell wide), and so counts the face: the
// plain walk meets every box down to the cell and tests the polygons listed there. The
// boxes of the octree's nodes lie within a few such units of the cells' multiples of
// cellSize, and the hit point within a few of the line, all far below the share inside.
static int liesWellInsideCell(const CastState *cast, const double hit[3], const int32_t cell[3]) {
  const PolyMat3D *grid = cast->grid;
  if (!(grid->cellSize >= 4.0 * cast->floatMargin)) return 0;
  for (int k = 0; k < 3; k++) {
    double share = (hit[k] - grid->boundsMin[k]) / grid->cellSize - (double)cell[k];
    if (!(share >= kWellInsideCell && share <= 1.0 - kWellInsideCell)) return 0;
  }
  return 1;
}

// 1 when the plain walk tests the polygon of the slot, hit at distance w: the grid lists it
// in the root's big list, or in the cell of the hit point, and the ray meets every box from
// the root down to that cell. 0 when that is not so, or not sure, for a polygon found
// another way.
static int plainWalkReaches(const CastState *cast, const CastIndexPoly *slot, double w) {
  const PolyMat3D *grid = cast->grid;
  const PolyMat3DNode *node = grid->root;
  int32_t lo[3], hi[3];
  PolygonListing listing;
  if (slot->listing == kListingUnknown) {
    listing = getPolygonListing(grid, slot->poly, lo, hi);
  } else {
    listing = (PolygonListing)slot->listing;
    for (int k = 0; k < 3; k++) {
      lo[k] = slot->cellLo[k];
      hi[k] = slot->cellHi[k];
    }
  }
  if (listing == kListedBig)
    return calcIntersectionOfRayAndCuboid(node->boxMin, cast->rayStart, cast->ray.dir);
  double hit[3];
  int32_t cell[3];
  for (int k = 0; k < 3; k++) {
    hit[k] = cast->ray.origin[k] + w * cast->ray.dir[k];
    cell[k] = cellOfHit(hit[k], grid->boundsMin[k], grid->cellSize, lo[k], hi[k]);
  }
  if (listing == kListedInRange && liesWellInsideCell(cast, hit, cell)) return 1;
  for (;;) {
    if (!calcIntersectionOfRayAndCuboid(node->boxMin, cast->rayStart, cast->ray.dir)) return 0;
    if (!node->hasChildren) break;
    const PolyMat3DNode *next = NULL;
    for (int slotIndex = 0; slotIndex < 8 && !next; slotIndex++) {
      const PolyMat3DNode *child = node->children[slotIndex];
      if (child && reachesRange(child, cell, cell)) next = child;
    }
    if (!next) return 0;
    node = next;
  }
  return listsPolygonInCell(grid, getLeafCell(grid, node), slot->poly, listing);
}

// The cast through the grid's cast index, the hits written as the grid walk would write them;
// 0 when the index cannot vouch for its answer and the grid must be walked: two polygons hit
// at one distance (the grid's order decides), or a hit the plain walk would not reach.
static int castByIndex(InstData *inst, CastState *cast, PolyData *const *skipPolys,
                       int32_t skipCount) {
  // The index's tally of its casts is scratch of the mesh's records, like the visited marks.
  CastIndex *index = (CastIndex *)&cast->grid->castIndex;
  if (!index->nodes || index->bypassed) return 0;
  IndexCast query;
  copy3(cast->ray.origin, query.origin);
  copy3(cast->ray.dir, query.dir);
  copy3(cast->ray.axisU, query.axisU);
  copy3(cast->ray.axisV, query.axisV);
  for (int k = 0; k < 3; k++) {
    query.originF[k] = cast->originF[k];
    query.dirF[k] = cast->dirF[k];
    query.absDirF[k] = cast->absDirF[k];
    query.axisUF[k] = cast->axisUF[k];
    query.axisVF[k] = cast->axisVF[k];
  }
  query.besideReachF = cast->besideReachF;
  // A corner's float a and b: the corner, the origin and the axes rounded to float, and the
  // float sums and products, stay within the float margin of the exact ones (as the float
  // tests of boxes do); the double values within the margin.
  query.cornerReachF = floatAtOrAbove(cast->floatMargin + cast->margin);
  query.margin = cast->margin;
  query.floatMargin = cast->floatMargin;
  query.keepBack = cast->keepBack;
  query.skipPolys = skipPolys;
  query.skipCount = skipCount;
  IndexHits hits = {NULL, inst->frontHitDist, NULL, inst->backHitDist, 0, 0, 0};
  castThroughIndex(index, &query, &hits);
  int sure = !hits.incomplete && !hits.frontTie && !hits.backTie &&
             (!hits.front || plainWalkReaches(cast, hits.front, hits.frontDist)) &&
             (!hits.back || plainWalkReaches(cast, hits.back, hits.backDist));
  noteIndexCast(index, !sure);
  if (!sure) return 0;
  if (hits.front) {
    inst->frontHitPoly = hits.front->poly;
    inst->frontHitDist = hits.frontDist;
    inst->frontHitSameDir = isSameDirection(hits.front->poly, cast->ray.dir);
  }
  if (hits.back) {
    inst->backHitPoly = hits.back->poly;
    inst->backHitDist = hits.backDist;
    inst->backHitSameDir = isSameDirection(hits.back->poly, cast->ray.dir);
  }
  return 1;
}

static void testEntries(InstData *inst, CastState *cast, PolyMat3DEntry *entry) {
  for (; entry; entry = entry->next) testListedPolygon(inst, cast, entry->poly);
}

// The plain walk: depth first over every box the ray meets from rayStart, children in slot
// order, a node's polygons before any of its children, a cell's long polygons after its
// list (which order only matters to a grid that lists by box, and that has none).
static void walkTree(InstData *inst, const PolyMat3D *grid, CastState *cast) {
  PolyMat3DNode *stack[kCastNodeStackSize];
  int32_t top = 0;
  stack[top++] = grid->root;
  while (top > 0) {
    PolyMat3DNode *node = stack[--top];
    if (!calcIntersectionOfRayAndCuboid(node->boxMin, cast->rayStart, cast->ray.dir)) continue;
    if (node->hasChildren) {
      // Nine levels of inner nodes leave at most 64 nodes pending.
      TS_ASSERT(top + 8 <= kCastNodeStackSize);
      for (int slot = 0; slot < 8; slot++)
        if (node->children[slot] && top < kCastNodeStackSize) stack[top++] = node->children[slot];
    }
    testEntries(inst, cast, node->entries);
    if (!node->hasChildren && grid->longStarts) {
      size_t cell = getLeafCell(grid, node);
      const uint8_t *at = grid->longDeltas + grid->longStarts[cell];
      const uint8_t *end = grid->longDeltas + grid->longStarts[cell + 1];
      for (uint32_t index = 0; at < end;) {
        index += readLongDelta(&at);
        testListedPolygon(inst, cast, grid->longBalls[index].poly);
      }
    }
  }
}

static void clearVisited(PolyData *visitedList) {
  while (visitedList) {
    PolyData *next = visitedList->nextVisited;
    visitedList->visited = 0;
    visitedList->nextVisited = NULL;
    visitedList = next;
  }
}

static void resetFrontHit(InstData *inst) {
  inst->frontHitPoly = NULL;
  inst->frontHitDist = kNoFrontHit;
  inst->frontHitSameDir = 0;
}

static void resetBackHit(InstData *inst) {
  inst->backHitPoly = NULL;
  inst->backHitDist = kNoBackHit;
  inst->backHitSameDir = 0;
}

// The point's own polygons pass through the origin; marking them skips them. A polygon
// listed twice for the point is linked once, or the visited list would loop.
static void markOwnPolygons(const PointData *point, CastState *cast) {
  for (int32_t i = 0; i < point->numPolys; i++)
    if (!point->polys[i]->visited) markVisited(point->polys[i], &cast->visitedList);
}

void setCastWalk(CastWalk walk) {
  TS_ASSERT(walk == kCastWalkFast || walk == kCastWalkPlain || walk == kCastWalkTree);
  stCastWalk = walk;
}

CastWalk getCastWalk(void) {
  return stCastWalk;
}

void getCollisionPoly(InstData *inst, const double p[3], const double d[3]) {
  TS_ASSERT(inst && p && d);
  resetFrontHit(inst);
  resetBackHit(inst);
  const PolyMat3D *grid = &inst->bgMesh.polyMat;
  if (!grid->cells || !grid->root) return;

  CastState cast;
  startCast(grid, p, d, 1, &cast);
  if (stCastWalk != kCastWalkPlain && grid->castNodes && prepareFastWalk(grid, &cast)) {
    if (stCastWalk == kCastWalkTree || !castByIndex(inst, &cast, NULL, 0))
      walkNearestFirst(inst, grid, &cast);
  } else
    walkTree(inst, grid, &cast);
  clearVisited(cast.visitedList);
}

void getSelfCollisionPolyWithin(InstData *inst, PointData *point, const double d[3],
                                double reach) {
  TS_ASSERT(inst && point && d);
  TS_ASSERT(reach > 0.0 && reach <= kNoFrontHit);
  resetFrontHit(inst);
  const PolyMat3D *grid = &inst->fgMesh.polyMat;
  if (!grid->cells || !grid->root) return;

  // The reach stands as the best hit so far: only nearer hits count, and the walk passes by
  // what lies beyond it.
  CastState cast;
  startCast(grid, point->pos, d, 0, &cast);
  inst->frontHitDist = reach;
  markOwnPolygons(point, &cast);
  if (stCastWalk != kCastWalkPlain && grid->castNodes && prepareFastWalk(grid, &cast)) {
    if (stCastWalk == kCastWalkTree || !castByIndex(inst, &cast, point->polys, point->numPolys))
      walkNearestFirst(inst, grid, &cast);
  } else
    walkTree(inst, grid, &cast);
  clearVisited(cast.visitedList);
  if (!inst->frontHitPoly) inst->frontHitDist = kNoFrontHit;
}

void getSelfCollisionPoly(InstData *inst, PointData *point, const double d[3]) {
  getSelfCollisionPolyWithin(inst, point, d, kNoFrontHit);
}

// Faces in the order x min, x max, y min, y max, z min, z max; a face counts when the ray
// reaches it at t > 0 inside the face's closed bounds. The faces across an axis along
// which the ray does not move never count. The bounds are widened by a hair
// (kBoxSlack of the box's size): a ray that runs exactly along the box's edges, as one
// aimed through a convex edge of a box-shaped body runs along the boxes of the grid, must
// not miss every box by rounding. A box counted too eagerly only costs polygon tests.
int32_t calcIntersectionOfRayAndCuboid(const double box[6], const double o[3], const double d[3]) {
  for (int face = 0; face < 6; face++) {
    int k = face / 2;
    if (d[k] == 0.0) continue;
    double t = (box[face % 2 * 3 + k] - o[k]) / d[k];
    if (!(t > 0.0)) continue;
    int inside = 1;
    for (int j = 0; j < 3 && inside; j++) {
      if (j == k) continue;
      double c = o[j] + t * d[j];
      double slack = kBoxSlack * (box[3 + j] - box[j]);
      inside = box[j] - slack <= c && c <= box[3 + j] + slack;
    }
    if (inside) return 1;
  }
  return 0;
}

void sortXCrossList(XCross *list, int32_t lo, int32_t hi) {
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
  if (lo < j) sortXCrossList(list, lo, j);
  if (i < hi) sortXCrossList(list, i, hi);
}
