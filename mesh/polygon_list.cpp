// Polygon lists: adds one triangle or quad to the mesh being scanned, creating the records
// of new corners and sides and linking every adjacency both ways.
//
// A polygon is added whole or not at all. Before anything changes, the pools must have room
// for the polygon, its new points and its new edges, and every adjacency array that has to
// move to the heap must already be allocated; when either fails the polygon is skipped and
// the mesh is exactly as before. A polygon with a corner whose position is not finite is
// skipped too. An edge keeps at most two polygons, the second running the
// side the other way; any other side stays unattached (a null entry in the polygon's edges).
#include "geometry/geometry.h"
#include "mesh.h"
#include "pools.h"
#include "runtime/crt.h"
#include "shell/instance.h"

enum { kMaxCorners = 4 };

// One corner as the host described it when the polygon was added; the host's record may be
// reused by its next answer, so the fields are copied at once.
struct CornerSource {
  LWPntID id;
  PointData **slot;  // the host's per-point area, which keeps the point's record
  uint32_t flags;
  double position[3];
};

// Heap arrays prepared for one existing point that outgrows its storage with this polygon.
// A null array means that kind of storage does not move.
struct GrowthPlan {
  PointData *point;
  int32_t polyCount;  // numPolys after the polygon
  int32_t neighborCount;
  PolyData **polys;
  int32_t *polyCorners;
  PointData **neighbors;
  EdgeData **edges;
};

// Everything a polygon needs before it is committed.
struct PolygonPlan {
  int32_t n;
  CornerSource corners[kMaxCorners];
  int32_t newEdgeCount;
  int32_t numGrowths;
  GrowthPlan growths[kMaxCorners];
};

// The edge that links two points, or null. Neighbour lists hold each link at both ends, so
// the shorter list is searched: a side at a point of high valence (the hub of a fan) costs
// the valence of its other end.
static EdgeData *findEdgeBetween(const PointData *a, const PointData *b) {
  if (a->numNeighbors > b->numNeighbors) {
    const PointData *swap = a;
    a = b;
    b = swap;
  }
  for (int32_t k = 0; k < a->numNeighbors; k++)
    if (a->neighbors[k] == b) return a->edges[k];
  return NULL;
}

// Room of a point's adjacency array holding count entries: the built-in storage, else a
// heap array of the next power of two (16 at least), so a point of valence k moves its
// arrays about log2(k) times instead of k times.
static int32_t adjacencyRoom(int32_t count, int32_t inlineRoom) {
  if (count <= inlineRoom) return inlineRoom;
  int32_t room = 16;
  while (room < count && room <= INT32_MAX / 2) room *= 2;
  return room < count ? count : room;
}

static int32_t readCornerSources(const MeshEditOp *op, const LWPntID *points, PolygonPlan *plan) {
  for (int32_t i = 0; i < plan->n; i++) {
    const EDPointInfo *info = op->pointInfo(op->state, points[i]);
    // An unknown point or one without a user-data area cannot be mapped to its record; a
    // point without a finite position would spread NaN through every normal and kernel
    // around it, so its polygons are skipped, as the n-gon cut skips such polygons.
    if (!info || !info->userData || !isFiniteValue(info->position[0]) ||
        !isFiniteValue(info->position[1]) || !isFiniteValue(info->position[2]))
      return 0;
    CornerSource *corner = &plan->corners[i];
    corner->id = info->pnt;
    corner->slot = (PointData **)info->userData;
    corner->flags = info->flags;
    copy3(info->position, corner->position);
  }
  return 1;
}

// A corner repeated in one polygon makes one record, at its first occurrence.
static int32_t isFirstOccurrence(const PolygonPlan *plan, int32_t i) {
  for (int32_t j = 0; j < i; j++)
    if (plan->corners[j].id == plan->corners[i].id) return 0;
  return 1;
}

static int32_t countNewPoints(const PolygonPlan *plan) {
  int32_t count = 0;
  for (int32_t i = 0; i < plan->n; i++)
    if (!*plan->corners[i].slot && isFirstOccurrence(plan, i)) count++;
  return count;
}

