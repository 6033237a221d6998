// Record pools of a mesh: three blocks per mesh, records taken in order, everything
// released in one pass.
#include "pools.h"

#include "hostapi/crt.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TS_POOL_POISONING 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TS_POOL_POISONING 1
#endif

#if defined(TS_POOL_POISONING)
#include <sanitizer/asan_interface.h>
#define POISON_POOL_ROOM(addr, size) ASAN_POISON_MEMORY_REGION((addr), (size))
#define UNPOISON_RECORD(addr, size) ASAN_UNPOISON_MEMORY_REGION((addr), (size))
#else
#define POISON_POOL_ROOM(addr, size) ((void)0)
#define UNPOISON_RECORD(addr, size) ((void)0)
#endif

// A capacity must stay a 32-bit count and its byte size a size_t.
static void *allocatePool(int32_t room, size_t recordSize) {
  if (room <= 0 || (uint64_t)room > SIZE_MAX / recordSize) return NULL;
  void *pool = moduleAlloc((size_t)room * recordSize);
  if (pool) POISON_POOL_ROOM(pool, (size_t)room * recordSize);
  return pool;
}

static void *takeRecord(void *pool, int32_t *count, int32_t capacity, size_t recordSize) {
  if (!pool || *count >= capacity) return NULL;
  unsigned char *record = (unsigned char *)pool + (size_t)*count * recordSize;
  UNPOISON_RECORD(record, recordSize);
  memset(record, 0, recordSize);
  (*count)++;
  return record;
}

// Heap arrays exist exactly while a count is past the built-in storage.
static void freeHeapAdjacency(PointData *point) {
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
  for (PointData *point = mesh->pointList; point; point = point->next) freeHeapAdjacency(point);
  moduleFree(mesh->pointPool);
  moduleFree(mesh->polyPool);
  moduleFree(mesh->edgePool);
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
