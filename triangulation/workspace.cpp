// The triangulation workspace: grow-only pools of vertices, trigons and edges, and the
// vertex cycle of one polygon in the frame that the caller prepared.
//
// After createTCDTriangulationData the polygon runs clockwise in (u, v): when the turning
// angles say otherwise, the frame is mirrored by negating every u.
#include "geometry/geometry.h"
#include "runtime/crt.h"
#include "runtime/pool.h"
#include "triangulation.h"

// Room of the three pools for a workspace of the given capacity (points of one polygon).
static int64_t trigonRoom(int64_t capacity) {
  return capacity - 2;
}
static int64_t edgeRoom(int64_t capacity) {
  return 3 * capacity - 6;
}

static void freePools(TCDTriangulationData *work) {
  freePool(work->vertexPool, work->capacity, sizeof(TCDVertex));
  freePool(work->trigonPool, trigonRoom(work->capacity), sizeof(Trigon));
  freePool(work->edgePool, edgeRoom(work->capacity), sizeof(TCDEdge));
  work->vertexPool = NULL;
  work->trigonPool = NULL;
  work->edgePool = NULL;
  work->capacity = 0;
}

// Pools for n points: n vertices, n - 2 trigons, 3n - 6 edges. Answers 0, with no pools
// and capacity 0, when an allocation fails.
static int32_t growPools(TCDTriangulationData *work, int32_t n) {
  freePools(work);
  work->vertexPool = (TCDVertex *)allocatePool(n, sizeof(TCDVertex));
  work->trigonPool = (Trigon *)allocatePool(trigonRoom(n), sizeof(Trigon));
  work->edgePool = (TCDEdge *)allocatePool(edgeRoom(n), sizeof(TCDEdge));
  work->capacity = n;
  if (!work->vertexPool || !work->trigonPool || !work->edgePool) {
    freePools(work);
    return 0;
  }
  return 1;
}

// Every record of the pools free again, for the next polygon.
static void emptyPools(TCDTriangulationData *work) {
  emptyPool(work->vertexPool, work->capacity, sizeof(TCDVertex));
  emptyPool(work->trigonPool, trigonRoom(work->capacity), sizeof(Trigon));
  emptyPool(work->edgePool, edgeRoom(work->capacity), sizeof(TCDEdge));
}

Trigon *takeWorkspaceTrigon(TCDTriangulationData *work) {
  TS_ASSERT(work->numTrigons < trigonRoom(work->capacity));
  Trigon *trigon = (Trigon *)takePoolRecord(work->trigonPool, work->numTrigons,
                                            trigonRoom(work->capacity), sizeof(Trigon));
  work->numTrigons++;
  memset(trigon, 0, sizeof *trigon);
  return trigon;
}

TCDEdge *takeWorkspaceEdge(TCDTriangulationData *work) {
  TS_ASSERT(work->numEdges < edgeRoom(work->capacity));
  TCDEdge *edge = (TCDEdge *)takePoolRecord(work->edgePool, work->numEdges,
                                            edgeRoom(work->capacity), sizeof(TCDEdge));
  work->numEdges++;
  memset(edge, 0, sizeof *edge);
  return edge;
}

// Coordinates of P in the frame: (P - origin) . axisU and (P - origin) . axisV.
static void projectIntoFrame(const TCDTriangulationData *work, const double pos[3],
                             TCDVertex *vertex) {
  double d[3];
  sub3(pos, work->origin, d);
  vertex->u = dot3(d, work->axisU);
  vertex->v = dot3(d, work->axisV);
}

// A polygon side from `from` to `to`, made the edge of `from` and the head of edgeList.
static void makeSide(TCDTriangulationData *work, TCDVertex *from, TCDVertex *to) {
  TCDEdge *edge = takeWorkspaceEdge(work);
  edge->start = from;
  edge->end = to;
  const double a[2] = {from->u, from->v};
  const double b[2] = {to->u, to->v};
  vect2D(a, b, edge->dir);
  edge->next = work->edgeList;
  work->edgeList = edge;
  from->edge = edge;
}

static double clampCosine(double c) {
  if (c > 1.0) return 1.0;
  if (c < -1.0) return -1.0;
  return c;
}

// Turning angles once around the cycle, right turns positive: +2 pi for a clockwise
// polygon, -2 pi for a counter-clockwise one.
static double sumRightTurns(const TCDTriangulationData *work) {
  double sum = 0.0;
  const TCDVertex *vertex = work->firstVertex;
  do {
    const double *dIn = vertex->prev->edge->dir;
    const double *dOut = vertex->edge->dir;
    double angle = moduleAcos(clampCosine(dIn[0] * dOut[0] + dIn[1] * dOut[1]));
    if (dIn[0] * dOut[1] - dIn[1] * dOut[0] < 0.0)
      sum += angle;
    else
      sum -= angle;
    vertex = vertex->next;
  } while (vertex != work->firstVertex);
  return sum;
}

static void mirrorFrame(TCDTriangulationData *work) {
  for (int32_t k = 0; k < work->numVertices; k++) work->vertexPool[k].u = -work->vertexPool[k].u;
  for (TCDEdge *edge = work->edgeList; edge; edge = edge->next) edge->dir[0] = -edge->dir[0];
}

int32_t createTCDTriangulationData(TCDTriangulationData *work, const double *positions, int32_t n) {
  TS_ASSERT(work != NULL && positions != NULL && n >= 3);
  if (work->capacity < n && !growPools(work, n)) return 0;
  emptyPools(work);

  work->trigonList = NULL;
  work->edgeList = NULL;
  work->firstVertex = NULL;
  work->lastVertex = NULL;
  work->numTrigons = 0;
  work->numEdges = 0;

  for (int32_t k = 0; k < n; k++) {
    TCDVertex *vertex =
        (TCDVertex *)takePoolRecord(work->vertexPool, k, work->capacity, sizeof(TCDVertex));
    if (!vertex) return 0;  // never: the pools were grown to n above
    memset(vertex, 0, sizeof *vertex);
    vertex->index = k;
    vertex->pos = positions + 3 * k;
    projectIntoFrame(work, vertex->pos, vertex);
    if (k == 0) {
      work->firstVertex = vertex;
    } else {
      work->lastVertex->next = vertex;
      vertex->prev = work->lastVertex;
      makeSide(work, work->lastVertex, vertex);
    }
    work->lastVertex = vertex;
  }
  makeSide(work, work->lastVertex, work->firstVertex);
  work->lastVertex->next = work->firstVertex;
  work->firstVertex->prev = work->lastVertex;
  work->numVertices = n;

  if (sumRightTurns(work) < 0.0) mirrorFrame(work);
  return 1;
}

void destroyTCDTriangulationData(TCDTriangulationData *work) {
  freePools(work);
  memset(work, 0, sizeof *work);
}
