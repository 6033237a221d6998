// Fuzz target: the whole tool through its plug-in interface, driven as the modeller drives
// it, on layer sets no user should ever have.
//
// An input describes the layers (random points and polygons, or a code-made skin and body
// spoiled by random edits), the panel settings and a run of tool events with done, end,
// drop, raw builds and reactivation anywhere; one byte may make the module's n-th
// allocation (or every one from the n-th) fail. After every build the target checks:
//  - the build answers success and closes the host's edit exactly once, with code 0;
//  - every position handed to pntMove is finite, and only skin points are moved;
//  - once the tool has ended, every block the module allocated has been freed.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_module.h"
#include "host/app/shapes.h"
#include "host/plugin/layers.h"
#include "host/plugin/services.h"
#include "host/plugin/tool_session.h"
#include "runtime/crt.h"
#include "shell/tautskin.h"

namespace {

const int kMaxPointsPerLayer = 40;
const int kMaxPolygonsPerLayer = 40;
const int kMaxCorners = 64;
const int kMaxEvents = 48;

// The edit of one build, with pntMove routed through the checks.
struct CheckedEdit {
  std::unique_ptr<host::MeshEditSession> session;
  MeshEditOp op;
};

struct Run {
  host::Scene scene;
  host::ToolSession tool;
  std::vector<std::unique_ptr<CheckedEdit>> edits;
  int32_t (*hostMove)(EDStateRef, LWPntID, const double[3]) = nullptr;
};

Run *gRun = nullptr;

int32_t checkedPntMove(EDStateRef state, LWPntID point, const double pos[3]) {
  FUZZ_CHECK(std::isfinite(pos[0]) && std::isfinite(pos[1]) && std::isfinite(pos[2]),
             "pntMove handed (%g, %g, %g) to point %p", pos[0], pos[1], pos[2], (void *)point);
  int layer = -1;
  host::Point *target = gRun->edits.back()->session->findPoint(point, &layer);
  FUZZ_CHECK(target && gRun->scene.layers[layer].foreground, "pntMove on point %p outside the skin",
             (void *)point);
  return gRun->hostMove(state, point, pos);
}

MeshEditOp *openEdit() {
  auto edit = std::make_unique<CheckedEdit>();
  edit->session = std::make_unique<host::MeshEditSession>(gRun->scene);
  edit->op = *edit->session->op();
  gRun->hostMove = edit->op.pntMove;
  edit->op.pntMove = checkedPntMove;
  gRun->edits.push_back(std::move(edit));
  return &gRun->edits.back()->op;
}

void checkLastBuild(const char *answer) {
  FUZZ_CHECK(answer == nullptr, "the build answered \"%s\"", answer);
  const host::EditCounters &counters = gRun->edits.back()->session->counters();
  FUZZ_CHECK(counters.doneCalls == 1 && counters.lastDoneCode == 0,
             "the build closed its edit %d times (last code %d)", counters.doneCalls,
             counters.lastDoneCode);
}

double pickCoordinate(FuzzedDataProvider &in) {
  switch (in.ConsumeIntegralInRange<int>(0, 15)) {
    case 10: return NAN;
    case 11: return INFINITY;
    case 12: return -INFINITY;
    case 13: return in.ConsumeBool() ? 1e300 : -1e300;
    case 14: return in.ConsumeFloatingPoint<double>();
    case 15: return in.ConsumeBool() ? 1e-300 : 1e150;
    default: {
      // A coarse lattice: most points apart, some exactly coincident, a few a hair apart.
      double lattice = 0.5 * in.ConsumeIntegralInRange<int>(-6, 6);
      return lattice + (in.ConsumeIntegralInRange<int>(0, 7) == 0 ? 1e-12 : 0.0);
    }
  }
}

uint32_t pickPolygonType(FuzzedDataProvider &in) {
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 4: return LWPOLTYPE_SUBD;
    case 5: return LWPOLTYPE_PTCH;
    case 6: return LWPOLTYPE_CURV;
    case 7: return in.ConsumeIntegral<uint32_t>();
    default: return LWPOLTYPE_FACE;
  }
}

int pickCornerCount(FuzzedDataProvider &in) {
  switch (in.ConsumeIntegralInRange<int>(0, 9)) {
    case 7: return in.ConsumeIntegralInRange<int>(5, 9);
    case 8: return in.ConsumeIntegralInRange<int>(0, kMaxCorners);
    case 9: return in.ConsumeIntegralInRange<int>(0, 2);
    default: return in.ConsumeBool() ? 3 : 4;
  }
}

