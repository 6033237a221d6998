// The build driver: the first build of an edit scans and prepares both meshes; every build
// then moves the skin, by the "Normal" pass or by one shrink step, and closes the edit.
//
// The build always answers success: a skin or body without polygons ends the build without
// moving anything, and the next build scans again.
#include "collision/collision.h"
#include "dynamics/dynamics.h"
#include "geometry/geometry.h"
#include "runtime/crt.h"
#include "tautskin.h"

static void finishBuild(InstData *inst) {
  MeshEditOp *op = inst->editOp;
  op->done(op->state, 0, 0);
  inst->testCode = 0;
  inst->redrawPending = 1;
}

// Scans both layer sets and prepares them; answers 0 when either mesh has no polygon, and
// when memory ran out on the way: a mesh with a polygon missing or a body without its grid
// would let the skin through the body, so such a build moves nothing and releases what it
// made, and the next build scans again.
static int32_t prepareMeshes(InstData *inst) {
  destroyMeshData(inst);
  inst->memoryShort = 0;
  if (scanLayerIntoMesh(inst, &inst->fgMesh, OPLYR_PRIMARY))
    scanLayerIntoMesh(inst, &inst->bgMesh, OPLYR_BG);
  if (inst->fgMesh.polyList == NULL || inst->bgMesh.polyList == NULL) return 0;
  setEdgeLengthsAndBorders(inst, &inst->fgMesh);
  setNormOfAllPolygons(&inst->bgMesh);
  makePolyMat3D(&inst->bgMesh);
  if (inst->memoryShort || inst->bgMesh.polyMat.root == NULL) {
    destroyMeshData(inst);
    return 0;
  }
  inst->amount = 0.0;
  inst->meshReady = 1;
  inst->normalsStale = 1;
  return 1;
}

// basePos, normals and move limits of the "Normal" pass, with the offset in force now.
static void refreshNormalPassLimits(InstData *inst) {
  MeshData *skin = &inst->fgMesh;
  setNormOfAllPolygons(skin);
  setBasePositionsAndNormals(skin);
  for (PointData *point = skin->pointList; point; point = point->next) {
    point->moveLimit = kNoMoveLimit;
    if (!point->selected) continue;
    double inward[3] = {-point->normal[0], -point->normal[1], -point->normal[2]};
    getCollisionPoly(inst, point->basePos, inward);
    if (inst->frontHitPoly != NULL) point->moveLimit = inst->frontHitDist - inst->offset;
  }
  inst->normalsStale = 0;
}

void runNormalPass(InstData *inst) {
  if (inst->normalsStale == 1) refreshNormalPassLimits(inst);
  MeshEditOp *op = inst->editOp;
  for (PointData *point = inst->fgMesh.pointList; point; point = point->next) {
    if (point->selected) {
      // Absolute from basePos: dragging back reduces the movement.
      double d = inst->amount < point->moveLimit ? inst->amount : point->moveLimit;
      for (int k = 0; k < 3; k++) point->pos[k] = point->basePos[k] - d * point->normal[k];
    }
    handPointToHost(op, point);
  }
}

LWError TautskinBuild(LWInstance instance, MeshEditOp *op) {
  InstData *inst = (InstData *)instance;
  inst->editOp = op;
  if (inst->meshReady == 1) {
    // Repeat build: the meshes stay; the scan keeps the host's edit protocol.
    op->polyScan(op->state, polScanEmpty, op, OPLYR_PRIMARY);
  } else if (!prepareMeshes(inst)) {
    finishBuild(inst);
    return NULL;
  }
  if (inst->methodType == kMethodNormal)
    runNormalPass(inst);
  else
    runTautskinWithDynamics(inst);
  finishBuild(inst);
  return NULL;
}
