// Record pools of a mesh: three blocks per mesh, records taken in order, everything
// released in one pass.
#include "pools.h"

#include "runtime/crt.h"
#include "runtime/pool.h"

// The next record of a pool, zero-filled and counted.
static void *takeRecord(void *pool, int32_t *count, int32_t capacity, size_t recordSize) {
  // The count doubles as the index of the next free slot: with 5 records taken, slot 5 is next. A
  // full or null pool leaves the count unchanged.
  void *record = takePoolRecord(pool, *count, capacity, recordSize);
  if (!record) return NULL;
  // Pool memory arrives uninitialised, and callers rely on the zeros: new points start with no
  // neighbours, and an edge's null polyB means a second polygon can still attach.
  memset(record, 0, recordSize);
  (*count)++;
  return record;
}

// Heap arrays exist exactly while a count is past the built-in storage.
static void freeHeapAdjacency(PointData *point) {
  // A count equal to kInlineNeighbors still fits inside the record, so the test must be strict;
  // otherwise an address within the pool would be freed.
  if (point->numNeighbors > kInlineNeighbors) {
    moduleFree(point->neighbors);
    moduleFree(point->edges);
  }
  if (point->numPolys > kInlinePolys) {
    moduleFree(point->polys);
    moduleFree(point->polyCorners);
  }
  point->neighbors = point->neighborsInline;
  point->edges = point->edgesInline;
  point->polys = point->polysInline;
  point->polyCorners = point->polyCornersInline;
  point->numNeighbors = 0;
  point->numPolys = 0;
}

int32_t allocateMeshPools(MeshData *mesh, int32_t pointRoom, int32_t polyRoom, int32_t edgeRoom) {
  TS_ASSERT(!mesh->pointPool && !mesh->polyPool && !mesh->edgePool);
  mesh->pointPool = (PointData *)allocatePool(pointRoom, sizeof(PointData));
  mesh->polyPool = (PolyData *)allocatePool(polyRoom, sizeof(PolyData));
  mesh->edgePool = (EdgeData *)allocatePool(edgeRoom, sizeof(EdgeData));
  // The release walks pointList, which is reset only further down, so the list must already be
  // null or valid on entry.
  if (!mesh->pointPool || !mesh->polyPool || !mesh->edgePool) {
    releaseMeshRecords(mesh);
    return 0;
  }
  mesh->pointCapacity = pointRoom;
  mesh->polyCapacity = polyRoom;
  mesh->edgeCapacity = edgeRoom;
  mesh->pointList = NULL;
  mesh->polyList = NULL;
  mesh->edgeList = NULL;
  mesh->numPoints = 0;
  mesh->numPolys = 0;
  mesh->numEdges = 0;
  return 1;
}

PointData *takePointRecord(MeshData *mesh) {
  // The record is not yet in pointList; the caller links it, and only linked points have their
  // heap arrays freed at release.
  return (PointData *)takeRecord(mesh->pointPool, &mesh->numPoints, mesh->pointCapacity,
                                 sizeof(PointData));
}

PolyData *takePolyRecord(MeshData *mesh) {
  return (PolyData *)takeRecord(mesh->polyPool, &mesh->numPolys, mesh->polyCapacity,
                                sizeof(PolyData));
}

EdgeData *takeEdgeRecord(MeshData *mesh) {
  return (EdgeData *)takeRecord(mesh->edgePool, &mesh->numEdges, mesh->edgeCapacity,
                                sizeof(EdgeData));
}

void releaseMeshRecords(MeshData *mesh) {
  // This must precede freeing the point pool, because the records hold the only pointers to their
  // heap arrays.
  for (PointData *point = mesh->pointList; point; point = point->next) freeHeapAdjacency(point);
  freePool(mesh->pointPool, mesh->pointCapacity, sizeof(PointData));
  freePool(mesh->polyPool, mesh->polyCapacity, sizeof(PolyData));
  freePool(mesh->edgePool, mesh->edgeCapacity, sizeof(EdgeData));
  mesh->pointList = NULL;
  mesh->pointPool = NULL;
  mesh->polyList = NULL;
  mesh->polyPool = NULL;
  mesh->edgeList = NULL;
  mesh->edgePool = NULL;
  mesh->numPoints = 0;
  mesh->numPolys = 0;
  mesh->numEdges = 0;
  mesh->pointCapacity = 0;
  mesh->polyCapacity = 0;
  mesh->edgeCapacity = 0;
  moduleFree(mesh->kernelScratch);
  mesh->kernelScratch = NULL;
  mesh->kernelScratchBytes = 0;
}

void *meshKernelScratch(MeshData *mesh, size_t bytes) {
  // The block only grows, and growing discards its contents and invalidates earlier pointers.
  // After a request for 4096 bytes, one for 1000 returns the same block, while 5000 replaces it.
  if (mesh->kernelScratchBytes < bytes) {
    moduleFree(mesh->kernelScratch);
    mesh->kernelScratch = moduleAlloc(bytes);
    // Recording 0 after a failure makes the next non-zero request try again.
    mesh->kernelScratchBytes = mesh->kernelScratch ? bytes : 0;
  }
  return mesh->kernelScratch;
}
