// The hand-over of a skin point's new position to the host's edit.
//
// The host never receives a position that is not finite. Arithmetic on extreme but finite
// coordinates (a skin near 1e300, a move of 1e201) can overflow into infinities and NaN in
// normals and kernels; such a point keeps the position the host has for it (the one handed
// over last, or the scanned one), and pos takes that position again so that the next step
// starts from a finite place.
#include "mesh.h"
#include "runtime/crt.h"

static int isFinitePosition(const double p[3]) {
  return isFiniteValue(p[0]) && isFiniteValue(p[1]) && isFiniteValue(p[2]);
}

void handPointToHost(const MeshEditOp *op, PointData *point) {
  if (!isFinitePosition(point->pos)) {
    double current[3] = {point->origPos[0], point->origPos[1], point->origPos[2]};
    op->pointPos(op->state, point->id, current);
    for (int k = 0; k < 3; k++)
      point->pos[k] = isFinitePosition(current) ? current[k] : point->origPos[k];
    // The scan takes no point without a finite position, so this is only a host that
    // changed the point during the edit.
    if (!isFinitePosition(point->pos)) return;
  }
  op->pntMove(op->state, point->id, point->pos);
}
