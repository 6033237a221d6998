// The interactive tool interface: tool events, the tool's callback table and the
// mesh-edit tool record that activation fills.
//
// Layouts are the host's (see lwmodule.h). LWToolFuncs is declared as the 2020 family hands
// it and LWMeshEditTool as the 2015 family and later hand it; earlier families' records end
// earlier (the *_SIZE_* constants), so the module writes only the members all of them have.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lwmeshedit.h"
#include "lwxpanel.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LWMESHEDITTOOL_CLASS "MeshEditTool"
// The tool interface version by family: 4 in the 9.x and 2015 families, 6 in 2018, 7 from
// 2020 on.
enum {
  LWMESHEDITTOOL_VERSION = 4,
  LWMESHEDITTOOL_VERSION_2018 = 6,
  LWMESHEDITTOOL_VERSION_2020 = 7,
};

typedef void *LWInstance;
typedef const char *LWError;  // null: no error

typedef struct LWToolEvent {
  double posRaw[3];  // pointer position in model space
  double posSnap[3];
  double deltaRaw[3];  // model-space movement since the button went down
  double deltaSnap[3];
  double axis[3];  // event axis through the position
  double ax[3];    // screen right; its length is the model size of one pixel
  double ay[3];    // screen up, same scale
  double az[3];    // into the screen, same scale
  double pxRaw;    // horizontal pointer travel since the press, in model units
  double pxSnap;
  double pyRaw;  // vertical pointer travel since the press, in model units
  double pySnap;
  int32_t dx;  // pointer offset in pixels from the press position
  int32_t dy;
  int32_t portAxis;    // 0, 1, 2 for orthogonal views, -1 for perspective
  int32_t flags;       // LWTOOLF_*
  int32_t viewNumber;  // viewport 0-3
} LWToolEvent;

enum {
  LWTOOLF_CONSTRAIN = 1,
  LWTOOLF_CONS_X = 2,
  LWTOOLF_CONS_Y = 4,
  LWTOOLF_ALT_BUTTON = 8,
  LWTOOLF_MULTICLICK = 16,
};

// The wireframe drawing access handed to draw; the module draws nothing.
typedef struct LWWireDrawAccess {
  void *data;
  void (*moveTo)(void *data, float pos[3], int32_t lineMode);
  void (*lineTo)(void *data, float pos[3], int32_t coordSystem);
  void (*spline)(void *data, float a[3], float b[3], float c[3], int32_t coordSystem);
  void (*circle)(void *data, double radius, int32_t coordSystem);
  int32_t axis;
  void (*text)(void *data, const char *text, int32_t justify);
  double pxScale;
} LWWireDrawAccess;

// The 2018 family and later append the number of the viewport being drawn (an int at 64),
// making the record 72 bytes.
enum { LWWIREDRAWACCESS_SIZE_2018 = 72, LWWIREDRAWACCESS_VIEWPORT_AT_2018 = 64 };

// Codes of the tool's event callback.
enum {
  LWT_EVENT_DROP = 0,
  LWT_EVENT_RESET = 1,
  LWT_EVENT_ACTIVATE = 2,
  LWT_EVENT_EXTERNAL_ACTION = 3,
};

// Bits of the dirty callback's answer.
enum { LWT_DIRTY_WIREFRAME = 1, LWT_DIRTY_HELPTEXT = 2 };

// The test callback's answer: an action in bits 0-7, and in bits 24-31 (points) and 16-23
// (polygons) the per-element user memory the edit needs, in 8-byte units.
enum {
  LWT_TEST_NOTHING = 0,
  LWT_TEST_UPDATE = 1,
  LWT_TEST_ACCEPT = 2,
  LWT_TEST_REJECT = 3,
  LWT_TEST_CLONE = 4,
  LWT_TEST_ACTION_MASK = 0xFF,
};
#define LWT_VMEM(bytes) ((((uint32_t)(bytes) + 7u) / 8u) << 24)
#define LWT_PMEM(bytes) ((((uint32_t)(bytes) + 7u) / 8u) << 16)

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
  // 9.x family from here.
  int32_t (*undo)(LWInstance instance);
  int32_t (*redo)(LWInstance instance);
  // 2015 family from here.
  void (*track)(LWInstance instance, LWToolEvent *event);
  int32_t (*drawScene)(LWInstance instance, int32_t viewport);
  int32_t (*key)(LWInstance instance, uint16_t key);
  void (*drawOverlay)(LWInstance instance, LWWireDrawAccess *access, int32_t viewport,
                      int32_t pass);
  // 2020 family from here.
  void (*drawUV)(LWInstance instance, LWWireDrawAccess *access);
  int32_t (*drawSceneUV)(LWInstance instance, int32_t viewport);
  void (*drawOverlayUV)(LWInstance instance, LWWireDrawAccess *access, int32_t viewport,
                        int32_t pass);
} LWToolFuncs;

typedef struct LWMeshEditTool {
  LWInstance instance;
  LWToolFuncs *tool;
  int32_t (*test)(LWInstance instance);
  LWError (*build)(LWInstance instance, MeshEditOp *edit);
  void (*end)(LWInstance instance, int32_t keep);
  // 2015 family from here.
  LWError (*select)(LWInstance instance, MeshEditOp *edit);
  uint32_t flags;
} LWMeshEditTool;

