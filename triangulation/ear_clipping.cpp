// Ear clipping of the workspace's clockwise vertex cycle into trigons.
//
// A success leaves n - 2 trigons in trigonList (the final triangle first, the first ear
// last) and 2n - 3 edges in edgeList, every trigon listing its corners in the source
// polygon's direction. tcTriangulation answers 0 when a full pass over the remaining cycle
// finds no ear: every remaining corner straight, reflex or holding another vertex (a
// polygon that crosses itself, or has non-finite coordinates).
//
// Based on the classic ear-clipping method (two ears theorem): walk the cycle, clip a
// convex corner whose triangle holds no other vertex, and go on after it.
#include "geometry/geometry.h"
#include "runtime/crt.h"
#include "triangulation.h"

// A corner must turn right by more than this to be clipped, so straight and nearly
// straight corners never make a sliver.
static const double kConvexTurn = -1e-11;
// The cut of a polygon smaller than a unit may be tried again with the turn scaled to the
// polygon's size; it is never scaled below this share of the absolute one.
static const double kSmallestTurnScale = 1e-30;

struct EarTriangle {
  double corner[3][2];  // cur, next, prev
  double side[3][2];    // unit directions cur -> next, next -> prev, prev -> cur
  double lower[2];      // bounding box
  double upper[2];
};

static void setCorner(double corner[2], const TCDVertex *vertex) {
  corner[0] = vertex->u;
  corner[1] = vertex->v;
}

// (prev - cur) x (next - cur) in the order the convexity test is written.
static double turnAt(const TCDVertex *prev, const TCDVertex *cur, const TCDVertex *next) {
  return (prev->v - cur->v) * (next->u - cur->u) - (prev->u - cur->u) * (next->v - cur->v);
}

static void prepareEarTriangle(const TCDVertex *cur, const TCDVertex *next, const TCDVertex *prev,
                               EarTriangle *tri) {
  setCorner(tri->corner[0], cur);
  setCorner(tri->corner[1], next);
  setCorner(tri->corner[2], prev);
  for (int k = 0; k < 3; k++) vect2D(tri->corner[k], tri->corner[(k + 1) % 3], tri->side[k]);
  for (int axis = 0; axis < 2; axis++) {
    double lo = tri->corner[0][axis], hi = lo;
    for (int k = 1; k < 3; k++) {
      if (tri->corner[k][axis] < lo) lo = tri->corner[k][axis];
      if (tri->corner[k][axis] > hi) hi = tri->corner[k][axis];
    }
    tri->lower[axis] = lo - kZeroLength;
    tri->upper[axis] = hi + kZeroLength;
  }
}

// Inside the clockwise triangle, sides and a kZeroLength margin included. The box test
// comes first because almost every vertex fails it.
static int isInsideEarTriangle(const EarTriangle *tri, const TCDVertex *w) {
  if (w->u < tri->lower[0] || w->v < tri->lower[1] || w->u > tri->upper[0] || w->v > tri->upper[1])
    return 0;
  for (int k = 0; k < 3; k++) {
    const double *s = tri->corner[k];
    const double *e = tri->side[k];
    if (e[0] * (w->v - s[1]) - e[1] * (w->u - s[0]) >= kZeroLength) return 0;
  }
  return 1;
}

static int coincidesWithCorner(const EarTriangle *tri, const TCDVertex *w) {
  const double p[2] = {w->u, w->v};
  for (int k = 0; k < 3; k++)
    if (isEqual2DPositions(p, tri->corner[k])) return 1;
  return 0;
}

// A vertex leaves the cycle only by being clipped, which relinks its predecessor past it.
static int isInCycle(const TCDVertex *vertex) {
  return vertex->prev->next == vertex;
}

// No other vertex of the remaining cycle lies in the triangle (cur, next, prev). The
// vertex that last spoiled this corner spoils it again while the corner keeps its
// neighbours and the vertex stays in the cycle; without this memo, outlines with few ears
// (spirals) walk the whole cycle and scan it at every corner, which is cubic.
static int isEmptyEar(TCDVertex *cur, const TCDVertex *next, const TCDVertex *prev) {
  if (cur->witness && isInCycle(cur->witness)) return 0;
  cur->witness = NULL;
  EarTriangle tri;
  prepareEarTriangle(cur, next, prev, &tri);
  for (TCDVertex *w = next->next; w != prev; w = w->next)
    if (isInsideEarTriangle(&tri, w) && !coincidesWithCorner(&tri, w)) {
      cur->witness = w;
      return 0;
    }
  return 1;
}

// Records the trigon on one of its sides: as trigonA when the side has none yet, else as
// trigonB, with the trigon's corner indices of the side's start, its end and the third.
static void recordTrigonOnEdge(Trigon *trigon, TCDEdge *edge) {
  int32_t startIndex = 0, endIndex = 0;
  for (int32_t k = 0; k < 3; k++) {
    if (trigon->corners[k] == edge->start) startIndex = k;
    if (trigon->corners[k] == edge->end) endIndex = k;
  }
  TS_ASSERT(startIndex != endIndex);
  int32_t opposite = 3 - startIndex - endIndex;
  if (!edge->trigonA) {
    edge->trigonA = trigon;
    edge->aStart = startIndex;
    edge->aEnd = endIndex;
    edge->aOpposite = opposite;
  } else {
    TS_ASSERT(!edge->trigonB);
    edge->trigonB = trigon;
    edge->bStart = startIndex;
    edge->bEnd = endIndex;
    edge->bOpposite = opposite;
  }
}