// A host never hands out an unknown point: corners are taken modulo the layer's points,
// which keeps repeats.
void addRandomPolygon(FuzzedDataProvider &in, host::Layer &layer) {
  int count = static_cast<int>(layer.points.size());
  int n = count > 0 ? pickCornerCount(in) : 0;
  std::vector<int> corners;
  for (int k = 0; k < n; ++k) corners.push_back(in.ConsumeIntegral<uint8_t>() % count);
  layer.addPolygon(corners, pickPolygonType(in));
}

void addRandomLayer(FuzzedDataProvider &in, host::Scene &scene) {
  int role = in.ConsumeIntegralInRange<int>(0, 3);
  host::Layer &layer = scene.addLayer(role & 1, role & 2);
  int pointCount = in.ConsumeIntegralInRange<int>(0, kMaxPointsPerLayer);
  for (int i = 0; i < pointCount; ++i) {
    double x = pickCoordinate(in), y = pickCoordinate(in), z = pickCoordinate(in);
    layer.addPoint(x, y, z, in.ConsumeIntegralInRange<int>(0, 3) ? EDDF_SELECT : 0);
  }
  int polygonCount = in.ConsumeIntegralInRange<int>(0, kMaxPolygonsPerLayer);
  for (int i = 0; i < polygonCount; ++i) addRandomPolygon(in, layer);
}

host::Shape pickShape(FuzzedDataProvider &in, double radius) {
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0: return host::makeQuadSphere({0, 0, 0}, radius, in.ConsumeIntegralInRange<int>(1, 4));
    case 1: {
      int rings = in.ConsumeIntegralInRange<int>(2, 6);
      return host::makeUvSphere({0, 0, 0}, radius, rings, in.ConsumeIntegralInRange<int>(3, 8));
    }
    case 2:
      return host::makeBox({-radius, -radius, -radius}, {radius, radius, radius},
                           in.ConsumeIntegralInRange<int>(1, 3));
    case 3: {
      int segments = in.ConsumeIntegralInRange<int>(3, 8);
      return host::makeCylinderX(-radius, radius, radius * 0.5, segments,
                                 in.ConsumeIntegralInRange<int>(1, 3));
    }
    default: return host::makeDumbbell();
  }
}

void addShape(host::Layer &layer, const host::Shape &shape) {
  for (const auto &p : shape.points) layer.addPoint(p[0], p[1], p[2], EDDF_SELECT);
  for (const auto &polygon : shape.polygons) layer.addPolygon(polygon);
}

// Values are drawn in statement order throughout, so that fuzz/make_seeds.py can write
// inputs that mean a known scene.

// One random spoiling edit of a code-made layer.
void spoilLayer(FuzzedDataProvider &in, host::Layer &layer) {
  int pointCount = static_cast<int>(layer.points.size());
  int polygonCount = static_cast<int>(layer.polygons.size());
  if (pointCount == 0 || polygonCount == 0) return;
  host::Point &point = layer.points[in.ConsumeIntegral<uint16_t>() % pointCount];
  host::Polygon &polygon = layer.polygons[in.ConsumeIntegral<uint16_t>() % polygonCount];
  switch (in.ConsumeIntegralInRange<int>(0, 8)) {
    case 0: {
      int axis = in.ConsumeIntegralInRange<int>(0, 2);
      point.pos[axis] = pickCoordinate(in);
      break;
    }
    case 1: {  // an n-gon over random points: usually crossing itself
      std::vector<int> corners;
      int n = in.ConsumeIntegralInRange<int>(5, kMaxCorners);
      for (int k = 0; k < n; ++k) corners.push_back(in.ConsumeIntegral<uint16_t>() % pointCount);
      layer.addPolygon(corners, pickPolygonType(in));
      break;
    }
    case 2: layer.addPolygon(polygon.points, polygon.type); break;  // a third face on its edges
    case 3: std::reverse(polygon.points.begin(), polygon.points.end()); break;
    case 4:
      if (!polygon.points.empty()) polygon.points[0] = polygon.points.back();  // repeated corner
      break;
    case 5: {  // two points made one
      const host::Point &other = layer.points[in.ConsumeIntegral<uint16_t>() % pointCount];
      std::memcpy(point.pos, other.pos, sizeof point.pos);
      break;
    }
    case 6:
      if (polygon.points.size() >= 2)  // a fin on one of the polygon's edges
        layer.addPolygon({polygon.points[0], polygon.points[1],
                          static_cast<int>(in.ConsumeIntegral<uint16_t>() % pointCount)});
      break;
    case 7: point.flags = 0; break;
    default: polygon.type = pickPolygonType(in); break;
  }
}

void addShapeScene(FuzzedDataProvider &in, host::Scene &scene) {
  host::Layer &skin = scene.addLayer(true, false);
  host::Layer &body = scene.addLayer(false, true);
  addShape(skin, pickShape(in, 2.0));
  addShape(body, pickShape(in, 1.0));
  int edits = in.ConsumeIntegralInRange<int>(0, 8);
  for (int k = 0; k < edits; ++k) spoilLayer(in, in.ConsumeBool() ? skin : body);
}

