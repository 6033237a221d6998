// One step of the shrink simulation: every skin point moves inward by one step, stops at
// the offset in front of the body (or is pushed back out), is relaxed by the kernel of the
// shrink type, is corrected once more against the body, and goes back to the host.
//
// Nothing but pos carries over from one step to the next: normals, move limits, basePos
// and the skin's grid are rebuilt by every call from the positions found at entry.
#include "collision/collision.h"
#include "dynamics.h"
#include "mesh/mesh.h"
#include "runtime/crt.h"
#include "shell/instance.h"

static const double kSelfLimitFactor = 0.01;

static void inwardOf(const PointData *point, double inward[3]) {
  inward[0] = -point->normal[0];
  inward[1] = -point->normal[1];
  inward[2] = -point->normal[2];
}

static void moveAgainstNormal(PointData *point, const double from[3], double distance) {
  for (int k = 0; k < 3; k++) point->pos[k] = from[k] - distance * point->normal[k];
}

double stepLength(const InstData *inst) {
  double pixelDistance = inst->pixelStep * inst->pixelSize;
  return inst->edgeStep < pixelDistance ? inst->edgeStep : pixelDistance;
}

// How far a self cast needs to look: a hit at w gives the limit w x kSelfLimitFactor, which
// changes the move only while it is below the step, so a hit at or beyond a reach whose
// limit is not below the step moves the point exactly as no hit does. The relative slack
// (far above the rounding of the products) keeps every limit from beyond the reach at or
// above the step. Without a usable step the cast looks as far as there is.
double getSelfCastReach(const InstData *inst) {
  double reach = stepLength(inst) / kSelfLimitFactor * (1.0 + 1e-9);
  return reach > 0.0 && reach < kNoFrontHit ? reach : kNoFrontHit;
}

// The skin may advance at most 1% of the distance to its own opposite side per step, so
// thin parts close slowly instead of passing through themselves. A point whose opposite
// side lies beyond the reach gets no limit: its move is the same either way.
void setMoveLimitsFromSelfCast(InstData *inst) {
  double reach = getSelfCastReach(inst);
  for (PointData *point = inst->fgMesh.pointList; point; point = point->next) {
    double inward[3];
    inwardOf(point, inward);
    getSelfCollisionPolyWithin(inst, point, inward, reach);
    point->moveLimit =
        inst->frontHitPoly != NULL ? inst->frontHitDist * kSelfLimitFactor : kNoMoveLimit;
  }
}

static double clampTo(double h, double limit) {
  return h > limit ? limit : h;
}

// The step clamped by the body hits of the cast just made from basePos: a surface ahead
// that faces the point stops it at the offset; a surface behind whose front the point has
// passed pushes it back out (the clamp may turn negative, moving the point outward).
double clampStepByBody(const InstData *inst, double h) {
  int front = inst->frontHitPoly != NULL, back = inst->backHitPoly != NULL;
  int frontNearer = front && (!back || inst->frontHitDist < -inst->backHitDist);
  if (frontNearer) {
    if (inst->frontHitSameDir == 0) h = clampTo(h, inst->frontHitDist - inst->offset);
  } else if (back) {
    if (inst->backHitSameDir == 0) h = clampTo(h, inst->backHitDist - inst->offset);
  }
  return h;
}

static void moveInward(InstData *inst) {
  double step = stepLength(inst);
  for (PointData *point = inst->fgMesh.pointList; point; point = point->next) {
    double h = step < point->moveLimit ? step : point->moveLimit;
    double inward[3];
    inwardOf(point, inward);
    getCollisionPoly(inst, point->basePos, inward);
    h = clampStepByBody(inst, h);
    moveAgainstNormal(point, point->basePos, h);
  }
}

static void runRelaxationKernel(InstData *inst) {
  switch (inst->methodType) {
    case kMethodWrap: relaxByEdgeLengths(inst, kEdgeRatio); break;
    case kMethodBelt: relaxByEdgeLengths(inst, kEdgeDifference); break;
    case kMethodStick: relaxByPolygonShapes(inst, 1.0); break;
    default: break;  // other types move and correct the skin without relaxing it
  }
}

// The correction after the kernel deliberately differs from the shrink move's clamp: it
// casts from the relaxed pos; with both hits and the front nearer it acts only on a front
// polygon seen from behind; with a front hit alone it only ever moves the point outward.
// A point between a front polygon seen from behind and a back polygon seen from behind is
// inside the body by both casts (the kernel carried it in, or its normal turned over), so
// it leaves through the nearer, front, polygon to the offset beyond it; stopping the offset
// before that polygon would keep it inside.
void runFinalCollisionPass(InstData *inst) {
  for (PointData *point = inst->fgMesh.pointList; point; point = point->next) {
    double inward[3];
    inwardOf(point, inward);
    getCollisionPoly(inst, point->pos, inward);
    int front = inst->frontHitPoly != NULL, back = inst->backHitPoly != NULL;
    double from[3] = {point->pos[0], point->pos[1], point->pos[2]};
    if (front && back && inst->frontHitDist < -inst->backHitDist) {
      if (inst->frontHitSameDir == 1 && inst->backHitSameDir == 0)
        moveAgainstNormal(point, from, inst->frontHitDist + inst->offset);
      else if (inst->frontHitSameDir == 1)
        moveAgainstNormal(point, from, inst->frontHitDist - inst->offset);
    } else if (back) {
      if (inst->backHitSameDir == 0)
        moveAgainstNormal(point, from, inst->backHitDist - inst->offset);
    } else if (front) {
      if (inst->frontHitSameDir == 0 && inst->frontHitDist - inst->offset < 0.0)
        moveAgainstNormal(point, from, inst->frontHitDist - inst->offset);
    }
  }
}

static void handPointsToHost(InstData *inst) {
  MeshEditOp *op = inst->editOp;
  for (PointData *point = inst->fgMesh.pointList; point; point = point->next)
    handPointToHost(op, point);
}

void runTautskinWithDynamics(InstData *inst) {
  TS_ASSERT(inst->fgMesh.polyList != NULL && inst->bgMesh.polyList != NULL);
  MeshData *skin = &inst->fgMesh;
  // skin surface: polygon normals, boxes and the skin's own grid
  setNormOfAllPolygons(skin);
  makePolyMat3D(skin);
  // point normals and the start of the move
  setBasePositionsAndNormals(skin);
  // move limits from the self cast
  setMoveLimitsFromSelfCast(inst);
  // shrink move, stopped at the offset in front of the body
  moveInward(inst);
  // relaxation toward the scanned shape
  runRelaxationKernel(inst);
  // final collision pass
  runFinalCollisionPass(inst);
  // write-back in list order
  handPointsToHost(inst);
}
