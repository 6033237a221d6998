// The mesh edit that the host hands to a tool's build callback, and its element records.
//
// Layouts are the host's (see lwmodule.h). MeshEditOp is declared as the 2020 family
// hands it (MeshEdit interface 9, 632 bytes); earlier families' tables end earlier
// (MESHEDITOP_SIZE_*). The module calls only done, pointCount, polyCount, pointScan, polyScan,
// pointInfo, pntMove and pointPos; the last of these exists from interface 5 on.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct st_GCoreVertex *LWPntID;   // a host point; opaque to the module
typedef struct st_GCorePolygon *LWPolID;  // a host polygon; opaque to the module
typedef struct st_GCoreEdge *LWEdgeID;    // a host edge; opaque to the module
typedef struct st_EDState *EDStateRef;    // the host's edit in progress
typedef struct st_EDEdgeInfo EDEdgeInfo;  // never read by the module
typedef uint32_t LWID;                    // four-character code
typedef int32_t EltOpLayer;
typedef int32_t EDError;

// Four-character codes, first character in the highest byte.
#define LWID_(a, b, c, d) \
  ((((uint32_t)(a)) << 24) | (((uint32_t)(b)) << 16) | (((uint32_t)(c)) << 8) | ((uint32_t)(d)))
#define LWPOLTYPE_FACE LWID_('F', 'A', 'C', 'E')
#define LWPOLTYPE_CURV LWID_('C', 'U', 'R', 'V')
#define LWPOLTYPE_PTCH LWID_('P', 'T', 'C', 'H')
#define LWPOLTYPE_SUBD LWID_('S', 'U', 'B', 'D')
#define LWPOLTYPE_MBAL LWID_('M', 'B', 'A', 'L')
#define LWPOLTYPE_BONE LWID_('B', 'O', 'N', 'E')

// Layer selectors.
enum {
  OPLYR_PRIMARY = 0,
  OPLYR_FG = 1,
  OPLYR_BG = 2,
  OPLYR_SELECT = 3,
  OPLYR_ALL = 4,
  OPLYR_EMPTY = 5,
  OPLYR_NONEMPTY = 6,
};

// Count modes of pointCount and polyCount.
enum { EDCOUNT_ALL = 0, EDCOUNT_SELECT = 1, EDCOUNT_DELETE = 2 };

enum {
  EDERR_NONE = 0,
  EDERR_NOMEMORY = 1,
  EDERR_BADLAYER = 2,
  EDERR_BADSURF = 3,
  EDERR_USERABORT = 4,
  EDERR_BADARGS = 5,
  EDERR_BADVMAP = 6,
};

// Selection mode bits of done.
enum {
  EDSELM_CLEARCURRENT = 1,
  EDSELM_SELECTNEW = 2,
  EDSELM_FORCEVRTS = 4,
  EDSELM_FORCEPOLS = 8,
};

// Flag bits of point and polygon records.
enum { EDDF_SELECT = 1, EDDF_DELETE = 2, EDPF_CCEND = 4, EDPF_CCSTART = 8 };

typedef struct EDPointInfo {
  LWPntID pnt;
  void *userData;  // the per-point area the tool's test answer asked for, kept for the edit
  int32_t layer;
  int32_t flags;  // EDDF_*; bit 0: selected
  double position[3];
  float *vmapVec;
  int32_t numEdges;
  const LWEdgeID *edges;
} EDPointInfo;

typedef struct EDPolygonInfo {
  LWPolID pol;
  void *userData;
  int32_t layer;
  int32_t flags;
  int32_t numPnts;
  const LWPntID *points;
  const char *surface;
  LWID type;  // LWPOLTYPE_*
  int32_t typeFlags;
} EDPolygonInfo;

// Scan callbacks answer EDERR_NONE to go on with the next element.
typedef EDError EDPointScanFunc(void *data, const EDPointInfo *point);
typedef EDError EDPolyScanFunc(void *data, const EDPolygonInfo *polygon);
typedef EDError EDEdgeScanFunc(void *data, const EDEdgeInfo *edge);