double pickDistance(FuzzedDataProvider &in, double current) {
  switch (in.ConsumeIntegralInRange<int>(0, 9)) {
    case 7: return NAN;
    case 8: return in.ConsumeBool() ? INFINITY : -INFINITY;
    case 9: return in.ConsumeFloatingPoint<double>();
    default: return current + 0.05 * in.ConsumeIntegralInRange<int>(-4, 16);
  }
}

double pickPixelSize(FuzzedDataProvider &in) {
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 5: return NAN;
    case 6: return INFINITY;
    case 7: return in.ConsumeFloatingPoint<double>();
    default: return 0.01 * in.ConsumeIntegralInRange<int>(0, 20);
  }
}

void activate(host::ToolSession &tool) {
  std::string error;
  FUZZ_CHECK(tool.activate(TautskinActivate, error), "activation failed: %s", error.c_str());
  std::string panelError;
  FUZZ_CHECK(tool.openPanel(panelError), "the panel did not open");
}

void runEvents(FuzzedDataProvider &in, Run &run) {
  host::ToolSession &tool = run.tool;
  int32_t x = 0;
  double distance = 0.0;
  int count = in.ConsumeIntegralInRange<int>(0, kMaxEvents);
  for (int k = 0; k < count; ++k) {
    host::LoopResult result;
    switch (in.ConsumeIntegralInRange<int>(0, 15)) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
        x += in.ConsumeIntegralInRange<int32_t>(-3, 12);
        distance = pickDistance(in, distance);
        result = tool.move(x, in.ConsumeIntegralInRange<int32_t>(-2, 2), distance);
        break;
      case 5:
        x = in.ConsumeIntegralInRange<int32_t>(-1000000, 1000000);
        distance = 0.0;
        result = tool.down(x, in.ConsumeIntegralInRange<int32_t>(-1000000, 1000000));
        break;
      case 6: result = tool.up(x, 0); break;
      case 7: result = tool.drop(); break;
      case 8: result = tool.done(); break;
      case 9: result = tool.end(); break;
      case 10: {
        int32_t type = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(0, 4)
                                        : in.ConsumeIntegral<int32_t>();
        tool.setValue(kControlType, &type);
        result = tool.afterPanelChange();
        break;
      }
      case 11: {
        double offset = in.ConsumeBool() ? 0.05 * in.ConsumeIntegralInRange<int>(0, 10)
                                         : in.ConsumeFloatingPoint<double>();
        tool.setValue(kControlOffset, &offset);
        result = tool.afterPanelChange();
        break;
      }
      case 12: tool.setPixelSize(pickPixelSize(in)); break;
      case 13: {  // a move the host delivers without running its loop after it
        LWToolEvent event;
        std::memset(&event, 0, sizeof event);
        event.ax[0] = pickPixelSize(in);
        event.pxRaw = pickDistance(in, distance);
        event.dx = in.ConsumeIntegral<int32_t>();
        TautskinMove(tool.instance(), &event);
        break;
      }
      case 14:  // a build the tool did not ask for
        checkLastBuild(TautskinBuild(tool.instance(), openEdit()));
        break;
      default: activate(tool); break;
    }
    if (result.built) checkLastBuild(result.buildError);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  reloadModule();
  Run run;
  gRun = &run;
  if (in.ConsumeBool()) {
    addShapeScene(in, run.scene);
  } else {
    int layers = in.ConsumeIntegralInRange<int>(0, 4);
    for (int k = 0; k < layers; ++k) addRandomLayer(in, run.scene);
  }
  activate(run.tool);
  run.tool.setPixelSize(0.01);
  run.tool.setEditProvider(openEdit);

  ModuleAllocStats *stats = moduleAllocStats();
  if (in.ConsumeIntegralInRange<int>(0, 3) == 0) {
    stats->failAt = in.ConsumeIntegralInRange<int64_t>(1, 200);
    stats->failEvery = in.ConsumeBool();
  }
  runEvents(in, run);

  run.tool.end();
  if (std::getenv("TAUTSKIN_FUZZ_VERBOSE")) {  // what an input meant, for reading a finding
    long moves = 0;
    for (const auto &edit : run.edits) moves += edit->session->counters().pntMoveCalls;
    std::fprintf(stderr, "layers %zu, builds %zu, moves %ld, type %d, allocations %lld\n",
                 run.scene.layers.size(), run.edits.size(), moves, stInstData.methodType,
                 (long long)stats->allocCount);
  }
  FUZZ_CHECK(stats->allocCount == stats->freeCount, "%lld blocks allocated, %lld freed",
             (long long)stats->allocCount, (long long)stats->freeCount);
  *stats = ModuleAllocStats();
  gRun = nullptr;
  return 0;
}
