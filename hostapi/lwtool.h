// The interactive tool interface: tool events, the tool's callback table and the
// mesh-edit tool record that activation fills.
//
// Layouts are ours (see lwmodule.h), except four byte positions of LWToolEvent that the
// host pins in 64-bit builds: the pixel vector at 120, the drag distance at 192 and the
// pointer x and y at 224 and 228. The padding fields keep them there.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lwmeshedit.h"
#include "lwxpanel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LWToolEvent {
  double posRaw[3];       // 0: pointer position in model space
  double posSnap[3];      // 24
  double deltaRaw[3];     // 48: model-space movement since the press
  double deltaSnap[3];    // 72
  double axis[3];         // 96: view axis
  double pixelVector[3];  // 120: its length is the model-space size of one screen pixel
  double reserved0[6];    // 144
  double dragDistance;    // 192: drag distance in model units since the press
  double reserved1[3];    // 200
  int32_t pointerX;       // 224: pointer position in pixels
  int32_t pointerY;       // 228
  int32_t deltaX;         // 232: pixels since the press
  int32_t deltaY;         // 236
  int32_t flags;          // 240
  int32_t portAxis;       // 244
} LWToolEvent;

#if UINTPTR_MAX == UINT64_MAX
static_assert(offsetof(LWToolEvent, pixelVector) == 120, "pixel vector at byte 120");
static_assert(offsetof(LWToolEvent, dragDistance) == 192, "drag distance at byte 192");
static_assert(offsetof(LWToolEvent, pointerX) == 224, "pointer x at byte 224");
static_assert(offsetof(LWToolEvent, pointerY) == 228, "pointer y at byte 228");
#endif

typedef struct LWWireDrawAccess LWWireDrawAccess;  // the host's wireframe drawing access
typedef void *LWInstance;
typedef const char *LWError;

// Codes of the tool's event callback.
enum { kToolEventDrop = 0, kToolEventReset = 1, kToolEventActivate = 2 };
// Bits of the test callback's answer.
enum { kToolTestNothing = 0, kToolTestUpdate = 1, kToolTestReject = 3, kToolTestAsk = 0x1000000 };

typedef struct LWToolFuncs {
  void (*done)(LWInstance instance);
  void (*draw)(LWInstance instance, LWWireDrawAccess *access);
  const char *(*help)(LWInstance instance, LWToolEvent *event);
  int32_t (*dirty)(LWInstance instance);
  int32_t (*count)(LWInstance instance, LWToolEvent *event);
  int32_t (*handle)(LWInstance instance, LWToolEvent *event, int32_t index, double pos[3]);
  int32_t (*start)(LWInstance instance, LWToolEvent *event);
  int32_t (*adjust)(LWInstance instance, LWToolEvent *event, int32_t index);
  int32_t (*down)(LWInstance instance, LWToolEvent *event);
  void (*move)(LWInstance instance, LWToolEvent *event);
  void (*up)(LWInstance instance, LWToolEvent *event);
  void (*event)(LWInstance instance, int32_t code);
  LWXPanelID (*panel)(LWInstance instance);
} LWToolFuncs;

typedef struct LWMeshEditTool {
  LWInstance instance;
  LWToolFuncs *tool;
  int32_t (*test)(LWInstance instance);
  LWError (*build)(LWInstance instance, MeshEditOp *op);
  void (*end)(LWInstance instance, int32_t keep);
} LWMeshEditTool;

enum { kMeshEditToolVersion = 4 };

#ifdef __cplusplus
}
#endif
