// In-memory layers and the mesh edit over them.
#include "layers.h"

namespace host {

// Keeps a scene of layers in memory and offers it to a mesh-edit tool through a table of
// callbacks. The session's constructor numbers the points and polygons present at that moment and
// fills the table; each callback then gets its session back from the state pointer. Counts and
// scans pick layers by selector, while queries and moves turn an identifier back into a layer and
// an index. Element numbering is fixed from construction on, so points, polygons and layers must
// not be added or removed while a session is in use.
int Layer::addPoint(double x, double y, double z, uint32_t flags) {
  Point point;
  point.flags = flags;
  point.pos[0] = x;
  point.pos[1] = y;
  point.pos[2] = z;
  points.push_back(point);
  return static_cast<int>(points.size()) - 1;
}

// Corner indices count within this layer and are stored unchecked, duplicates included. The answer
// is the polygon's index in the layer, not an identifier a tool could use.
int Layer::addPolygon(std::vector<int> cornerIndices, uint32_t type) {
  Polygon polygon;
  polygon.type = type;
  polygon.points = std::move(cornerIndices);
  polygons.push_back(std::move(polygon));
  return static_cast<int>(polygons.size()) - 1;
}

// The two flags are independent: a layer with both answers to either selector, and one with
// neither is left out of counts and scans.
Layer &Scene::addLayer(bool foreground, bool background) {
  layers.emplace_back();
  layers.back().foreground = foreground;
  layers.back().background = background;
  return layers.back();
}

// Lays the elements of the layers end to end. With layers of 3 and 2 points, firstPointOfLayer_
// becomes 0, 3 and pointRefs_ holds five entries, the fourth being layer 1, index 0.
MeshEditSession::MeshEditSession(Scene &scene) : scene_(scene) {
  for (size_t l = 0; l < scene_.layers.size(); ++l) {
    const Layer &layer = scene_.layers[l];
    firstPointOfLayer_.push_back(static_cast<int>(pointRefs_.size()));
    firstPolygonOfLayer_.push_back(static_cast<int>(polygonRefs_.size()));
    for (size_t i = 0; i < layer.points.size(); ++i)
      pointRefs_.push_back({static_cast<int>(l), static_cast<int>(i)});
    for (size_t i = 0; i < layer.polygons.size(); ++i)
      polygonRefs_.push_back({static_cast<int>(l), static_cast<int>(i)});
  }
  // The table carries this object's own address, so the session must stay where it is while a tool
  // holds the table.
  op_.state = reinterpret_cast<EDStateRef>(this);
  op_.done = done;
  op_.pointCount = pointCount;
  op_.polyCount = polyCount;
  op_.pointScan = pointScan;
  op_.polyScan = polyScan;
  op_.pointInfo = pointInfo;
  op_.polyInfo = polyInfo;
  op_.pntMove = pntMove;
  op_.pointPos = pointPos;
}

// An identifier is the element's place in the flat list plus one, which keeps null free to mean
// "no point". If layer 0 has 3 points, layer 1, index 0 gives 3 + 0 + 1 = 4, and pointRef(4) reads
// entry 3 to get back.
LWPntID MeshEditSession::pointId(int layer, int index) const {
  if (layer < 0 || layer >= static_cast<int>(firstPointOfLayer_.size()) || index < 0 ||
      index >= static_cast<int>(scene_.layers[layer].points.size()))
    return nullptr;
  return reinterpret_cast<LWPntID>(static_cast<uintptr_t>(firstPointOfLayer_[layer] + index + 1));
}

// Polygons are numbered apart from points, so the same number can name one of each; only the
// identifier's type tells them apart.
LWPolID MeshEditSession::polygonId(int layer, int index) const {
  if (layer < 0 || layer >= static_cast<int>(firstPolygonOfLayer_.size()) || index < 0 ||
      index >= static_cast<int>(scene_.layers[layer].polygons.size()))
    return nullptr;
  return reinterpret_cast<LWPolID>(static_cast<uintptr_t>(firstPolygonOfLayer_[layer] + index + 1));
}

const MeshEditSession::ElementRef *MeshEditSession::pointRef(LWPntID id) const {
  uintptr_t n = reinterpret_cast<uintptr_t>(id);
  if (n == 0 || n > pointRefs_.size()) return nullptr;
  return &pointRefs_[n - 1];
}

const MeshEditSession::ElementRef *MeshEditSession::polygonRef(LWPolID id) const {
  uintptr_t n = reinterpret_cast<uintptr_t>(id);
  if (n == 0 || n > polygonRefs_.size()) return nullptr;
  return &polygonRefs_[n - 1];
}

// Answers the scene's own point, not a copy, so pntMove can write through it. For an unknown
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

// A selector other than these two matches no layer, so counts answer 0 and scans finish without
// calling back.
bool MeshEditSession::selects(const Layer &layer, int32_t selector) const {
  if (selector == kLayerPrimary) return layer.foreground;
  if (selector == kLayerBackground) return layer.background;
  return false;
}

void MeshEditSession::fillPointInfo(const ElementRef &ref, EDPointInfo *info) {
  Point &point = scene_.layers[ref.layer].points[ref.index];
  info->pnt = pointId(ref.layer, ref.index);
  info->userData = point.userData;
  info->layer = static_cast<uint32_t>(ref.layer);
  info->flags = point.flags;
  for (int k = 0; k < 3; ++k) info->position[k] = point.pos[k];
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
  info->layer = static_cast<uint32_t>(ref.layer);
  info->flags = polygon.flags;
  info->numPnts = static_cast<int32_t>(ids->size());
  // The record borrows the vector's storage, so the corner list holds only until the same vector
  // is filled again. Scans and queries therefore each have their own record and vector.
  info->points = ids->empty() ? nullptr : ids->data();
  info->type = polygon.type;
}

// Only records that the edit ended and with which code; moves already made stay, whatever the code
// says.
int32_t MeshEditSession::done(EDStateRef state, int32_t code, int32_t) {
  MeshEditSession *self = of(state);
  self->counters_.doneCalls++;
  self->counters_.lastDoneCode = code;
  return kEditOk;
}

// Mode 0 counts every point of the matching layers, mode 1 only those with the selected flag;
// another mode answers 0.
int32_t MeshEditSession::pointCount(EDStateRef state, int32_t layer, int32_t mode) {
  MeshEditSession *self = of(state);
  if (mode != 0 && mode != 1) return 0;
  int32_t count = 0;
  for (const Layer &l : self->scene_.layers) {
    if (!self->selects(l, layer)) continue;
    for (const Point &p : l.points)
      if (mode == 0 || (p.flags & kPointFlagSelected)) count++;
  }
  return count;
}

// Works as pointCount does, with bit 0 of the polygon's flags as the test for mode 1: flags of 3
// count, flags of 2 do not.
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
    // The record is filled just before its callback and reused for the next point. A callback may
    // call pointInfo without disturbing it, since that fills queriedPoint_, but must copy what it
    // wants to keep.
    self->fillPointInfo(ref, &self->scannedPoint_);
    int32_t result = callback(data, &self->scannedPoint_);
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
    self->fillPolygonInfo(ref, &self->scannedPolygon_, &self->scannedPolygonPoints_);
    int32_t result = callback(data, &self->scannedPolygon_);
    if (result != 0) return result;
  }
  return 0;
}

