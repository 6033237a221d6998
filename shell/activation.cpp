// Module entry: the exported descriptor, the server record, and the activation that
// prepares the one tool instance and hands the host its callbacks.
#include "runtime/crt.h"
#include "tautskin.h"

#if defined(_WIN32)
static const uint32_t kMachineId = MOD_MACHINE_WINDOWS;
#elif defined(__APPLE__) || defined(TAUTSKIN_TARGET_MACOS)
static const uint32_t kMachineId = MOD_MACHINE_MACOS;
#else
static const uint32_t kMachineId = MOD_MACHINE_LINUX;
#endif

// The shrink type and offset of a freshly loaded module.
static const int32_t kFirstMethodType = kMethodStick;
static const double kFirstOffset = 0.0001;
static const float kVersionNumber = 1.04f;
static const double kFirstPixelSize = 2e-6;

InstData stInstData;
uint8_t stFirstInit;
GlobalFunc *GLB;
LWXPanelFuncs *xpanf;

// The tool's name on its button; no language bits.
static const ServerTagInfo srvtag[] = {
    {"Tautskin", SRVTAG_BUTTONNAME},
    {"", 0},
};

TS_MAC_EXPORT const ServerRecord ServerDesc[] = {
    {"MeshEditTool", "Orv_Tautskin", TautskinActivate, srvtag},
    {NULL, NULL, NULL, NULL},
};

// Never read by the module; the macOS bundle exports it for the host.
TS_MAC_EXPORT const uint8_t UserNames[16] = {0};

TS_MAC_EXPORT void *Startup(void) {
  return (void *)(uintptr_t)4;
}

TS_MAC_EXPORT void Shutdown(void *startupData) {
  (void)startupData;
}

TS_EXPORT const ModuleDescriptor _mod_descrip = {
    MOD_SYSSYNC, MOD_SYSVER, kMachineId, Startup, Shutdown, ServerDesc,
};

static void prepareInstance(void) {
  int32_t methodType = kFirstMethodType;
  double offset = kFirstOffset;
  if (stFirstInit == 0) {
    stFirstInit = 1;
  } else {
    methodType = stInstData.methodType;
    offset = stInstData.offset;
  }
  // A host may activate the tool again without done or end in between: release the
  // meshes of the earlier activation before the instance is cleared, so nothing leaks.
  destroyMeshData(&stInstData);
  memset(&stInstData, 0, sizeof stInstData);
  snprintf(stInstData.versionText, sizeof stInstData.versionText, "%0.2f", (double)kVersionNumber);
  stInstData.methodType = methodType;
  stInstData.offset = offset;
  stInstData.pixelSize = kFirstPixelSize;
  stInstData.redrawPending = 1;
  stInstData.testCode = 0;
}

// Only members that hosts of tool interface 4 all have: a 9.x host's records end after
// redo and after end.
static void fillToolRecord(LWMeshEditTool *tool) {
  tool->instance = &stInstData;
  LWToolFuncs *funcs = tool->tool;
  funcs->done = TautskinDone;
  funcs->draw = TautskinDraw;
  funcs->help = TautskinHelp;
  funcs->dirty = TautskinDirty;
  funcs->down = TautskinDown;
  funcs->move = TautskinMove;
  funcs->up = TautskinUp;
  funcs->event = TautskinEvent;
  funcs->panel = TautskinPanel;
  funcs->count = NULL;
  funcs->handle = NULL;
  funcs->start = NULL;
  funcs->adjust = NULL;
  tool->test = TautskinTest;
  tool->build = TautskinBuild;
  tool->end = TautskinEnd;
}

extern "C" int32_t TautskinActivate(int32_t version, GlobalFunc *global, void *local,
                                    void *serverData) {
  (void)serverData;
  if (version != LWMESHEDITTOOL_VERSION) return AFUNC_BADVERSION;
  GLB = global;
  xpanf = (LWXPanelFuncs *)global(LWXPANELFUNCS_GLOBAL, GFUSE_TRANSIENT);
  if (xpanf == NULL) return AFUNC_BADGLOBAL;
  prepareInstance();
  fillToolRecord((LWMeshEditTool *)local);
  return AFUNC_OK;
}
