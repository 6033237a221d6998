// The mesh-edit context that the host hands to a tool's build callback.
//
// Layouts are ours (see lwmodule.h), except the byte position of pointPos, which the
// host pins at 352 in 64-bit builds; the reserved slots keep it there.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LWPntHandle *LWPntID;  // a host point; opaque to the module
typedef struct LWPolHandle *LWPolID;  // a host polygon; opaque to the module
typedef struct EDState *EDStateRef;   // the host's edit in progress

// Four-character polygon type codes, first character in the highest byte.
#define LWID_(a, b, c, d) \
  ((((uint32_t)(a)) << 24) | (((uint32_t)(b)) << 16) | (((uint32_t)(c)) << 8) | ((uint32_t)(d)))
enum {
  kPolyTypeFace = LWID_('F', 'A', 'C', 'E'),
  kPolyTypeSubd = LWID_('S', 'U', 'B', 'D'),
  kPolyTypePatch = LWID_('P', 'T', 'C', 'H'),
  kPolyTypeCurve = LWID_('C', 'U', 'R', 'V'),
};

// Layer selectors.
enum { kLayerPrimary = 0, kLayerBackground = 2 };

enum { kPointFlagSelected = 1 };

typedef struct EDPointInfo {
  LWPntID pnt;
  void *userData;   // per-point area of at least 8 bytes, kept for the whole edit
  uint32_t layer;
  uint32_t flags;   // bit 0: selected
  double position[3];
} EDPointInfo;

typedef struct EDPolygonInfo {
  LWPolID pol;
  void *userData;
  uint32_t layer;
  uint32_t flags;
  int32_t numPnts;
  const LWPntID *points;
  uint32_t type;    // four-character code, see kPolyType*
} EDPolygonInfo;

// Scan callbacks answer 0 to go on with the next element.
typedef int32_t EDPointScanFunc(void *data, const EDPointInfo *point);
typedef int32_t EDPolyScanFunc(void *data, const EDPolygonInfo *polygon);

typedef struct MeshEditOp {
  EDStateRef state;                                                         // 0
  int32_t (*done)(EDStateRef state, int32_t code, int32_t selectMode);        // 8
  int32_t (*pointCount)(EDStateRef state, int32_t layer, int32_t mode);      // 16
  int32_t (*polyCount)(EDStateRef state, int32_t layer, int32_t mode);       // 24
  int32_t (*pointScan)(EDStateRef state, EDPointScanFunc *callback, void *data,
                       int32_t layer);                                       // 32
  int32_t (*polyScan)(EDStateRef state, EDPolyScanFunc *callback, void *data,
                      int32_t layer);                                        // 40
  EDPointInfo *(*pointInfo)(EDStateRef state, LWPntID point);                // 48
  EDPolygonInfo *(*polyInfo)(EDStateRef state, LWPolID polygon);             // 56
  int32_t (*pntMove)(EDStateRef state, LWPntID point, const double pos[3]);  // 64
  void *reserved[35];                                                        // 72
  int32_t (*pointPos)(EDStateRef state, LWPntID point, double pos[3]);       // 352
} MeshEditOp;

#if UINTPTR_MAX == UINT64_MAX
static_assert(offsetof(MeshEditOp, pointPos) == 352, "the host reads pointPos at byte 352");
#endif

#ifdef __cplusplus
}
#endif