// The records' sizes by family (bytes).
enum {
  LWTOOLFUNCS_SIZE_9X = 120,
  LWTOOLFUNCS_SIZE_2015 = 152,  // and 2018
  LWTOOLFUNCS_SIZE_2020 = 176,
  LWMESHEDITTOOL_SIZE_9X = 40,
  LWMESHEDITTOOL_SIZE_2015 = 56,  // and every later family
};

#if UINTPTR_MAX == UINT64_MAX
static_assert(offsetof(LWToolEvent, posRaw) == 0, "posRaw at 0");
static_assert(offsetof(LWToolEvent, posSnap) == 24, "posSnap at 24");
static_assert(offsetof(LWToolEvent, deltaRaw) == 48, "deltaRaw at 48");
static_assert(offsetof(LWToolEvent, deltaSnap) == 72, "deltaSnap at 72");
static_assert(offsetof(LWToolEvent, axis) == 96, "axis at 96");
static_assert(offsetof(LWToolEvent, ax) == 120, "the pixel vector ax at 120");
static_assert(offsetof(LWToolEvent, ay) == 144, "ay at 144");
static_assert(offsetof(LWToolEvent, az) == 168, "az at 168");
static_assert(offsetof(LWToolEvent, pxRaw) == 192, "the drag distance pxRaw at 192");
static_assert(offsetof(LWToolEvent, pxSnap) == 200, "pxSnap at 200");
static_assert(offsetof(LWToolEvent, pyRaw) == 208, "pyRaw at 208");
static_assert(offsetof(LWToolEvent, pySnap) == 216, "pySnap at 216");
static_assert(offsetof(LWToolEvent, dx) == 224, "dx at 224");
static_assert(offsetof(LWToolEvent, dy) == 228, "dy at 228");
static_assert(offsetof(LWToolEvent, portAxis) == 232, "portAxis at 232");
static_assert(offsetof(LWToolEvent, flags) == 236, "flags at 236");
static_assert(offsetof(LWToolEvent, viewNumber) == 240, "viewNumber at 240");
static_assert(sizeof(LWToolEvent) == 248, "tool event of 248 bytes");
static_assert(offsetof(LWWireDrawAccess, data) == 0, "data at 0");
static_assert(offsetof(LWWireDrawAccess, moveTo) == 8, "moveTo at 8");
static_assert(offsetof(LWWireDrawAccess, circle) == 32, "circle at 32");
static_assert(offsetof(LWWireDrawAccess, axis) == 40, "axis at 40");
static_assert(offsetof(LWWireDrawAccess, text) == 48, "text at 48");
static_assert(offsetof(LWWireDrawAccess, pxScale) == 56, "pxScale at 56");
static_assert(sizeof(LWWireDrawAccess) == 64, "drawing access of 64 bytes");
static_assert(offsetof(LWToolFuncs, done) == 0, "done at 0");
static_assert(offsetof(LWToolFuncs, draw) == 8, "draw at 8");
static_assert(offsetof(LWToolFuncs, help) == 16, "help at 16");
static_assert(offsetof(LWToolFuncs, dirty) == 24, "dirty at 24");
static_assert(offsetof(LWToolFuncs, count) == 32, "count at 32");
static_assert(offsetof(LWToolFuncs, handle) == 40, "handle at 40");
static_assert(offsetof(LWToolFuncs, start) == 48, "start at 48");
static_assert(offsetof(LWToolFuncs, adjust) == 56, "adjust at 56");
static_assert(offsetof(LWToolFuncs, down) == 64, "down at 64");
static_assert(offsetof(LWToolFuncs, move) == 72, "move at 72");
static_assert(offsetof(LWToolFuncs, up) == 80, "up at 80");
static_assert(offsetof(LWToolFuncs, event) == 88, "event at 88");
static_assert(offsetof(LWToolFuncs, panel) == 96, "panel at 96");
static_assert(offsetof(LWToolFuncs, undo) == 104, "undo at 104");
static_assert(offsetof(LWToolFuncs, redo) == 112, "redo at 112");
static_assert(offsetof(LWToolFuncs, track) == 120, "track at 120");
static_assert(offsetof(LWToolFuncs, drawOverlay) == 144, "drawOverlay at 144");
static_assert(offsetof(LWToolFuncs, undo) + 16 == LWTOOLFUNCS_SIZE_9X, "9.x table ends after redo");
static_assert(offsetof(LWToolFuncs, drawUV) == LWTOOLFUNCS_SIZE_2015, "drawUV at 152");
static_assert(offsetof(LWToolFuncs, drawOverlayUV) == 168, "drawOverlayUV at 168");
static_assert(sizeof(LWToolFuncs) == LWTOOLFUNCS_SIZE_2020,
              "tool table of the 2020 family, 176 bytes");
static_assert(offsetof(LWMeshEditTool, instance) == 0, "instance at 0");
static_assert(offsetof(LWMeshEditTool, tool) == 8, "tool at 8");
static_assert(offsetof(LWMeshEditTool, test) == 16, "test at 16");
static_assert(offsetof(LWMeshEditTool, build) == 24, "build at 24");
static_assert(offsetof(LWMeshEditTool, end) == 32, "end at 32");
static_assert(offsetof(LWMeshEditTool, select) == 40, "select at 40");
static_assert(offsetof(LWMeshEditTool, flags) == 48, "flags at 48");
static_assert(offsetof(LWMeshEditTool, select) == LWMESHEDITTOOL_SIZE_9X,
              "9.x record ends after end");
static_assert(sizeof(LWMeshEditTool) == LWMESHEDITTOOL_SIZE_2015, "tool record of 56 bytes");
#endif

#ifdef __cplusplus
}
#endif
