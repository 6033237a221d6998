// The n-gon branch of the polygon scan: a host polygon of five or more points enters the
// scan mesh as the triangles and quads of its cut in its own plane.
//
// A polygon adds nothing when its positions are not finite, when memory runs out (which
// sets inst->memoryShort), or when the cut finds no ear; the scan goes on with the next
// polygon either way.
#include "mesh.h"
#include "runtime/crt.h"
#include "shell/instance.h"
#include "triangulation/triangulation.h"

// Positions of the polygon's points from the host, in polygon order; null when memory runs
// out or a coordinate is not finite. The caller frees the array.
static double *fetchPositions(InstData *inst, const EDPolygonInfo *polygon) {
  const MeshEditOp *op = inst->editOp;
  int32_t n = polygon->numPnts;
  double *positions = (double *)moduleAlloc((size_t)n * 3 * sizeof(double));
  if (!positions) {
    inst->memoryShort = 1;
    return NULL;
  }
  for (int32_t k = 0; k < 3 * n; k++) positions[k] = 0.0;
  for (int32_t k = 0; k < n; k++) op->pointPos(op->state, polygon->points[k], positions + 3 * k);
  for (int32_t k = 0; k < 3 * n; k++)
    if (!isFiniteValue(positions[k])) {
      moduleFree(positions);
      return NULL;
    }
  return positions;
}

// Every piece that was not absorbed into a quad, with the host polygon's identifier and its
// corners' host points.
static void addPiecesToMesh(InstData *inst, const EDPolygonInfo *polygon) {
  for (const Trigon *trigon = inst->triangulation.trigonList; trigon; trigon = trigon->next) {
    if (trigon->absorbed) continue;
    LWPntID ids[4];
    for (int32_t k = 0; k < trigon->numCorners; k++)
      ids[k] = polygon->points[trigon->corners[k]->index];
    if (trigon->numCorners == 3)
      add1PolygonToList(inst, polygon, ids, 3);
    else
      tryToAdd1QuadPolygonToList(inst, polygon, ids);
  }
}

void cutNgonIntoMesh(InstData *inst, const EDPolygonInfo *polygon) {
  TS_ASSERT(inst != NULL && inst->editOp != NULL && polygon != NULL);
  TS_ASSERT(polygon->numPnts >= 5 && polygon->points != NULL);
  double *positions = fetchPositions(inst, polygon);
  if (!positions) return;
  PolygonCutResult cut = cutPolygonIntoPieces(&inst->triangulation, positions, polygon->numPnts);
  if (cut == kPolygonCutNoMemory) inst->memoryShort = 1;
  if (cut == kPolygonCutDone) addPiecesToMesh(inst, polygon);
  moduleFree(positions);
}