static int32_t isSamePair(const CornerSource *a, const CornerSource *b, const CornerSource *c,
                          const CornerSource *d) {
  return (a->id == c->id && b->id == d->id) || (a->id == d->id && b->id == c->id);
}

// A side makes an edge unless its pair is linked already, or an earlier side of this same
// polygon joins the same pair (that side's edge is found then).
static int32_t sideMakesEdge(const PolygonPlan *plan, int32_t prev, int32_t i) {
  const CornerSource *s = &plan->corners[prev];
  const CornerSource *t = &plan->corners[i];
  if (*s->slot && *t->slot && findEdgeBetween(*s->slot, *t->slot)) return 0;
  for (int32_t k = 0, p = plan->n - 1; k < i; p = k, k++)
    if (isSamePair(&plan->corners[p], &plan->corners[k], s, t)) return 0;
  return 1;
}

static GrowthPlan *findGrowth(PolygonPlan *plan, const PointData *point) {
  for (int32_t k = 0; k < plan->numGrowths; k++)
    if (plan->growths[k].point == point) return &plan->growths[k];
  return NULL;
}

// Final adjacency counts of every existing corner; new corners start from zero and, with at
// most four corners, never outgrow the built-in storage.
static void countAdjacencyGrowth(PolygonPlan *plan) {
  plan->numGrowths = 0;
  for (int32_t i = 0; i < plan->n; i++) {
    PointData *point = *plan->corners[i].slot;
    if (!point || findGrowth(plan, point)) continue;
    GrowthPlan *growth = &plan->growths[plan->numGrowths++];
    memset(growth, 0, sizeof *growth);
    growth->point = point;
    growth->polyCount = point->numPolys;
    growth->neighborCount = point->numNeighbors;
  }
  plan->newEdgeCount = 0;
  for (int32_t i = 0, prev = plan->n - 1; i < plan->n; prev = i, i++) {
    if (!sideMakesEdge(plan, prev, i)) continue;
    plan->newEdgeCount++;
    GrowthPlan *s = findGrowth(plan, *plan->corners[prev].slot);
    GrowthPlan *t = findGrowth(plan, *plan->corners[i].slot);
    if (s) s->neighborCount++;
    if (t) t->neighborCount++;
  }
  for (int32_t i = 0; i < plan->n; i++) {
    GrowthPlan *growth = findGrowth(plan, *plan->corners[i].slot);
    if (growth) growth->polyCount++;
  }
}

static void freeGrowthArrays(PolygonPlan *plan) {
  for (int32_t k = 0; k < plan->numGrowths; k++) {
    GrowthPlan *growth = &plan->growths[k];
    moduleFree(growth->polys);
    moduleFree(growth->polyCorners);
    moduleFree(growth->neighbors);
    moduleFree(growth->edges);
    growth->polys = NULL;
    growth->polyCorners = NULL;
    growth->neighbors = NULL;
    growth->edges = NULL;
  }
}

// Arrays move when the final count outgrows the present room (a corner repeated in one
// polygon moves once, to the room of the final count).
static int32_t allocateGrowthOf(GrowthPlan *growth) {
  const PointData *point = growth->point;
  if (growth->polyCount > adjacencyRoom(point->numPolys, kInlinePolys)) {
    int32_t room = adjacencyRoom(growth->polyCount, kInlinePolys);
    growth->polys = (PolyData **)moduleAlloc(sizeof(PolyData *) * (size_t)room);
    growth->polyCorners = (int32_t *)moduleAlloc(sizeof(int32_t) * (size_t)room);
    if (!growth->polys || !growth->polyCorners) return 0;
  }
  if (growth->neighborCount > adjacencyRoom(point->numNeighbors, kInlineNeighbors)) {
    int32_t room = adjacencyRoom(growth->neighborCount, kInlineNeighbors);
    growth->neighbors = (PointData **)moduleAlloc(sizeof(PointData *) * (size_t)room);
    growth->edges = (EdgeData **)moduleAlloc(sizeof(EdgeData *) * (size_t)room);
    if (!growth->neighbors || !growth->edges) return 0;
  }
  return 1;
}

