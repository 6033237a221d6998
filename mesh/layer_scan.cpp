// Layer scanning and release: counts a layer set's polygons, sizes the mesh's pools from
// that count, clears the host's per-point user data and adds every usable polygon; and
// releases both meshes again.
//
// The pools hold 16 records beyond the counting pass's estimate, which bounds what the
// polygon scan can add; a polygon that would still not fit is skipped. A pool that cannot
// be allocated leaves the mesh empty.
#include "mesh.h"
#include "pools.h"
#include "runtime/crt.h"
#include "shell/instance.h"

static int32_t isTakenType(uint32_t type) {
  return type == (uint32_t)LWPOLTYPE_FACE || type == (uint32_t)LWPOLTYPE_SUBD ||
         type == (uint32_t)LWPOLTYPE_PTCH;
}

// The room a pool needs; a count the host cannot mean gives a size the pool refuses.
static int32_t poolRoom(int32_t count) {
  return count >= 0 && count <= INT32_MAX - kPoolSpare ? count + kPoolSpare : -1;
}

static void releaseMesh(MeshData *mesh) {
  releaseMeshRecords(mesh);
  destroyMat3D(&mesh->polyMat);
}

// An n-gon is counted as its n - 2 triangles with their 2n - 3 distinct sides.
int32_t getTmpNumEdges(void *data, const EDPolygonInfo *polygon) {
  InstData *inst = (InstData *)data;
  int32_t n = polygon->numPnts > 0 ? polygon->numPnts : 0;
  if (n < 4) {
    inst->numEdgesEstimate += n;
    inst->numTrianglesEstimate += 1;
  } else {
    inst->numEdgesEstimate += 2 * n - 3;
    inst->numTrianglesEstimate += n - 2;
  }
  return 0;
}

int32_t initPointUserData(void *data, const EDPointInfo *point) {
  (void)data;
  if (point->userData) *(PointData **)point->userData = NULL;
  return 0;
}

int32_t makeMeshData(void *data, const EDPolygonInfo *polygon) {
  InstData *inst = (InstData *)data;
  if (!isTakenType(polygon->type) || polygon->numPnts < 3 || !polygon->points) return 0;
  if (polygon->numPnts == 3) {
    add1PolygonToList(inst, polygon, polygon->points, 3);
  } else if (polygon->numPnts == 4) {
    tryToAdd1QuadPolygonToList(inst, polygon, polygon->points);
  } else {
    cutNgonIntoMesh(inst, polygon);
  }
  return 0;
}

// The scan that a repeat build runs: the host wants a scan, the meshes are kept as they are.
int32_t polScanEmpty(void *data, const EDPolygonInfo *polygon) {
  (void)data;
  (void)polygon;
  return 0;
}

int32_t scanLayerIntoMesh(InstData *inst, MeshData *mesh, int32_t layer) {
  TS_ASSERT(inst->editOp);
  TS_ASSERT(!mesh->pointPool && !mesh->polyPool && !mesh->edgePool);
  const MeshEditOp *op = inst->editOp;

  // the mesh the scan callbacks fill
  inst->scanMesh = mesh;

  // the layer set's counts; without points or polygons there is nothing to scan
  int32_t pointCount = op->pointCount(op->state, layer, 0);
  int32_t polyCount = op->polyCount(op->state, layer, 0);
  if (pointCount <= 0 || polyCount <= 0) return 0;

  // polygon and edge estimates from the counting pass
  inst->numEdgesEstimate = 0;
  inst->numTrianglesEstimate = 0;
  op->polyScan(op->state, getTmpNumEdges, inst, layer);

  // the three pools, all or none
  if (!allocateMeshPools(mesh, poolRoom(pointCount), poolRoom(inst->numTrianglesEstimate),
                         poolRoom(inst->numEdgesEstimate)))
    return 1;

  // no point has a record yet
  op->pointScan(op->state, initPointUserData, inst, layer);

  // every usable polygon into the mesh
  op->polyScan(op->state, makeMeshData, inst, layer);
  return 1;
}

void destroyMeshData(InstData *inst) {
  releaseMesh(&inst->fgMesh);
  releaseMesh(&inst->bgMesh);
  destroyTCDTriangulationData(&inst->triangulation);
}
