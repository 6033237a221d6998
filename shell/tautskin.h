// The plug-in shell: the module's entry points, activation, panel and value callbacks, drag
// callbacks, the build driver and the module's globals.
//
// The module keeps exactly one instance, stInstData, whose address every callback gets.
// Callbacks run one at a time on the host's thread; nothing here is guarded.
#pragma once

#include <stdint.h>

#include "hostapi/lwmodule.h"
#include "hostapi/lwtool.h"
#include "hostapi/lwxpanel.h"
#include "instance.h"

// Control ids of the panel.
enum { kControlVersion = 0x8001, kControlType = 0x8002, kControlOffset = 0x8003 };

extern InstData stInstData;
extern uint8_t stFirstInit;
extern GlobalFunc *GLB;
extern LWXPanelFuncs *xpanf;
extern LWXPanelID xpanelID;

// Module entry; _mod_descrip is the exported descriptor.
extern "C" const ModuleDescriptor _mod_descrip;
extern "C" void *Startup(void);
extern "C" void Shutdown(void *startupData);
extern "C" int32_t TautskinActivate(int32_t version, GlobalFunc *global, void *local,
                                    void *serverData);

// Panel and values.
LWXPanelID TautskinPanel(LWInstance instance);
void *TautskinGet(void *instance, uint32_t id);
LWXPRefreshCode TautskinSet(void *instance, uint32_t id, void *value);

// Drag interaction and tool callbacks.
int32_t TautskinDown(LWInstance instance, LWToolEvent *event);
void TautskinMove(LWInstance instance, LWToolEvent *event);
void TautskinUp(LWInstance instance, LWToolEvent *event);
void TautskinDraw(LWInstance instance, LWWireDrawAccess *access);
int32_t TautskinDirty(LWInstance instance);
void TautskinEvent(LWInstance instance, int32_t code);
int32_t TautskinTest(LWInstance instance);
const char *TautskinHelp(LWInstance instance, LWToolEvent *event);
void TautskinDone(LWInstance instance);
void TautskinEnd(LWInstance instance, int32_t keep);

// The build driver: always answers null (success).
LWError TautskinBuild(LWInstance instance, MeshEditOp *op);

// The "Normal" pass of the build driver.
void runNormalPass(InstData *inst);
