// Edge-length relaxation ("Wrap" in ratio form, "Belt" in difference form): every skin
// point moves to the mean of the positions its neighbours propose for it, each along the
// current direction from the neighbour at a length derived from the edge's rest length.
//
// Every iteration reads the snapshot in basePos and writes only the pos of the point being
// processed, so the order of the point list never changes a result. Border points keep
// their inner edges at rest length and contract along the border.
//
// Since points are independent, groups of them go through the lane code side by side
// (kernel_lanes.h), each lane with the one-point code's operations in its order; points with
// more neighbours than a group holds, and every point when the one-by-one path is forced,
// take the one-point code below.
// The macOS module is built without the C library's headers; the aligned allocation header
// that the intrinsics headers pull in (unused here) would need stdlib.h.
#if defined(TAUTSKIN_NO_LIBC_HEADERS)
#define __MM_MALLOC_H
#endif
#include <emmintrin.h>

#include "dynamics.h"
#include "geometry/geometry.h"
#include "kernel_lanes.h"
#include "runtime/crt.h"
#include "shell/instance.h"

// The three ways a point is treated, by its place on the skin.
enum RelaxCase {
  kRelaxInner,        // all edges scaled, start at the mean of all neighbours
  kRelaxBorder,       // border edges scaled, inner edges at rest length
  kRelaxBorderCorner  // a border point in a single polygon: start where it is
};

static int isBorderEdge(const EdgeData *edge) {
  return edge->polyB == NULL;
}

static RelaxCase relaxCaseOf(const PointData *point) {
  if (point->onBorder == 0) return kRelaxInner;
  return point->numPolys != 1 ? kRelaxBorder : kRelaxBorderCorner;
}

static int edgeCounts(RelaxCase relaxCase, const EdgeData *edge) {
  return relaxCase != kRelaxBorder || isBorderEdge(edge);
}

static void startingEstimate(const PointData *point, RelaxCase relaxCase, double x[3]) {
  if (relaxCase == kRelaxBorderCorner) {
    copy3(point->basePos, x);
    return;
  }
  double sum[3] = {0.0, 0.0, 0.0};
  int32_t count = 0;
  for (int32_t k = 0; k < point->numNeighbors; k++) {
    if (!edgeCounts(relaxCase, point->edges[k])) continue;
    const double *q = point->neighbors[k]->basePos;
    sum[0] += q[0];
    sum[1] += q[1];
    sum[2] += q[2];
    count++;
  }
  if (count == 0) {  // cannot happen for a consistent border mark; keep the point finite
    copy3(point->basePos, x);
    return;
  }
  double scale = 1.0 / (double)count;
  for (int k = 0; k < 3; k++) x[k] = sum[k] * scale;
}

// An edge's fit from its current length, as a double per lane: the ratio of its rest length
// to its current length (0 for a zero current length) or their difference.
static __m128d fitsOfTwo(__m128d rest, __m128d cur, EdgeLengthForm form) {
  if (form != kEdgeRatio) return _mm_sub_pd(rest, cur);
  const __m128d zero = _mm_setzero_pd();
  __m128d isZero = _mm_cmpeq_pd(cur, zero);
  // A zero length is divided by 1 instead, so that no lane divides by zero.
  __m128d divisor = _mm_or_pd(_mm_andnot_pd(isZero, cur), _mm_and_pd(isZero, _mm_set1_pd(1.0)));
  return _mm_andnot_pd(isZero, _mm_div_pd(rest, divisor));
}