// Every function takes state first.
typedef struct MeshEditOp {
  EDStateRef state;
  int32_t layerNum;
  void (*done)(EDStateRef state, EDError code, int32_t selectMode);
  int32_t (*pointCount)(EDStateRef state, EltOpLayer layer, int32_t mode);
  int32_t (*polyCount)(EDStateRef state, EltOpLayer layer, int32_t mode);
  EDError (*pointScan)(EDStateRef state, EDPointScanFunc *callback, void *data, EltOpLayer layer);
  EDError (*polyScan)(EDStateRef state, EDPolyScanFunc *callback, void *data, EltOpLayer layer);
  EDPointInfo *(*pointInfo)(EDStateRef state, LWPntID point);
  EDPolygonInfo *(*polyInfo)(EDStateRef state, LWPolID polygon);
  int32_t (*polyNormal)(EDStateRef state, LWPolID polygon, double normal[3]);
  LWPntID (*addPoint)(EDStateRef state, double *xyz);
  LWPolID (*addFace)(EDStateRef state, const char *surface, int32_t count, const LWPntID *points);
  LWPolID (*addCurve)(EDStateRef state, const char *surface, int32_t count, const LWPntID *points,
                      int32_t flags);
  EDError (*addQuad)(EDStateRef state, LWPntID a, LWPntID b, LWPntID c, LWPntID d);
  EDError (*addTri)(EDStateRef state, LWPntID a, LWPntID b, LWPntID c);
  EDError (*addPatch)(EDStateRef state, int32_t nr, int32_t nc, int32_t lr, int32_t lc, void *r0,
                      void *r1, void *c0, void *c1);
  EDError (*remPoint)(EDStateRef state, LWPntID point);
  EDError (*remPoly)(EDStateRef state, LWPolID polygon);
  EDError (*pntMove)(EDStateRef state, LWPntID point, const double *xyz);
  EDError (*polSurf)(EDStateRef state, LWPolID polygon, const char *surface);
  EDError (*polPnts)(EDStateRef state, LWPolID polygon, int32_t count, const LWPntID *points);
  EDError (*polFlag)(EDStateRef state, LWPolID polygon, int32_t mask, int32_t value);
  EDError (*polTag)(EDStateRef state, LWPolID polygon, LWID tagType, const char *tag);
  EDError (*pntVMap)(EDStateRef state, LWPntID point, LWID type, const char *name, int32_t dim,
                     float *values);
  LWPolID (*addPoly)(EDStateRef state, LWID type, LWPolID templ, const char *surface, int32_t count,
                     const LWPntID *points);
  LWPntID (*addIPnt)(EDStateRef state, double *xyz, int32_t count, const LWPntID *points,
                     const double *weights);
  EDError (*initUV)(EDStateRef state, float *uv);
  void *(*pointVSet)(EDStateRef state, void *vmap, LWID type, const char *name);
  int32_t (*pointVGet)(EDStateRef state, LWPntID point, float *values);
  const char *(*polyTag)(EDStateRef state, LWPolID polygon, LWID tagType);
  EDError (*pntSelect)(EDStateRef state, LWPntID point, int32_t select);
  EDError (*polSelect)(EDStateRef state, LWPolID polygon, int32_t select);
  int32_t (*pointVPGet)(EDStateRef state, LWPntID point, LWPolID polygon, float *values);
  int32_t (*pointVEval)(EDStateRef state, LWPntID point, LWPolID polygon, float *values);
  EDError (*pntVPMap)(EDStateRef state, LWPntID point, LWPolID polygon, LWID type, const char *name,
                      int32_t dim, float *values);
  // MeshEdit interface 5 from here.
  int32_t (*edgeCount)(EDStateRef state, EltOpLayer layer, int32_t mode);
  EDError (*edgeScan)(EDStateRef state, EDEdgeScanFunc *callback, void *data, EltOpLayer layer);
  EDEdgeInfo *(*edgeInfo)(EDStateRef state, LWEdgeID edge);
  EDError (*edgeSelect)(EDStateRef state, LWEdgeID edge, int32_t select);
  int32_t (*edgePolys)(EDStateRef state, LWEdgeID edge, const LWPolID **polygons);
  LWPntID (*edgePoint1)(EDStateRef state, LWEdgeID edge);
  LWPntID (*edgePoint2)(EDStateRef state, LWEdgeID edge);
  LWEdgeID (*edgeFromPoints)(EDStateRef state, LWPntID a, LWPntID b);
  void (*edgeFlip)(EDStateRef state, LWEdgeID edge);
  void (*pointPos)(EDStateRef state, LWPntID point, double pos[3]);
  // The members below are never called by the module; only their places matter.
  void *pointEdges;
  void *polyType;
  void *polyPoints;
  void *pointFlags;
  void *edgeFlags;
  void *polyFlags;
  void *pointData;
  void *edgeData;
  void *polyData;
  void *fastPointScan;
  void *fastEdgeScan;
  void *fastPolyScan;
  void *pointLayer;
  void *edgeLayer;
  void *polyLayer;
  void *setLayer;
  void *advanceLayer;
  void *pointNew;
  void *edgeNew;
  void *polyNew;
  void *genPoints;
  void *genEdges;
  void *genPolys;
  // MeshEdit interface 6 (9.6) from here.
  void *vMapSelect;
  void *vMapExists;
  void *vMapGetDimension;
  void *vMapSet;
  void *vMapSetIdeal;
  void *vMapRename;
  void *vMapRemove;
  // MeshEdit interface 7 (2015).
  void *polySurface;
  // Interface 8 (2018).
  void *polType;
  // Interface 9 (2020).
  void *smoothingGroups;
  void *setSmoothingGroups;
} MeshEditOp;

