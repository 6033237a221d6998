// Drag interaction and the tool's small callbacks: they only update the instance; the mesh
// work happens in the build callback.
//
// Moves that arrive between a build and the following redraw are dropped, not queued, so
// the host runs at most one build per redraw however fast the pointer moves.
#include "geometry/geometry.h"
#include "runtime/crt.h"
#include "tautskin.h"

static InstData *instanceOf(LWInstance instance) {
  return (InstData *)instance;
}

int32_t TautskinDown(LWInstance instance, LWToolEvent *event) {
  InstData *inst = instanceOf(instance);
  double pixel[3] = {event->ax[0], event->ax[1], event->ax[2]};
  double pixelSize = normalize3D(pixel);
  // A pixel vector that is not finite would make every shrink step NaN, and a NaN step
  // loses every clamp: keep the pixel size of the previous press.
  if (isFiniteValue(pixelSize)) inst->pixelSize = pixelSize;
  inst->amountAtDown = inst->amount;
  inst->pixelStep = 0.0;
  inst->lastX = event->dx;
  inst->lastY = event->dy;
  inst->testCode = LWT_TEST_UPDATE;
  return 1;
}

void TautskinMove(LWInstance instance, LWToolEvent *event) {
  InstData *inst = instanceOf(instance);
  if (inst->redrawPending == 1) return;
  double amount = inst->amountAtDown + event->pxRaw;
  // Written so that a NaN sum also gives 0.
  inst->amount = amount > 0.0 ? amount : 0.0;
  // The host's pointer coordinates are offsets from the press; their differences are
  // the pointer's travel between events.
  double dx = (double)event->dx - (double)inst->lastX;
  double dy = (double)event->dy - (double)inst->lastY;
  inst->pixelStep = sqrt(dx * dx + dy * dy);
  inst->lastX = event->dx;
  inst->lastY = event->dy;
  inst->testCode = LWT_TEST_UPDATE;
}

void TautskinUp(LWInstance instance, LWToolEvent *event) {
  (void)event;
  instanceOf(instance)->pixelStep = 0.0;
}

void TautskinDraw(LWInstance instance, LWWireDrawAccess *access) {
  (void)access;
  instanceOf(instance)->redrawPending = 0;
}

int32_t TautskinDirty(LWInstance instance) {
  return instanceOf(instance)->redrawPending == 1 ? LWT_DIRTY_WIREFRAME | LWT_DIRTY_HELPTEXT : 0;
}

void TautskinEvent(LWInstance instance, int32_t code) {
  if (code == LWT_EVENT_DROP) instanceOf(instance)->testCode = LWT_TEST_REJECT;
}

int32_t TautskinTest(LWInstance instance) {
  // Bit 24 asks the host for 8 bytes of user data per point: the PointData pointer.
  return instanceOf(instance)->testCode | (int32_t)LWT_VMEM(sizeof(PointData *));
}

const char *TautskinHelp(LWInstance instance, LWToolEvent *event) {
  (void)instance;
  (void)event;
  return "Tautskin.";
}

void TautskinDone(LWInstance instance) {
  InstData *inst = instanceOf(instance);
  inst->testCode = 0;
  inst->redrawPending = 0;
  inst->meshReady = 0;
  destroyMeshData(inst);
}

void TautskinEnd(LWInstance instance, int32_t keep) {
  (void)keep;
  InstData *inst = instanceOf(instance);
  destroyMeshData(inst);
  inst->testCode = 0;
  inst->redrawPending = 0;
  inst->meshReady = 0;
}
