// The XPanel service: the host builds a tool's settings panel from static tables.
//
// Layouts are the host's (see lwmodule.h). The service "LWXPanel" answers the function
// table of the 9.x family (112 bytes, ending after open); the 2015 and 2018 families name
// the service "LWXPanel 2" and the 2020 family and later "LWXPanel 3", and both answer the
// longer table declared here (120 bytes, with viewRebuild).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LWXPANELFUNCS_GLOBAL "LWXPanel"
#define LWXPANELFUNCS2_GLOBAL "LWXPanel 2"  // 2015, 2018
#define LWXPANELFUNCS3_GLOBAL "LWXPanel 3"  // 2020 and later

typedef void *LWXPanelID;
typedef void *LWXPanelHint;                  // one pointer-sized word of a hint list
typedef struct LWXPDrawFuncs LWXPDrawFuncs;  // the host's drawing table; never used here

// One control; a table ends with an all-zero entry.
typedef struct LWXPanelControl {
  uint32_t cid;
  const char *label;      // Shift-JIS for Japanese up to the 2018 family, UTF-8 from 2020
  const char *ctrlclass;  // control class name, ASCII
} LWXPanelControl;

// One value description; a table ends with an all-zero entry.
typedef struct LWXPanelDataDesc {
  uint32_t vid;
  const char *name;
  const char *datatype;
} LWXPanelDataDesc;

// What a set callback asks the panel to do; NONE also means "unknown id".
typedef enum LWXPRefreshCode {
  LWXPRC_NONE = 0,
  LWXPRC_DFLT = 1,
  LWXPRC_DRAW = 2,
  LWXPRC_FULL = 3,
} LWXPRefreshCode;

// Value callbacks: get answers the address of a value (null for an unknown id).
typedef void *LWXPanelGetFunc(void *instance, uint32_t vid);
typedef LWXPRefreshCode LWXPanelSetFunc(void *instance, uint32_t vid, void *value);

enum { LWXP_VIEW = 1, LWXP_FORM = 2 };

// The function table that global("LWXPanel", 0) answers. The module calls create,
// describe and hint; version and drawf are data.
typedef struct LWXPanelFuncs {
  int32_t version;
  LWXPDrawFuncs *drawf;
  LWXPanelID (*create)(int32_t panelType, LWXPanelControl *controls);
  void (*destroy)(LWXPanelID panel);
  void (*describe)(LWXPanelID panel, LWXPanelDataDesc *data, LWXPanelGetFunc *get,
                   LWXPanelSetFunc *set);
  void (*hint)(LWXPanelID panel, uint32_t id, LWXPanelHint *hints);
  void *(*getData)(LWXPanelID panel, uint32_t id);
  void (*setData)(LWXPanelID panel, uint32_t id, void *data);
  void *(*formGet)(LWXPanelID panel, uint32_t vid);
  void (*formSet)(LWXPanelID panel, uint32_t vid, void *value);
  void (*viewInst)(LWXPanelID panel, void *instance);
  void (*viewRefresh)(LWXPanelID panel);
  int32_t (*post)(LWXPanelID panel);
  int32_t (*open)(LWXPanelID panel);
  // 2015 family from here.
  void (*viewRebuild)(LWXPanelID panel);
} LWXPanelFuncs;

// The table's size as each family's service answers it.
enum { LWXPANELFUNCS_SIZE_9X = 112, LWXPANELFUNCS_SIZE_2015 = 120 };

// Hint lists: a tag word, then its argument words; a zero word where a tag would be ends
// the list. A tag word carries the prefix 0x3D in bits 24-31, its tag number in bits 8-17,
// the count of required argument words in bits 0-6, and bit 7 when a zero-ended list of
// optional words follows the required ones. CALL and NEST do not follow that form.
enum {
  XPTAG_PREFIX = 0x3D,
  XPTAG_OPTIONAL_LIST_BIT = 0x80,
  XPTAG_REQUIRED_MASK = 0x7F,
};
#define XPTAG_CALL 0x000DD002u
#define XPTAG_NEST 0x00000101u
#define XPTAG_LABEL 0x3D000B03u    // id, text
#define XPTAG_MIN 0x3D014002u      // control id, integer minimum
#define XPTAG_MAX 0x3D014102u      // control id, integer maximum
#define XPTAG_STRLIST 0x3D014503u  // control id, null-ended string array
#define XPTAG_DIVADD 0x3D021481u   // id, then a zero-ended list of more ids

#if UINTPTR_MAX == UINT64_MAX
static_assert(offsetof(LWXPanelFuncs, version) == 0, "version at 0");
static_assert(offsetof(LWXPanelFuncs, drawf) == 8, "drawf at 8");
static_assert(offsetof(LWXPanelFuncs, create) == 16, "create at 16");
static_assert(offsetof(LWXPanelFuncs, destroy) == 24, "destroy at 24");
static_assert(offsetof(LWXPanelFuncs, describe) == 32, "describe at 32");
static_assert(offsetof(LWXPanelFuncs, hint) == 40, "hint at 40");
static_assert(offsetof(LWXPanelFuncs, open) == 104, "open at 104");
static_assert(offsetof(LWXPanelFuncs, viewRebuild) == LWXPANELFUNCS_SIZE_9X, "viewRebuild at 112");
static_assert(sizeof(LWXPanelFuncs) == LWXPANELFUNCS_SIZE_2015, "the panel table of 120 bytes");
static_assert(offsetof(LWXPanelControl, cid) == 0, "cid at 0");
static_assert(offsetof(LWXPanelControl, label) == 8, "label at 8");
static_assert(offsetof(LWXPanelControl, ctrlclass) == 16, "ctrlclass at 16");
static_assert(sizeof(LWXPanelControl) == 24, "control of 24 bytes");
static_assert(offsetof(LWXPanelDataDesc, vid) == 0, "vid at 0");
static_assert(offsetof(LWXPanelDataDesc, name) == 8, "name at 8");
static_assert(offsetof(LWXPanelDataDesc, datatype) == 16, "datatype at 16");
static_assert(sizeof(LWXPanelDataDesc) == 24, "data description of 24 bytes");
static_assert(sizeof(LWXPRefreshCode) == 4, "refresh code of 4 bytes");
static_assert(sizeof(LWXPanelHint) == 8, "hint words of 8 bytes");
#endif

#ifdef __cplusplus
}
#endif