// The point and polygon records as later families hand them: EDPointInfo and EDPolygonInfo
// above are the 9.x and 2015 layouts, after which the 2018 family appends a mesh handle to
// both, and the 2020 family puts the polygon's smoothing groups before that handle.
enum {
  EDPOINTINFO_SIZE_2018 = 80,  // and 2020: the mesh handle at 72
  EDPOINTINFO_MESHID_AT = 72,
  EDPOLYGONINFO_SIZE_2018 = 64,  // the mesh handle at 56
  EDPOLYGONINFO_MESHID_AT_2018 = 56,
  EDPOLYGONINFO_SIZE_2020 = 72,  // smoothing groups (4 bytes) at 56, the mesh handle at 64
  EDPOLYGONINFO_SMGRPS_AT_2020 = 56,
  EDPOLYGONINFO_MESHID_AT_2020 = 64,
};

// The table's size by family (bytes).
enum {
  MESHEDITOP_SIZE_9X = 600,
  MESHEDITOP_SIZE_2015 = 608,
  MESHEDITOP_SIZE_2018 = 616,
  MESHEDITOP_SIZE_2020 = 632,
};

#if UINTPTR_MAX == UINT64_MAX
static_assert(offsetof(EDPointInfo, pnt) == 0, "pnt at 0");
static_assert(offsetof(EDPointInfo, userData) == 8, "userData at 8");
static_assert(offsetof(EDPointInfo, layer) == 16, "layer at 16");
static_assert(offsetof(EDPointInfo, flags) == 20, "flags at 20");
static_assert(offsetof(EDPointInfo, position) == 24, "position at 24");
static_assert(offsetof(EDPointInfo, vmapVec) == 48, "vmapVec at 48");
static_assert(offsetof(EDPointInfo, numEdges) == 56, "numEdges at 56");
static_assert(offsetof(EDPointInfo, edges) == 64, "edges at 64");
static_assert(sizeof(EDPointInfo) == 72, "point record of 72 bytes");
static_assert(offsetof(EDPolygonInfo, pol) == 0, "pol at 0");
static_assert(offsetof(EDPolygonInfo, userData) == 8, "userData at 8");
static_assert(offsetof(EDPolygonInfo, layer) == 16, "layer at 16");
static_assert(offsetof(EDPolygonInfo, flags) == 20, "flags at 20");
static_assert(offsetof(EDPolygonInfo, numPnts) == 24, "numPnts at 24");
static_assert(offsetof(EDPolygonInfo, points) == 32, "points at 32");
static_assert(offsetof(EDPolygonInfo, surface) == 40, "surface at 40");
static_assert(offsetof(EDPolygonInfo, type) == 48, "type at 48");
static_assert(offsetof(EDPolygonInfo, typeFlags) == 52, "typeFlags at 52");
static_assert(sizeof(EDPolygonInfo) == 56, "polygon record of 56 bytes");
static_assert(offsetof(MeshEditOp, state) == 0, "state at 0");
static_assert(offsetof(MeshEditOp, layerNum) == 8, "layerNum at 8");
static_assert(offsetof(MeshEditOp, done) == 16, "done at 16");
static_assert(offsetof(MeshEditOp, pointCount) == 24, "pointCount at 24");
static_assert(offsetof(MeshEditOp, polyCount) == 32, "polyCount at 32");
static_assert(offsetof(MeshEditOp, pointScan) == 40, "pointScan at 40");
static_assert(offsetof(MeshEditOp, polyScan) == 48, "polyScan at 48");
static_assert(offsetof(MeshEditOp, pointInfo) == 56, "pointInfo at 56");
static_assert(offsetof(MeshEditOp, polyInfo) == 64, "polyInfo at 64");
static_assert(offsetof(MeshEditOp, pntMove) == 144, "pntMove at 144");
static_assert(offsetof(MeshEditOp, pntVPMap) == 272, "pntVPMap at 272");
static_assert(offsetof(MeshEditOp, edgeCount) == 280, "edgeCount at 280");
static_assert(offsetof(MeshEditOp, pointPos) == 352, "pointPos at 352");
static_assert(offsetof(MeshEditOp, genPolys) == 536, "genPolys at 536");
static_assert(offsetof(MeshEditOp, vMapSelect) == 544, "vMapSelect at 544");
static_assert(offsetof(MeshEditOp, polySurface) == 600, "polySurface at 600");
static_assert(offsetof(MeshEditOp, polySurface) == MESHEDITOP_SIZE_9X, "9.x table ends at 600");
static_assert(offsetof(MeshEditOp, polType) == MESHEDITOP_SIZE_2015, "polType at 608");
static_assert(offsetof(MeshEditOp, smoothingGroups) == MESHEDITOP_SIZE_2018,
              "smoothingGroups at 616");
static_assert(sizeof(MeshEditOp) == MESHEDITOP_SIZE_2020,
              "MeshEditOp of the 2020 family, 632 bytes");
#endif

#ifdef __cplusplus
}
#endif
