// A plug-in module built against a wrong layout of MeshEditOp: its build moves points
// through the slot at byte 64, where an earlier declaration of ours had pntMove (the host
// has polyInfo there). Everything else is right, so the host gets as far as the first
// build; the end-to-end tests check that it then stops the run naming the slot.
#include <stddef.h>
#include <stdint.h>

#include "hostapi/lwmodule.h"
#include "hostapi/lwtool.h"
#include "hostapi/lwxpanel.h"

namespace {

int32_t gType = 1;
double gOffset = 0.0;
int32_t gTestCode = 0;
LWXPanelFuncs *gPanelFuncs;
int gInstance;

LWXPanelControl gControls[] = {
    {0x8002, "Type", "iPopChoice"}, {0x8003, "Offset", "distance"}, {0, nullptr, nullptr}};
LWXPanelDataDesc gData[] = {
    {0x8002, "Type", "integer"}, {0x8003, "Offset", "distance"}, {0, nullptr, nullptr}};
LWXPanelHint gHints[] = {nullptr};

typedef EDError WrongMoveFunc(EDStateRef state, LWPntID point, const double *xyz);

EDError movePoint(void *data, const EDPointInfo *point) {
  const MeshEditOp *op = static_cast<const MeshEditOp *>(data);
  WrongMoveFunc *move;
  const char *slot = reinterpret_cast<const char *>(op) + 64;
  __builtin_memcpy(&move, slot, sizeof move);
  return move(op->state, point->pnt, point->position);
}

const char *build(LWInstance, MeshEditOp *op) {
  op->pointScan(op->state, movePoint, op, OPLYR_PRIMARY);
  op->done(op->state, EDERR_NONE, 0);
  gTestCode = LWT_TEST_NOTHING;
  return nullptr;
}

int32_t test(LWInstance) {
  return gTestCode;
}
int32_t down(LWInstance, LWToolEvent *) {
  gTestCode = LWT_TEST_UPDATE;
  return 1;
}
void end(LWInstance, int32_t) {}

void *get(void *, uint32_t vid) {
  return vid == 0x8002 ? static_cast<void *>(&gType) : vid == 0x8003 ? &gOffset : nullptr;
}
LWXPRefreshCode set(void *, uint32_t vid, void *value) {
  if (vid == 0x8002)
    gType = *static_cast<int32_t *>(value);
  else if (vid == 0x8003)
    gOffset = *static_cast<double *>(value);
  else
    return LWXPRC_NONE;
  return LWXPRC_DFLT;
}

LWXPanelID panel(LWInstance) {
  LWXPanelID id = gPanelFuncs->create(LWXP_VIEW, gControls);
  if (!id) return nullptr;
  gPanelFuncs->hint(id, 0, gHints);
  gPanelFuncs->describe(id, gData, get, set);
  return id;
}

int32_t activate(int32_t version, GlobalFunc *global, void *local, void *) {
  if (version != LWMESHEDITTOOL_VERSION) return AFUNC_BADVERSION;
  gPanelFuncs = static_cast<LWXPanelFuncs *>(global(LWXPANELFUNCS_GLOBAL, GFUSE_TRANSIENT));
  if (!gPanelFuncs) return AFUNC_BADGLOBAL;
  LWMeshEditTool *tool = static_cast<LWMeshEditTool *>(local);
  tool->instance = &gInstance;
  tool->tool->down = down;
  tool->tool->panel = panel;
  tool->test = test;
  tool->build = build;
  tool->end = end;
  return AFUNC_OK;
}

void *startup() {
  return &gInstance;
}
void shutdown(void *) {}

const ServerTagInfo kTags[] = {{"Wrong slot", SRVTAG_BUTTONNAME}, {"", 0}};
const ServerRecord kServers[] = {{LWMESHEDITTOOL_CLASS, "Test_WrongSlot", activate, kTags},
                                 {nullptr, nullptr, nullptr, nullptr}};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ModuleDescriptor _mod_descrip = {
    MOD_SYSSYNC, MOD_SYSVER, MOD_MACHINE_LINUX, startup, shutdown, kServers};