static Trigon *takeTrigon(TCDTriangulationData *work, TCDVertex *a, TCDVertex *b, TCDVertex *c) {
  Trigon *trigon = takeWorkspaceTrigon(work);
  trigon->numCorners = 3;
  trigon->corners[0] = a;
  trigon->corners[1] = b;
  trigon->corners[2] = c;
  trigon->next = work->trigonList;
  work->trigonList = trigon;
  return trigon;
}

// The diagonal that closes an ear, from next to prev (against the cycle).
static TCDEdge *takeDiagonal(TCDTriangulationData *work, TCDVertex *next, TCDVertex *prev,
                             Trigon *ear) {
  TCDEdge *edge = takeWorkspaceEdge(work);
  edge->start = next;
  edge->end = prev;
  edge->trigonA = ear;
  edge->aStart = 1;
  edge->aEnd = 2;
  edge->aOpposite = 0;
  const double a[2] = {next->u, next->v};
  const double b[2] = {prev->u, prev->v};
  vect2D(a, b, edge->dir);
  edge->next = work->edgeList;
  work->edgeList = edge;
  return edge;
}

static void clipEar(TCDTriangulationData *work, TCDVertex *cur, TCDVertex *next, TCDVertex *prev) {
  Trigon *ear = takeTrigon(work, cur, next, prev);
  TCDEdge *diagonal = takeDiagonal(work, next, prev, ear);
  ear->edges[0] = cur->edge;
  ear->edges[1] = diagonal;
  ear->edges[2] = prev->edge;
  recordTrigonOnEdge(ear, prev->edge);
  recordTrigonOnEdge(ear, cur->edge);

  prev->edge = diagonal;
  prev->next = next;
  next->prev = prev;
  // Both neighbours now have a new triangle.
  prev->witness = NULL;
  next->witness = NULL;
  work->numVertices--;
  // Nothing reads firstVertex or lastVertex once the walk has begun (it keeps its own cur,
  // next and prev, and the next cut builds the cycle afresh), so these two updates change
  // no result; they keep both pointing into the remaining cycle.
  if (cur == work->firstVertex)
    work->firstVertex = next;
  else if (cur == work->lastVertex)
    work->lastVertex = prev;
}

static void makeFinalTrigon(TCDTriangulationData *work, TCDVertex *cur, TCDVertex *next,
                            TCDVertex *prev) {
  Trigon *last = takeTrigon(work, cur, next, prev);
  last->edges[0] = cur->edge;
  last->edges[1] = next->edge;
  last->edges[2] = prev->edge;
  recordTrigonOnEdge(last, cur->edge);
  recordTrigonOnEdge(last, next->edge);
  recordTrigonOnEdge(last, prev->edge);
}

// Clips ears at corners that turn right by more than -convexTurn.
static int32_t clipEars(TCDTriangulationData *work, double convexTurn) {
  TS_ASSERT(work != NULL && work->firstVertex != NULL && work->numVertices >= 3);
  TCDVertex *cur = work->firstVertex;
  TCDVertex *next = cur->next;
  TCDVertex *prev = cur->prev;
  int32_t missCount = 0;

  // A miss costs one step (and one emptiness test at a convex corner); a clip resets the
  // count, so a pass without an ear ends after numVertices corners.
  while (work->numVertices >= 4 && missCount < work->numVertices) {
    if (turnAt(prev, cur, next) < convexTurn && isEmptyEar(cur, next, prev)) {
      clipEar(work, cur, next, prev);
      cur = next->next;
      prev = next;
      next = cur->next;
      missCount = 0;
    } else {
      prev = cur;
      cur = next;
      next = next->next;
      missCount++;
    }
  }
  if (work->numVertices != 3) return 0;
  makeFinalTrigon(work, cur, next, prev);
  return 1;
}

int32_t tcTriangulation(TCDTriangulationData *work) {
  return clipEars(work, kConvexTurn);
}

// The square of the larger side of the cycle's (u, v) box; 1 or more answers 1.
double getSmallPolygonTurnScale(const TCDTriangulationData *work) {
  TS_ASSERT(work != NULL && work->firstVertex != NULL);
  const TCDVertex *first = work->firstVertex;
  double lower[2] = {first->u, first->v}, upper[2] = {first->u, first->v};
  const TCDVertex *vertex = first;
  do {
    if (vertex->u < lower[0]) lower[0] = vertex->u;
    if (vertex->u > upper[0]) upper[0] = vertex->u;
    if (vertex->v < lower[1]) lower[1] = vertex->v;
    if (vertex->v > upper[1]) upper[1] = vertex->v;
    vertex = vertex->next;
  } while (vertex != first);
  double size =
      upper[0] - lower[0] > upper[1] - lower[1] ? upper[0] - lower[0] : upper[1] - lower[1];
  double scale = size * size;
  if (!(scale < 1.0)) return 1.0;
  return scale > kSmallestTurnScale ? scale : kSmallestTurnScale;
}

int32_t tcTriangulationAtScale(TCDTriangulationData *work, double turnScale) {
  return clipEars(work, kConvexTurn * turnScale);
}