static int32_t allocateGrowthArrays(PolygonPlan *plan) {
  for (int32_t k = 0; k < plan->numGrowths; k++) {
    if (!allocateGrowthOf(&plan->growths[k])) {
      freeGrowthArrays(plan);
      return 0;
    }
  }
  return 1;
}

static int32_t hasPoolRoom(const MeshData *mesh, const PolygonPlan *plan) {
  return mesh->numPolys < mesh->polyCapacity &&
         countNewPoints(plan) <= mesh->pointCapacity - mesh->numPoints &&
         plan->newEdgeCount <= mesh->edgeCapacity - mesh->numEdges;
}

static PointData *createPoint(MeshData *mesh, const CornerSource *corner) {
  PointData *point = takePointRecord(mesh);
  TS_ASSERT(point);
  point->id = corner->id;
  point->selected = (uint8_t)(corner->flags & EDDF_SELECT);
  copy3(corner->position, point->origPos);
  copy3(corner->position, point->pos);
  point->neighbors = point->neighborsInline;
  point->edges = point->edgesInline;
  point->polys = point->polysInline;
  point->polyCorners = point->polyCornersInline;
  point->next = mesh->pointList;
  mesh->pointList = point;
  *corner->slot = point;
  return point;
}

static void installPolyArrays(PointData *point, GrowthPlan *growth) {
  memcpy(growth->polys, point->polys, sizeof(PolyData *) * point->numPolys);
  memcpy(growth->polyCorners, point->polyCorners, sizeof(int32_t) * point->numPolys);
  if (point->numPolys > kInlinePolys) {
    moduleFree(point->polys);
    moduleFree(point->polyCorners);
  }
  point->polys = growth->polys;
  point->polyCorners = growth->polyCorners;
  growth->polys = NULL;
  growth->polyCorners = NULL;
}

static void installNeighborArrays(PointData *point, GrowthPlan *growth) {
  memcpy(growth->neighbors, point->neighbors, sizeof(PointData *) * point->numNeighbors);
  memcpy(growth->edges, point->edges, sizeof(EdgeData *) * point->numNeighbors);
  if (point->numNeighbors > kInlineNeighbors) {
    moduleFree(point->neighbors);
    moduleFree(point->edges);
  }
  point->neighbors = growth->neighbors;
  point->edges = growth->edges;
  growth->neighbors = NULL;
  growth->edges = NULL;
}

// A full array moves to the arrays prepared for it.
static void appendPolygon(PolygonPlan *plan, PointData *point, PolyData *poly, int32_t corner) {
  GrowthPlan *growth = findGrowth(plan, point);
  if (point->numPolys == adjacencyRoom(point->numPolys, kInlinePolys) && growth && growth->polys)
    installPolyArrays(point, growth);
  point->polys[point->numPolys] = poly;
  point->polyCorners[point->numPolys] = corner;
  point->numPolys++;
}

static void appendNeighbor(PolygonPlan *plan, PointData *point, PointData *other, EdgeData *edge) {
  GrowthPlan *growth = findGrowth(plan, point);
  if (point->numNeighbors == adjacencyRoom(point->numNeighbors, kInlineNeighbors) && growth &&
      growth->neighbors)
    installNeighborArrays(point, growth);
  point->neighbors[point->numNeighbors] = other;
  point->edges[point->numNeighbors] = edge;
  point->numNeighbors++;
}

static void createEdge(MeshData *mesh, PolygonPlan *plan, PolyData *poly, int32_t prev, int32_t i) {
  PointData *s = poly->corners[prev];
  PointData *t = poly->corners[i];
  EdgeData *edge = takeEdgeRecord(mesh);
  TS_ASSERT(edge);
  edge->pointA = s;
  edge->pointB = t;
  edge->polyA = poly;
  edge->polyACornerA = prev;
  edge->polyACornerB = i;
  edge->next = mesh->edgeList;
  mesh->edgeList = edge;
  poly->edges[prev] = edge;
  appendNeighbor(plan, s, t, edge);
  appendNeighbor(plan, t, s, edge);
}

