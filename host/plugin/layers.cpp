// In-memory layers and the mesh edit over them.
#include "layers.h"

#include <cstring>

#include "traps.h"

namespace host {

// The answer is the point's index within this layer, counted from 0: the fourth point added gets
// 3. Polygon corners use these indices, while the edit interface uses the session-wide identifiers
// built by pointId.
int Layer::addPoint(double x, double y, double z, uint32_t flags) {
  Point point;
  point.flags = flags;
  point.pos[0] = x;
  point.pos[1] = y;
  point.pos[2] = z;
  points.push_back(point);
  return static_cast<int>(points.size()) - 1;
}

// Corner indices are stored unchecked, so a polygon may be added before its points. An index still
// outside the layer when the polygon is scanned becomes a null identifier in fillPolygonInfo.
int Layer::addPolygon(std::vector<int> cornerIndices, uint32_t type) {
  Polygon polygon;
  polygon.type = type;
  polygon.points = std::move(cornerIndices);
  polygons.push_back(std::move(polygon));
  return static_cast<int>(polygons.size()) - 1;
}

// Answers the stored layer itself, not a copy, so that the caller can fill it in place.
Layer &Scene::addLayer(bool foreground, bool background) {
  layers.emplace_back();
  layers.back().foreground = foreground;
  layers.back().background = background;
  return layers.back();
}

// Numbers the points and the polygons of the whole scene in one run each, layer after layer. With
// layers of 3 and 2 points, firstPointOfLayer_ becomes {0, 3} and pointRefs_ gets 5 entries. The
// tables are built only here, so the number and order of layers, points and polygons must not
// change while the session is in use; moving points is fine.
MeshEditSession::MeshEditSession(Scene &scene, HostFamily family) : scene_(scene), family_(family) {
  for (size_t l = 0; l < scene_.layers.size(); ++l) {
    const Layer &layer = scene_.layers[l];
    firstPointOfLayer_.push_back(static_cast<int>(pointRefs_.size()));
    firstPolygonOfLayer_.push_back(static_cast<int>(polygonRefs_.size()));
    for (size_t i = 0; i < layer.points.size(); ++i)
      pointRefs_.push_back({static_cast<int>(l), static_cast<int>(i)});
    for (size_t i = 0; i < layer.polygons.size(); ++i)
      polygonRefs_.push_back({static_cast<int>(l), static_cast<int>(i)});
  }
  op_ = trappedEditOp();
  // The callbacks are static and find their session through this pointer, so the session must stay
  // at the same address for as long as op_ is used.
  op_.state = reinterpret_cast<EDStateRef>(this);
  // layerNum counts from 1 and names the first foreground layer: a background layer followed by a
  // foreground one gives 2. Without a foreground layer it keeps the 0 of the trapped table.
  for (size_t l = 0; l < scene_.layers.size(); ++l)
    if (scene_.layers[l].foreground) {
      op_.layerNum = static_cast<int32_t>(l) + 1;
      break;
    }
  op_.done = done;
  op_.pointCount = pointCount;
  op_.polyCount = polyCount;
  op_.pointScan = pointScan;
  op_.polyScan = polyScan;
  op_.pointInfo = pointInfo;
  op_.pntMove = pntMove;
  op_.pointPos = pointPos;
}

// Every slot a trap; the session then puts in what it serves. Built once: a session is
// opened for every build.
const MeshEditOp &MeshEditSession::trappedEditOp() {
  static const MeshEditOp trapped = [] {
    // Zeroed first, so a slot that is neither listed below nor set by the constructor stays null.
    // A slot added to MeshEditOp therefore needs an entry in one of the two places.
    MeshEditOp op = {};
// The macro turns the slot's name into the text handed to setTrap, so each trap carries the name
// of its own slot.
#define TRAP(slot) setTrap(op.slot, "MeshEditOp." #slot)
    TRAP(polyInfo), TRAP(polyNormal), TRAP(addPoint), TRAP(addFace), TRAP(addCurve);
    TRAP(addQuad), TRAP(addTri), TRAP(addPatch), TRAP(remPoint), TRAP(remPoly);
    TRAP(polSurf), TRAP(polPnts), TRAP(polFlag), TRAP(polTag), TRAP(pntVMap), TRAP(addPoly);
    TRAP(addIPnt), TRAP(initUV), TRAP(pointVSet), TRAP(pointVGet), TRAP(polyTag);
    TRAP(pntSelect), TRAP(polSelect), TRAP(pointVPGet), TRAP(pointVEval), TRAP(pntVPMap);
    TRAP(edgeCount), TRAP(edgeScan), TRAP(edgeInfo), TRAP(edgeSelect), TRAP(edgePolys);
    TRAP(edgePoint1), TRAP(edgePoint2), TRAP(edgeFromPoints), TRAP(edgeFlip);
    TRAP(pointEdges), TRAP(polyType), TRAP(polyPoints), TRAP(pointFlags), TRAP(edgeFlags);
    TRAP(polyFlags), TRAP(pointData), TRAP(edgeData), TRAP(polyData), TRAP(fastPointScan);
    TRAP(fastEdgeScan), TRAP(fastPolyScan), TRAP(pointLayer), TRAP(edgeLayer);
    TRAP(polyLayer), TRAP(setLayer), TRAP(advanceLayer), TRAP(pointNew), TRAP(edgeNew);
    TRAP(polyNew), TRAP(genPoints), TRAP(genEdges), TRAP(genPolys), TRAP(vMapSelect);
    TRAP(vMapExists), TRAP(vMapGetDimension), TRAP(vMapSet), TRAP(vMapSetIdeal);
    TRAP(vMapRename), TRAP(vMapRemove), TRAP(polySurface), TRAP(polType);
    TRAP(smoothingGroups), TRAP(setSmoothingGroups);
#undef TRAP
    return op;
  }();
  return trapped;
}

// An identifier is the point's position in pointRefs_ plus 1, cast to a pointer; it must never be
// dereferenced. With layers of 3 and 2 points, the first point of layer 1 is 3 + 0 + 1 = 4. The
// added 1 keeps the scene's first point distinct from null, which stands for a point that does not
// exist.
LWPntID MeshEditSession::pointId(int layer, int index) const {
  if (layer < 0 || layer >= static_cast<int>(firstPointOfLayer_.size()) || index < 0 ||
      index >= static_cast<int>(scene_.layers[layer].points.size()))
    return nullptr;
  return reinterpret_cast<LWPntID>(static_cast<uintptr_t>(firstPointOfLayer_[layer] + index + 1));
}

LWPolID MeshEditSession::polygonId(int layer, int index) const {
  if (layer < 0 || layer >= static_cast<int>(firstPolygonOfLayer_.size()) || index < 0 ||
      index >= static_cast<int>(scene_.layers[layer].polygons.size()))
    return nullptr;
  return reinterpret_cast<LWPolID>(static_cast<uintptr_t>(firstPolygonOfLayer_[layer] + index + 1));
}

// The inverse of pointId: identifier 4 leads to pointRefs_[3]. Null and numbers past the table's
// end answer null, so an identifier from the tool is checked before it is used as an index.
const MeshEditSession::ElementRef *MeshEditSession::pointRef(LWPntID id) const {
  uintptr_t n = reinterpret_cast<uintptr_t>(id);
  if (n == 0 || n > pointRefs_.size()) return nullptr;
  return &pointRefs_[n - 1];
}

// The pointer leads into the scene, so writing through it changes the layer. For an unknown
// identifier layerOut is left as it was.
Point *MeshEditSession::findPoint(LWPntID id, int *layerOut) {
  const ElementRef *ref = pointRef(id);
  if (!ref) return nullptr;
  if (layerOut) *layerOut = ref->layer;
  return &scene_.layers[ref->layer].points[ref->index];
}

MeshEditSession *MeshEditSession::of(EDStateRef state) {
  return reinterpret_cast<MeshEditSession *>(state);
}

// A selector other than these two matches no layer, so counts answer 0 and scans make no callback.
// A layer flagged both foreground and background matches either selector.
bool MeshEditSession::selects(const Layer &layer, int32_t selector) const {
  if (selector == OPLYR_PRIMARY) return layer.foreground;
  if (selector == OPLYR_BG) return layer.background;
  return false;
}

void MeshEditSession::fillPointInfo(const ElementRef &ref, EDPointInfo *info) {
  Point &point = scene_.layers[ref.layer].points[ref.index];
  info->pnt = pointId(ref.layer, ref.index);
  info->userData = point.userData;
  info->layer = ref.layer;
  info->flags = static_cast<int32_t>(point.flags);
  for (int k = 0; k < 3; ++k) info->position[k] = point.pos[k];
  info->vmapVec = nullptr;
  info->numEdges = 0;
  info->edges = nullptr;
  // From 2018 on a mesh handle follows; the session stands for the mesh.
  if (family_ == HostFamily::k2018 || family_ == HostFamily::k2020) {
    void *mesh = this;
    // Written by byte offset, so info must lie in storage that reaches past EDPOINTINFO_MESHID_AT
    // by the size of a pointer.
    memcpy(reinterpret_cast<unsigned char *>(info) + EDPOINTINFO_MESHID_AT, &mesh, sizeof mesh);
  }
}

// A corner index outside the layer is handed on as a null identifier, which the tool's
// queries then answer as unknown.
void MeshEditSession::fillPolygonInfo(const ElementRef &ref, EDPolygonInfo *info,
                                      std::vector<LWPntID> *ids) {
  Polygon &polygon = scene_.layers[ref.layer].polygons[ref.index];
  ids->clear();
  for (int index : polygon.points) ids->push_back(pointId(ref.layer, index));
  info->pol = polygonId(ref.layer, ref.index);
  info->userData = polygon.userData;
  info->layer = ref.layer;
  info->flags = static_cast<int32_t>(polygon.flags);
  info->numPnts = static_cast<int32_t>(ids->size());
  // The info borrows the array held by ids, so the corner list is valid only until ids is next
  // filled or destroyed.
  info->points = ids->empty() ? nullptr : ids->data();
  info->surface = "Default";
  info->type = polygon.type;
  info->typeFlags = 0;
  // 2018 appends a mesh handle; 2020 puts the smoothing groups (none here) before it.
  unsigned char *bytes = reinterpret_cast<unsigned char *>(info);
  void *mesh = this;
  const uint32_t noGroups = 0;
  if (family_ == HostFamily::k2018) {
    memcpy(bytes + EDPOLYGONINFO_MESHID_AT_2018, &mesh, sizeof mesh);
  } else if (family_ == HostFamily::k2020) {
    memcpy(bytes + EDPOLYGONINFO_SMGRPS_AT_2020, &noGroups, sizeof noGroups);
    memcpy(bytes + EDPOLYGONINFO_MESHID_AT_2020, &mesh, sizeof mesh);
  }
}

// Only records the call. Moves are already in the scene by then, so an error code here undoes
// nothing.
void MeshEditSession::done(EDStateRef state, EDError code, int32_t) {
  MeshEditSession *self = of(state);
  self->counters_.doneCalls++;
  self->counters_.lastDoneCode = code;
}

// Mode 0 counts every point of the selected layers, mode 1 only those flagged EDDF_SELECT; other
// modes answer 0. For 5 points with 2 flagged, the answers are 5 and 2.
int32_t MeshEditSession::pointCount(EDStateRef state, int32_t layer, int32_t mode) {
  MeshEditSession *self = of(state);
  if (mode != 0 && mode != 1) return 0;
  int32_t count = 0;
  for (const Layer &l : self->scene_.layers) {
    if (!self->selects(l, layer)) continue;
    for (const Point &p : l.points)
      if (mode == 0 || (p.flags & EDDF_SELECT)) count++;
  }
  return count;
}

int32_t MeshEditSession::polyCount(EDStateRef state, int32_t layer, int32_t mode) {
  MeshEditSession *self = of(state);
  if (mode != 0 && mode != 1) return 0;
  int32_t count = 0;
  for (const Layer &l : self->scene_.layers) {
    if (!self->selects(l, layer)) continue;
    for (const Polygon &p : l.polygons)
      if (mode == 0 || (p.flags & 1u)) count++;
  }
  return count;
}

// A callback that answers non-zero stops the scan; the scan then answers that value.
int32_t MeshEditSession::pointScan(EDStateRef state, EDPointScanFunc *callback, void *data,
                                   int32_t layer) {
  MeshEditSession *self = of(state);
  self->counters_.pointScans++;
  for (const ElementRef &ref : self->pointRefs_) {
    if (!self->selects(self->scene_.layers[ref.layer], layer)) continue;
    // One buffer serves the whole scan and is refilled before each callback, so a callback must
    // copy what it wants to keep. pointInfo fills a different buffer, so calling it from the
    // callback leaves the scanned point intact.
    self->fillPointInfo(ref, self->scannedPoint_.info());
    int32_t result = callback(data, self->scannedPoint_.info());
    if (result != 0) return result;
  }
  return 0;
}

int32_t MeshEditSession::polyScan(EDStateRef state, EDPolyScanFunc *callback, void *data,
                                  int32_t layer) {
  MeshEditSession *self = of(state);
  self->counters_.polyScans++;
  for (const ElementRef &ref : self->polygonRefs_) {
    if (!self->selects(self->scene_.layers[ref.layer], layer)) continue;
    // The corner identifiers live in scannedPolygonPoints_, which the next polygon overwrites
    // together with the info.
    self->fillPolygonInfo(ref, self->scannedPolygon_.info(), &self->scannedPolygonPoints_);
    int32_t result = callback(data, self->scannedPolygon_.info());
    if (result != 0) return result;
  }
  return 0;
}

// The answer points to the session's own buffer, which the next successful query overwrites. It is
// a snapshot: a later pntMove does not show in it.
EDPointInfo *MeshEditSession::pointInfo(EDStateRef state, LWPntID point) {
  MeshEditSession *self = of(state);
  self->counters_.pointInfoCalls++;
  const ElementRef *ref = self->pointRef(point);
  if (!ref) return nullptr;
  self->fillPointInfo(*ref, self->queriedPoint_.info());
  return self->queriedPoint_.info();
}

// Moves go straight into the scene, so the next scan, in this edit or a later one, reads
// the moved positions.
EDError MeshEditSession::pntMove(EDStateRef state, LWPntID point, const double pos[3]) {
  MeshEditSession *self = of(state);
  int layer = -1;
  Point *target = self->findPoint(point, &layer);
  // The null test must come first, since layer is still -1 for an unknown identifier. A known
  // point outside the foreground is refused as not editable, so background layers cannot be moved.
  if (!target || !self->scene_.layers[layer].foreground) {
    self->counters_.pntMoveRejected++;
    return target ? kEditNotEditable : kEditBadPoint;
  }
  for (int k = 0; k < 3; ++k) target->pos[k] = pos[k];
  target->moveCount++;
  self->counters_.pntMoveCalls++;
  return kEditOk;
}

// Reads the scene directly and so sees moves made earlier in the same edit. For an unknown
// identifier pos keeps its old contents, and only pointPosRejected shows the failure.
void MeshEditSession::pointPos(EDStateRef state, LWPntID point, double pos[3]) {
  MeshEditSession *self = of(state);
  self->counters_.pointPosCalls++;
  Point *source = self->findPoint(point);
  if (!source) {
    self->counters_.pointPosRejected++;
    return;
  }
  for (int k = 0; k < 3; ++k) pos[k] = source->pos[k];
}

}  // namespace host