// The answer points at one record per session, which the next pointInfo call overwrites.
EDPointInfo *MeshEditSession::pointInfo(EDStateRef state, LWPntID point) {
  MeshEditSession *self = of(state);
  self->counters_.pointInfoCalls++;
  const ElementRef *ref = self->pointRef(point);
  if (!ref) return nullptr;
  self->fillPointInfo(*ref, &self->queriedPoint_);
  return &self->queriedPoint_;
}

EDPolygonInfo *MeshEditSession::polyInfo(EDStateRef state, LWPolID polygon) {
  MeshEditSession *self = of(state);
  const ElementRef *ref = self->polygonRef(polygon);
  if (!ref) return nullptr;
  self->fillPolygonInfo(*ref, &self->queriedPolygon_, &self->queriedPolygonPoints_);
  return &self->queriedPolygon_;
}

// Moves go straight into the scene, so the next scan, in this edit or a later one, reads
// the moved positions.
int32_t MeshEditSession::pntMove(EDStateRef state, LWPntID point, const double pos[3]) {
  MeshEditSession *self = of(state);
  int layer = -1;
  Point *target = self->findPoint(point, &layer);
  // The null test must come first: for an unknown identifier layer is still -1 and cannot index
  // the layers. Both refusals count as rejected and leave the scene unchanged, but the codes
  // differ: a bad point, or a known one outside the foreground.
  if (!target || !self->scene_.layers[layer].foreground) {
    self->counters_.pntMoveRejected++;
    return target ? kEditNotEditable : kEditBadPoint;
  }
  for (int k = 0; k < 3; ++k) target->pos[k] = pos[k];
  target->moveCount++;
  self->counters_.pntMoveCalls++;
  return kEditOk;
}

// Unlike a move, reading works in any layer, background included. For an unknown identifier pos is
// not written.
int32_t MeshEditSession::pointPos(EDStateRef state, LWPntID point, double pos[3]) {
  MeshEditSession *self = of(state);
  self->counters_.pointPosCalls++;
  Point *source = self->findPoint(point);
  if (!source) return kEditBadPoint;
  for (int k = 0; k < 3; ++k) pos[k] = source->pos[k];
  return kEditOk;
}

}  // namespace host
