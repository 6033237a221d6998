// The XPanel service: the host builds a tool's settings panel from static tables.
//
// Layouts are ours (see lwmodule.h). A hint list is a sequence of pointer-sized words: a
// tag word, then its arguments; a lone 0 tag ends the list. The low 4 bits of a tag count
// its argument words; a tag with bit 0x80 set is followed instead by an id list that ends
// with a 0 word.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void *LWXPanelID;
typedef void *LWXPanelHint;

// One control; a table ends with an all-zero entry.
typedef struct LWXPanelControl {
  uint32_t cid;
  const char *label;
  const char *ctrlclass;
} LWXPanelControl;

// One value description; a table ends with an all-zero entry.
typedef struct LWXPanelDataDesc {
  uint32_t vid;
  const char *name;
  const char *datatype;
} LWXPanelDataDesc;

// Value callbacks: get answers the address of a value (null for an unknown id);
// set stores the value at the given address and answers 1 when the id is known.
typedef void *LWXPanelGetFunc(void *instance, uint32_t vid);
typedef int32_t LWXPanelSetFunc(void *instance, uint32_t vid, void *value);

enum { kXPanelTypeView = 1 };

// Argument count of a hint tag, or -1 for a tag followed by a 0-terminated id list.
static inline int xpanelHintArgCount(uintptr_t tag) {
  return (tag & 0x80) ? -1 : (int)(tag & 0xF);
}

// The function table that global("LWXPanel", 0) answers; the module uses these three.
typedef struct LWXPanelFuncs {
  LWXPanelID (*create)(int32_t type, LWXPanelControl *controls);
  void (*hint)(LWXPanelID panel, uint32_t id, LWXPanelHint *hints);
  int32_t (*describe)(LWXPanelID panel, LWXPanelDataDesc *data, LWXPanelGetFunc *get,
                      LWXPanelSetFunc *set);
} LWXPanelFuncs;

#ifdef __cplusplus
}
#endif
