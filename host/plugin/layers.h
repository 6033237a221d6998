// In-memory layers of the stand-in host and the mesh edit that a tool's build callback
// works through.
//
// A Scene holds layers of points and polygons; each layer may be a foreground (edited,
// primary) layer, a background layer, or neither. A MeshEditSession opens one edit over a
// scene and offers it as a MeshEditOp. Layer selectors: 0 selects every foreground layer,
// 2 every background layer; any other selector selects nothing. Count mode 0 counts every
// element, mode 1 only selected ones (flag bit 0); other modes count nothing.
//
// The session's MeshEditOp serves what a tool may call (done, counts, scans, pointInfo,
// pntMove, pointPos); every other function slot holds a trap (traps.h). The point and
// polygon records it hands over have the size and the later members (a mesh handle, the
// smoothing groups) of the host family the session is opened for.
//
// Identifiers handed to the tool: an LWPntID is (n + 1) cast to a pointer, where n numbers
// the scene's points layer by layer in scene order; an LWPolID likewise numbers polygons.
// Every identifier the tool passes back is range-checked: an unknown one gets a null record
// or an error result, never a crash.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "hostapi/lwmeshedit.h"
#include "services.h"

namespace host {

struct Point {
  uint32_t flags = 0;  // bit 0: selected
  double pos[3] = {0.0, 0.0, 0.0};
  alignas(8) unsigned char userData[16] = {};  // the tool's per-point area, kept across edits
  int moveCount = 0;                           // accepted pntMove calls on this point
};

struct Polygon {
  uint32_t type = LWPOLTYPE_FACE;  // four-character code
  uint32_t flags = 0;              // bit 0: selected
  std::vector<int> points;         // indices into the layer's points
  alignas(8) unsigned char userData[16] = {};
};

struct Layer {
  std::vector<Point> points;
  std::vector<Polygon> polygons;
  bool foreground = false;  // selected by layer selector 0; its points may be moved
  bool background = false;  // selected by layer selector 2

  // Append a point or polygon and answer its index in this layer. The polygon's corner
  // indices are not checked: the session hands an unknown corner on as a null identifier.
  int addPoint(double x, double y, double z, uint32_t flags = 0);
  int addPolygon(std::vector<int> points, uint32_t type = LWPOLTYPE_FACE);
};

struct Scene {
  std::deque<Layer> layers;  // a deque keeps references to earlier layers valid

  // An empty layer at the end; the reference stays valid while the scene lives.
  Layer &addLayer(bool foreground, bool background);
};

// Error results of pntMove.
enum { kEditOk = EDERR_NONE, kEditBadPoint = EDERR_BADARGS, kEditNotEditable = EDERR_BADLAYER };

// Calls the tool made through the session's MeshEditOp.
struct EditCounters {
  int doneCalls = 0;
  int lastDoneCode = -1;
  int pntMoveCalls = 0;     // accepted moves
  int pntMoveRejected = 0;  // unknown point or point outside the foreground layers
  int pointInfoCalls = 0;
  int pointPosCalls = 0;
  int pointPosRejected = 0;  // unknown point: the answer is left as the tool filled it
  int pointScans = 0;
  int polyScans = 0;
};

// One edit over a scene. The scene's layers, points and polygons must not be added or
// removed while the session lives (positions, flags and user data may change). The session
// must stay at its address while the tool holds its MeshEditOp.
class MeshEditSession {
 public:
  // Numbers the scene's points and polygons: allocates one entry per element, so opening a
  // session costs time and memory in proportion to the scene; a call from the tool allocates
  // only when a polygon has more corners than any scanned before.
  explicit MeshEditSession(Scene &scene, HostFamily family = serviceSettings().family);
  MeshEditSession(const MeshEditSession &) = delete;
  MeshEditSession &operator=(const MeshEditSession &) = delete;

  MeshEditOp *op() { return &op_; }
  const EditCounters &counters() const { return counters_; }
  Scene &scene() { return scene_; }

  // The identifiers the tool sees for a layer's point or polygon, and back (null when the
  // identifier is unknown).
  LWPntID pointId(int layer, int index) const;
  LWPolID polygonId(int layer, int index) const;
  Point *findPoint(LWPntID id, int *layerOut = nullptr);

 private:
  struct ElementRef {
    int layer;
    int index;
  };

  static MeshEditSession *of(EDStateRef state);
  static const MeshEditOp &trappedEditOp();
  bool selects(const Layer &layer, int32_t selector) const;
  const ElementRef *pointRef(LWPntID id) const;
  void fillPointInfo(const ElementRef &ref, EDPointInfo *info);
  void fillPolygonInfo(const ElementRef &ref, EDPolygonInfo *info, std::vector<LWPntID> *ids);

  static void done(EDStateRef state, EDError code, int32_t selectMode);
  static int32_t pointCount(EDStateRef state, int32_t layer, int32_t mode);
  static int32_t polyCount(EDStateRef state, int32_t layer, int32_t mode);
  static int32_t pointScan(EDStateRef state, EDPointScanFunc *callback, void *data, int32_t layer);
  static int32_t polyScan(EDStateRef state, EDPolyScanFunc *callback, void *data, int32_t layer);
  static EDPointInfo *pointInfo(EDStateRef state, LWPntID point);
  static EDError pntMove(EDStateRef state, LWPntID point, const double pos[3]);
  static void pointPos(EDStateRef state, LWPntID point, double pos[3]);

  Scene &scene_;
  MeshEditOp op_ = {};
  EditCounters counters_;
  std::vector<ElementRef> pointRefs_;
  std::vector<ElementRef> polygonRefs_;
  std::vector<int> firstPointOfLayer_;
  std::vector<int> firstPolygonOfLayer_;
  // Records handed to the tool, each at the largest size a family has; each answer
  // overwrites the previous one of its kind.
  struct PointRecord {
    alignas(8) unsigned char bytes[EDPOINTINFO_SIZE_2018];
    EDPointInfo *info() { return reinterpret_cast<EDPointInfo *>(bytes); }
  };
  struct PolygonRecord {
    alignas(8) unsigned char bytes[EDPOLYGONINFO_SIZE_2020];
    EDPolygonInfo *info() { return reinterpret_cast<EDPolygonInfo *>(bytes); }
  };
  HostFamily family_;
  PointRecord scannedPoint_ = {};
  PolygonRecord scannedPolygon_ = {};
  std::vector<LWPntID> scannedPolygonPoints_;
  PointRecord queriedPoint_ = {};
};

}  // namespace host