// Current length, unit direction and fit of edges k and k + 1 at the estimate x, two at a
// time: the operations of vect3D and of the fits, lane by lane, in the same order, so every
// lane rounds as the one-edge form does.
static void measureTwoEdges(const PointData *point, int32_t k, EdgeLengthForm form,
                            const double x[3]) {
  EdgeData *e0 = point->edges[k], *e1 = point->edges[k + 1];
  const double *q0 = point->neighbors[k]->basePos, *q1 = point->neighbors[k + 1]->basePos;
  __m128d dx = _mm_sub_pd(_mm_set1_pd(x[0]), _mm_set_pd(q1[0], q0[0]));
  __m128d dy = _mm_sub_pd(_mm_set1_pd(x[1]), _mm_set_pd(q1[1], q0[1]));
  __m128d dz = _mm_sub_pd(_mm_set1_pd(x[2]), _mm_set_pd(q1[2], q0[2]));
  __m128d squares =
      _mm_add_pd(_mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy)), _mm_mul_pd(dz, dz));
  __m128d length = _mm_sqrt_pd(squares);
  // Below kZeroLength the direction and the length are zero (and 1 is the divisor).
  __m128d isZero = _mm_cmplt_pd(length, _mm_set1_pd(kZeroLength));
  __m128d divisor = _mm_or_pd(_mm_andnot_pd(isZero, length), _mm_and_pd(isZero, _mm_set1_pd(1.0)));
  dx = _mm_andnot_pd(isZero, _mm_div_pd(dx, divisor));
  dy = _mm_andnot_pd(isZero, _mm_div_pd(dy, divisor));
  dz = _mm_andnot_pd(isZero, _mm_div_pd(dz, divisor));
  length = _mm_andnot_pd(isZero, length);
  __m128d fit = fitsOfTwo(_mm_set_pd(e1->restLength, e0->restLength), length, form);
  _mm_storel_pd(&e0->delta[0], dx);
  _mm_storeh_pd(&e1->delta[0], dx);
  _mm_storel_pd(&e0->delta[1], dy);
  _mm_storeh_pd(&e1->delta[1], dy);
  _mm_storel_pd(&e0->delta[2], dz);
  _mm_storeh_pd(&e1->delta[2], dz);
  _mm_storel_pd(&e0->curLength, length);
  _mm_storeh_pd(&e1->curLength, length);
  _mm_storel_pd(&e0->lengthRatio, fit);
  _mm_storeh_pd(&e1->lengthRatio, fit);
}

static void measureOneEdge(const PointData *point, int32_t k, EdgeLengthForm form,
                           const double x[3]) {
  EdgeData *edge = point->edges[k];
  edge->curLength = vect3D(point->neighbors[k]->basePos, x, edge->delta);
  if (form == kEdgeRatio)
    edge->lengthRatio = edge->curLength == 0.0 ? 0.0 : edge->restLength / edge->curLength;
  else
    edge->lengthRatio = edge->restLength - edge->curLength;
}

// Fits of every edge at the estimate x; answers M, the largest fit over the edges that
// count. In ratio form an edge whose neighbour sits on the estimate has no finite fit: it
// is left out of M (and proposes the neighbour itself). The divisions and roots, which
// bound the kernel's speed, go two edges at a time.
static double measureFits(const PointData *point, RelaxCase relaxCase, EdgeLengthForm form,
                          const double x[3]) {
  int32_t k = 0;
  for (; k + 1 < point->numNeighbors; k += 2) measureTwoEdges(point, k, form, x);
  if (k < point->numNeighbors) measureOneEdge(point, k, form, x);
  double best = form == kEdgeRatio ? 0.0 : -1e200;
  for (k = 0; k < point->numNeighbors; k++) {
    const EdgeData *edge = point->edges[k];
    if (form == kEdgeRatio && edge->curLength == 0.0) continue;
    if (edgeCounts(relaxCase, edge) && edge->lengthRatio > best) best = edge->lengthRatio;
  }
  return best;
}

static double proposedLength(const EdgeData *edge, RelaxCase relaxCase, EdgeLengthForm form,
                             double m) {
  if (relaxCase == kRelaxBorder && !isBorderEdge(edge)) return edge->restLength;
  if (form == kEdgeDifference) return edge->lengthRatio - m + edge->curLength;
  // A zero M (every counted edge of rest length 0, or none with a finite fit) keeps
  // every scaled edge at its current length.
  if (m == 0.0) return edge->curLength;
  return edge->curLength * edge->lengthRatio / m;
}

static void proposeEstimate(const PointData *point, RelaxCase relaxCase, EdgeLengthForm form,
                            double m, double x[3]) {
  double sum[3] = {0.0, 0.0, 0.0};
  for (int32_t k = 0; k < point->numNeighbors; k++) {
    const EdgeData *edge = point->edges[k];
    const double *q = point->neighbors[k]->basePos;
    double length = proposedLength(edge, relaxCase, form, m);
    for (int j = 0; j < 3; j++) sum[j] += q[j] + edge->delta[j] * length;
  }
  double scale = 1.0 / (double)point->numNeighbors;
  for (int j = 0; j < 3; j++) x[j] = sum[j] * scale;
}

static void relaxPoint(PointData *point, EdgeLengthForm form) {
  if (point->numNeighbors == 0) return;
  RelaxCase relaxCase = relaxCaseOf(point);
  double x[3];
  startingEstimate(point, relaxCase, x);
  for (int iteration = 0; iteration < kEdgeRelaxIterations; iteration++) {
    double m = measureFits(point, relaxCase, form, x);
    proposeEstimate(point, relaxCase, form, m, x);
  }
  for (int k = 0; k < 3; k++) point->pos[k] = point->basePos[k] + (x[k] - point->basePos[k]);
}

