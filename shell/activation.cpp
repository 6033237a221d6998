// Module entry: the exported descriptor, the server record, and the activation that
// prepares the one tool instance and hands the host its callbacks.
#include "host_family.h"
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

// Only members that every tool record and tool table of the accepted versions have
// (host_family.h): a 9.x host's records end after redo and after end.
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
  // One comparison per interface of the family and no loop, so that a family of one
  // interface compiles to the single comparison of a module that knows only that one.
  static_assert(sizeof kHostFamily.interfaces / sizeof kHostFamily.interfaces[0] == 3,
                "one comparison per entry");
  if (version != kHostFamily.interfaces[0].version &&
      (kHostFamily.interfaceCount < 2 || version != kHostFamily.interfaces[1].version) &&
      (kHostFamily.interfaceCount < 3 || version != kHostFamily.interfaces[2].version))
    return AFUNC_BADVERSION;
  GLB = global;
  // The family's panel services in order; the first that answers is the one used. The
  // first name is taken as a constant so that a family of one service compiles to the one
  // call of a module that knows only that service.
  constexpr const char *firstService = kHostFamily.services[0].name;
  int32_t service = 0;
  xpanf = (LWXPanelFuncs *)global(firstService, GFUSE_TRANSIENT);
  while (xpanf == NULL && ++service < kHostFamily.serviceCount)
    xpanf = (LWXPanelFuncs *)global(kHostFamily.services[service].name, GFUSE_TRANSIENT);
  if (xpanf == NULL) return AFUNC_BADGLOBAL;
  if (labelsFollowService(kHostFamily))
    stLabelEncoding = kHostFamily.services[service].labelEncoding;
  prepareInstance();
  fillToolRecord((LWMeshEditTool *)local);
  return AFUNC_OK;
}
