// Mesh model: the tool's own copy of a layer set as triangles and quads with points,
// polygons and edges and full adjacency between them.
//
// Records come from three pools per mesh, sized once per full build by an estimate plus
// kPoolSpare, and are never freed one by one; every list runs from the newest record to the
// oldest. A point's adjacency arrays live inside the record up to kInlineNeighbors
// neighbours and kInlinePolys polygons, and beyond that in heap arrays whose room is the
// next power of two (16 at least), moved only when full.
#pragma once

#include <stdint.h>

#include "collision/collision.h"
#include "hostapi/lwmeshedit.h"

struct EdgeData;
struct PolyData;
struct InstData;

enum { kInlineNeighbors = 10, kInlinePolys = 8, kPoolSpare = 16 };

static const double kNoMoveLimit = 1e201;

struct PointData {
  uint8_t selected;
  uint8_t onBorder;
  LWPntID id;
  double origPos[3];
  double pos[3];
  double rayLocalPos[3];
  uint64_t rayLocalStamp;  // the cast whose frame rayLocalPos is in (0: none)
  double basePos[3];
  double normal[3];
  double moveLimit;
  double targetSum[3];
  double targetWeight;
  double planarDist;
  int32_t numNeighbors;
  PointData **neighbors;
  EdgeData **edges;
  int32_t numPolys;
  PolyData **polys;
  int32_t *polyCorners;
  PointData *neighborsInline[kInlineNeighbors];
  EdgeData *edgesInline[kInlineNeighbors];
  PolyData *polysInline[kInlinePolys];
  int32_t polyCornersInline[kInlinePolys];
  PointData *next;
};

struct PolyData {
  uint8_t visited;
  uint32_t gridIndex;  // place in the polygon list when the grid was built (0: the newest)
  LWPolID id;
  double normal[3];
  double origBackNormal[3];
  double curBackNormal[3];
  double origCenter[3];
  double curCenter[3];
  double bboxMin[3];
  double bboxMax[3];
  int32_t numCorners;
  PointData *corners[4];
  EdgeData *edges[4];  // entry k: side corner k -> corner k + 1; null when unattached
  PolyData *next;
  PolyData *nextVisited;
};

struct EdgeData {
  PointData *pointA;
  PointData *pointB;
  PolyData *polyA;
  PolyData *polyB;  // null for a border edge
  int32_t polyACornerA;
  int32_t polyACornerB;
  int32_t polyBCornerA;
  int32_t polyBCornerB;
  double restLength;
  double curLength;
  double delta[3];
  double lengthRatio;
  EdgeData *next;
};

struct MeshData {
  PointData *pointList;
  PointData *pointPool;
  PolyData *polyList;
  PolyData *polyPool;
  EdgeData *edgeList;
  EdgeData *edgePool;
  int32_t numPoints;
  int32_t numPolys;
  int32_t numEdges;
  PolyMat3D polyMat;
  // Pool capacities (count + kPoolSpare); a take from a full pool is refused.
  int32_t pointCapacity;
  int32_t polyCapacity;
  int32_t edgeCapacity;
  // Scratch memory of the relaxation kernels, kept with the mesh from one drag step to the
  // next so that a step does not take (and fault in) fresh pages; released with the records.
  void *kernelScratch;
  size_t kernelScratchBytes;
};

// Rest length of every edge, inst->edgeStep = 0.2 x mean rest length, and onBorder on
// every point with an edge that has no second polygon. An edgeless mesh gets edgeStep 0.
void setEdgeLengthsAndBorders(InstData *inst, MeshData *mesh);

// Adds one triangle or quad (n = 3 or 4 host points, in this corner order) to
// inst->scanMesh with full adjacency; only polygon->pol is read from the host record.
// Adds nothing when a pool is full, an adjacency array cannot grow, or a corner's position
// is not finite.
void add1PolygonToList(InstData *inst, const EDPolygonInfo *polygon, const LWPntID *points,
                       int32_t n);

// The n-gon branch of the polygon scan: cuts a host polygon of five or more points and
// adds its pieces to inst->scanMesh. A polygon that cannot be cut adds nothing.
void cutNgonIntoMesh(InstData *inst, const EDPolygonInfo *polygon);

// Adds a host quad whole (in the corner order its diagonal rule picks) or as two triangles.
void tryToAdd1QuadPolygonToList(InstData *inst, const EDPolygonInfo *polygon,
                                const LWPntID points[4]);

// normal, bboxMin and bboxMax of every polygon of the mesh, from the corners' pos.
void setNormOfAllPolygons(MeshData *mesh);

// The two diagonal products of the quad p0..p3, from unnormalised triangle normals:
// o = ((p1-p0) x (p3-p0)) . ((p3-p2) x (p1-p2)) for the halves along p1-p3, and
// l = ((p1-p2) x (p1-p0)) . ((p3-p0) x (p3-p2)) for the halves along p0-p2.
void getQuadDiagonalProducts(const double p0[3], const double p1[3], const double p2[3],
                             const double p3[3], double *o, double *l);

// 1 when the quad p0..p3 is split along p1-p3, 0 when along p0-p2 (also on ties and NaN).
int32_t boolSpinTrigon(const double p0[3], const double p1[3], const double p2[3],
                       const double p3[3]);

// Scan callbacks; data is the instance (the MeshEditOp for polScanEmpty). All answer 0.
int32_t getTmpNumEdges(void *data, const EDPolygonInfo *polygon);
int32_t initPointUserData(void *data, const EDPointInfo *point);
int32_t makeMeshData(void *data, const EDPolygonInfo *polygon);
int32_t polScanEmpty(void *data, const EDPolygonInfo *polygon);

// Scans one layer set (layer selector 0 or 2) into mesh through inst->editOp. Answers 1
// when the host reported points and polygons for it, else 0 (the mesh then stays empty).
// When a pool cannot be allocated the mesh is left empty.
int32_t scanLayerIntoMesh(InstData *inst, MeshData *mesh, int32_t layer);

// At least `bytes` of scratch memory for a kernel working on this mesh, kept with the mesh
// from one drag step to the next (its contents are not kept: the caller fills it) and freed
// with the mesh's records; null when it cannot be allocated.
void *meshKernelScratch(MeshData *mesh, size_t bytes);

// Releases both meshes (heap adjacency arrays, pools, grids) and the triangulation
// workspace, leaving them empty. Safe on empty meshes.
void destroyMeshData(InstData *inst);

// For every point: basePos = pos, and normal = the normalised sum of the normals of its
// polygons (zero when the sum is shorter than kZeroLength). Polygon normals must be current.
void setBasePositionsAndNormals(MeshData *mesh);

// Hands point->pos to the host with pntMove. A position that is not finite is never handed
// over: pos becomes the host's current position for the point (or origPos) first.
void handPointToHost(const MeshEditOp *op, PointData *point);

// Unit normal of a triangle or quad at the given corner positions, by the rule of
// setNormOfAllPolygons (zero when degenerate).
void computePolygonNormal(const double *const corners[4], int32_t numCorners, double normal[3]);