// Only the reverse run of the side attaches as the second polygon; a third polygon, or one
// that runs the side the same way as the first, keeps a null entry for it.
static void attachToEdge(EdgeData *edge, PolyData *poly, int32_t prev, int32_t i) {
  if (edge->polyB || edge->pointB != poly->corners[prev]) return;
  edge->polyB = poly;
  edge->polyBCornerA = i;
  edge->polyBCornerB = prev;
  poly->edges[prev] = edge;
}

static void commitPolygon(MeshData *mesh, PolygonPlan *plan, const EDPolygonInfo *polygon) {
  PolyData *poly = takePolyRecord(mesh);
  TS_ASSERT(poly);
  poly->id = polygon->pol;
  poly->numCorners = plan->n;
  poly->next = mesh->polyList;
  mesh->polyList = poly;

  for (int32_t i = 0; i < plan->n; i++) {
    const CornerSource *corner = &plan->corners[i];
    PointData *point = *corner->slot ? *corner->slot : createPoint(mesh, corner);
    poly->corners[i] = point;
    appendPolygon(plan, point, poly, i);
  }

  for (int32_t i = 0, prev = plan->n - 1; i < plan->n; prev = i, i++) {
    EdgeData *edge = findEdgeBetween(poly->corners[prev], poly->corners[i]);
    if (!edge)
      createEdge(mesh, plan, poly, prev, i);
    else
      attachToEdge(edge, poly, prev, i);
  }
}

void add1PolygonToList(InstData *inst, const EDPolygonInfo *polygon, const LWPntID *points,
                       int32_t n) {
  TS_ASSERT(n == 3 || n == 4);
  MeshData *mesh = inst->scanMesh;
  if (!mesh || !inst->editOp || n < 3 || n > kMaxCorners) return;

  PolygonPlan plan;
  plan.n = n;
  plan.numGrowths = 0;
  if (!readCornerSources(inst->editOp, points, &plan)) return;
  countAdjacencyGrowth(&plan);
  if (!hasPoolRoom(mesh, &plan)) return;
  if (!allocateGrowthArrays(&plan)) {
    inst->memoryShort = 1;
    return;
  }
  commitPolygon(mesh, &plan, polygon);
}

void tryToAdd1QuadPolygonToList(InstData *inst, const EDPolygonInfo *polygon,
                                const LWPntID points[4]) {
  const MeshEditOp *op = inst->editOp;
  if (!op) return;
  double p[4][3];
  for (int32_t i = 0; i < 4; i++) {
    p[i][0] = p[i][1] = p[i][2] = 0.0;
    op->pointPos(op->state, points[i], p[i]);
  }
  double o, l;
  getQuadDiagonalProducts(p[0], p[1], p[2], p[3], &o, &l);

  // Halves that face opposite ways along a diagonal: cut along the other one.
  if (o <= 0.0) {
    const LWPntID first[3] = {points[0], points[1], points[2]};
    const LWPntID second[3] = {points[2], points[3], points[0]};
    add1PolygonToList(inst, polygon, first, 3);
    add1PolygonToList(inst, polygon, second, 3);
  } else if (l <= 0.0) {
    const LWPntID first[3] = {points[1], points[2], points[3]};
    const LWPntID second[3] = {points[3], points[0], points[1]};
    add1PolygonToList(inst, polygon, first, 3);
    add1PolygonToList(inst, polygon, second, 3);
  } else if (o > l) {
    // Corner 0 to 2 of the stored quad is the diagonal with the better-matched halves.
    const LWPntID turned[4] = {points[1], points[2], points[3], points[0]};
    add1PolygonToList(inst, polygon, turned, 4);
  } else {
    add1PolygonToList(inst, polygon, points, 4);
  }
}