// Adds a point to the group: its start, its 1 / n and, slot by slot, its neighbours' basePos,
// rest lengths and the marks of its case; iteration-invariant, so gathered once for all
// eight rounds. The start is summed in the same pass over the neighbours, by the operations
// of startingEstimate in its order.
static void addToLaneGroup(EdgeLaneGroup *group, PointData *point) {
  int32_t lane = group->laneCount++;
  group->points[lane] = point;
  RelaxCase relaxCase = relaxCaseOf(point);
  double sum[3] = {0.0, 0.0, 0.0};
  int32_t count = 0;
  for (int32_t k = 0; k < point->numNeighbors; k++) {
    const EdgeData *edge = point->edges[k];
    const double *q = point->neighbors[k]->basePos;
    int counts = edgeCounts(relaxCase, edge);
    group->neighborX[k][lane] = q[0];
    group->neighborY[k][lane] = q[1];
    group->neighborZ[k][lane] = q[2];
    group->restLength[k][lane] = edge->restLength;
    group->active[k][lane] = ~(uint64_t)0;
    group->counts[k][lane] = counts ? ~(uint64_t)0 : 0;
    group->atRest[k][lane] = relaxCase == kRelaxBorder && !isBorderEdge(edge) ? ~(uint64_t)0 : 0;
    if (!counts) continue;
    sum[0] += q[0];
    sum[1] += q[1];
    sum[2] += q[2];
    count++;
  }
  if (relaxCase == kRelaxBorderCorner || count == 0) {
    for (int j = 0; j < 3; j++) group->estimate[j][lane] = point->basePos[j];
  } else {
    double scale = 1.0 / (double)count;
    for (int j = 0; j < 3; j++) group->estimate[j][lane] = sum[j] * scale;
  }
  group->meanScale[lane] = 1.0 / (double)point->numNeighbors;
  if (point->numNeighbors > group->slotCount) group->slotCount = point->numNeighbors;
}

// Clears the slots of lane from its first unused one up to the group's slot count.
static void clearUnusedSlots(EdgeLaneGroup *group, int32_t lane, int32_t used) {
  for (int32_t k = used; k < group->slotCount; k++) {
    group->neighborX[k][lane] = group->neighborY[k][lane] = group->neighborZ[k][lane] = 0.0;
    group->restLength[k][lane] = 0.0;
    group->active[k][lane] = group->counts[k][lane] = group->atRest[k][lane] = 0;
  }
}

// Runs a group of up to width points on the path's lane code and moves them; the lanes
// beyond its points compute on zeros and are dropped.
static void relaxLaneGroup(EdgeLaneGroup *group, EdgeLengthForm form, KernelPath path,
                           int32_t width) {
  int32_t pointCount = group->laneCount;
  for (int32_t lane = 0; lane < pointCount; lane++)
    clearUnusedSlots(group, lane, group->points[lane]->numNeighbors);
  for (int32_t lane = pointCount; lane < width; lane++) {
    clearUnusedSlots(group, lane, 0);
    for (int j = 0; j < 3; j++) group->estimate[j][lane] = 0.0;
    group->meanScale[lane] = 0.0;
  }
  group->laneCount = width;
  if (path == kKernelPathAvx2)
    relaxEdgeLaneGroupAvx2(group, form);
  else
    relaxEdgeLaneGroupSse2(group, form);
  for (int32_t lane = 0; lane < pointCount; lane++) {
    PointData *point = group->points[lane];
    for (int k = 0; k < 3; k++)
      point->pos[k] = point->basePos[k] + (group->estimate[k][lane] - point->basePos[k]);
  }
  group->laneCount = 0;
  group->slotCount = 0;
}

void relaxByEdgeLengths(InstData *inst, EdgeLengthForm form) {
  MeshData *skin = &inst->fgMesh;
  // snapshot: every point is computed from the same positions
  for (PointData *point = skin->pointList; point; point = point->next)
    copy3(point->pos, point->basePos);
  KernelPath path = getKernelPath();
  if (path == kKernelPathOneByOne) {
    for (PointData *point = skin->pointList; point; point = point->next) relaxPoint(point, form);
    return;
  }
  int32_t width = path == kKernelPathAvx2 ? kAvx2Lanes : kSse2Lanes;
  EdgeLaneGroup group;
  group.laneCount = 0;
  group.slotCount = 0;
  for (PointData *point = skin->pointList; point; point = point->next) {
    if (point->numNeighbors == 0) continue;
    if (point->numNeighbors > kMaxLaneEdges) {
      relaxPoint(point, form);
      continue;
    }
    addToLaneGroup(&group, point);
    if (group.laneCount == width) relaxLaneGroup(&group, form, path, width);
  }
  if (group.laneCount > 0) relaxLaneGroup(&group, form, path, width);
}
