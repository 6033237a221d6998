// Fuzz target: the whole tool on large, structured scenes, each build held to a CPU-time and
// a memory budget.
//
// The scenes are what a user might really drag on, only larger and odder than the tests:
// spheres, boxes and cylinders of thousands of polygons, triangle fans or one n-gon of up to
// 192 corners for a cylinder's caps, open tubes, layers holding their shape twice (on top of
// itself, or a hair apart), up to four body layers, and the whole scene scaled by 10^-150 to
// 10^150 (offset and pixel size with it). The tool is reached only through the stand-in
// host's in-process tool session, as the modeller drives it. After every build:
//  - the build answers success;
//  - no skin point that had a finite position has lost it;
//  - the build took at most 2 s of CPU time plus 0.2 ms per point and polygon of the scene,
//    and at its peak held at most 64 MB plus 8 KB per point and polygon more than before it
//    (budgets for a sanitizer build, far above what a build needs, and far below what a
//    build that goes quadratic or leaks per step would take);
// and once the tool has ended, everything the module allocated has been freed.
#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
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

const int kMaxBodies = 4;
const int kMaxMoves = 12;
const double kBaseCpuSeconds = 2.0, kCpuSecondsPerElement = 2e-4;
const size_t kBaseHeapBytes = size_t(64) << 20, kHeapBytesPerElement = 8192;

// Heap bytes live since the count started, and their peak (the sanitizer's hooks).
struct HeapCount {
  bool on = false;
  size_t live = 0, peak = 0;
};
HeapCount gHeap;

void onMalloc(const volatile void *, size_t size) {
  if (!gHeap.on) return;
  gHeap.live += size;
  gHeap.peak = std::max(gHeap.peak, gHeap.live);
}

void onFree(const volatile void *block) {
  if (!gHeap.on) return;
  size_t size = __sanitizer_get_allocated_size(block);
  gHeap.live -= std::min(size, gHeap.live);  // a block from before the count started
}

double cpuSeconds() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

// A cylinder whose caps are one n-gon each instead of a fan.
host::Shape withNgonCaps(const host::Shape &cylinder, int segments) {
  host::Shape shape = cylinder;
  shape.polygons.resize(shape.polygons.size() - 2 * size_t(segments));
  shape.points.resize(shape.points.size() - 2);
  int lastRing = int(shape.points.size()) - segments;
  std::vector<int> low, high;
  for (int s = 0; s < segments; ++s) {
    low.push_back(segments - 1 - s);
    high.push_back(lastRing + s);
  }
  shape.polygons.push_back(low);
  shape.polygons.push_back(high);
  return shape;
}

host::Shape pickShape(FuzzedDataProvider &in, double radius) {
  switch (in.ConsumeIntegralInRange<int>(0, 6)) {
    case 0: return host::makeQuadSphere({0, 0, 0}, radius, in.ConsumeIntegralInRange<int>(1, 24));
    case 1: {
      int rings = in.ConsumeIntegralInRange<int>(2, 48);
      return host::makeUvSphere({0, 0, 0}, radius, rings, in.ConsumeIntegralInRange<int>(3, 64));
    }
    case 2:
      return host::makeBox({-radius, -0.6 * radius, -0.4 * radius}, {radius, 0.6 * radius, radius},
                           in.ConsumeIntegralInRange<int>(1, 20));
    case 3:
    case 4: {  // with fans for caps, one n-gon each, or none (a tube)
      int segments = in.ConsumeIntegralInRange<int>(3, 192);
      host::Shape cylinder = host::makeCylinderX(-radius, radius, 0.5 * radius, segments,
                                                 in.ConsumeIntegralInRange<int>(1, 20));
      if (in.ConsumeBool()) return withNgonCaps(cylinder, segments);
      if (in.ConsumeBool()) cylinder.polygons.resize(cylinder.polygons.size() - 2 * segments);
      return cylinder;
    }
    case 5: {
      host::Shape dumbbell = host::makeDumbbell();
      for (auto &p : dumbbell.points)
        for (double &c : p) c *= radius;
      return dumbbell;
    }
    default: return host::makeQuadSphere({0, 0, 0}, radius, 2);
  }
}

// The shape once, or twice: on top of itself (every polygon doubled) or a hair apart.
void addShape(FuzzedDataProvider &in, host::Layer &layer, const host::Shape &shape, double scale,
              const std::array<double, 3> &shift) {
  int copies = in.ConsumeIntegralInRange<int>(0, 3) == 0 ? 2 : 1;
  double hair = in.ConsumeBool() ? 0.0 : 1e-9;
  for (int copy = 0; copy < copies; ++copy) {
    int base = int(layer.points.size());
    for (const auto &p : shape.points)
      layer.addPoint(scale * (p[0] + shift[0] + copy * hair), scale * (p[1] + shift[1]),
                     scale * (p[2] + shift[2]), EDDF_SELECT);
    for (std::vector<int> polygon : shape.polygons) {
      for (int &index : polygon) index += base;
      layer.addPolygon(polygon);
    }
  }
}

size_t elementCount(const host::Scene &scene) {
  size_t count = 0;
  for (const host::Layer &layer : scene.layers)
    count += layer.points.size() + layer.polygons.size();
  return count;
}

bool isFinite(const double p[3]) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

struct Run {
  host::Scene scene;
  host::ToolSession tool;
  std::unique_ptr<host::MeshEditSession> edit;
  std::vector<bool> finiteBefore;  // per skin point
  size_t elements = 0;
  double slowestBuild = 0;  // CPU seconds
  size_t largestBuild = 0;  // heap bytes at a build's peak
};

// One event through the session, its build (if any) held to the budgets.
void checked(Run &run, const std::function<host::LoopResult()> &event) {
  gHeap = {true, 0, 0};
  double start = cpuSeconds();
  host::LoopResult result = event();
  double seconds = cpuSeconds() - start;
  gHeap.on = false;
  if (!result.built) return;
  run.slowestBuild = std::max(run.slowestBuild, seconds);
  run.largestBuild = std::max(run.largestBuild, gHeap.peak);
  FUZZ_CHECK(result.buildError == nullptr, "the build answered \"%s\"", result.buildError);
  double cpuBudget = kBaseCpuSeconds + kCpuSecondsPerElement * double(run.elements);
  size_t heapBudget = kBaseHeapBytes + kHeapBytesPerElement * run.elements;
  FUZZ_CHECK(seconds <= cpuBudget, "a build of %zu points and polygons took %.2f s of CPU time",
             run.elements, seconds);
  FUZZ_CHECK(gHeap.peak <= heapBudget, "a build of %zu points and polygons held %zu bytes",
             run.elements, gHeap.peak);
  const host::Layer &skin = run.scene.layers[0];
  for (size_t i = 0; i < skin.points.size(); ++i)
    FUZZ_CHECK(!run.finiteBefore[i] || isFinite(skin.points[i].pos),
               "skin point %zu lost its finite position", i);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  reloadModule();
  Run run;
  double scale = std::pow(10.0, in.ConsumeIntegralInRange<int>(-150, 150));
  host::Layer &skin = run.scene.addLayer(true, false);
  addShape(in, skin, pickShape(in, 2.0), scale, {0, 0, 0});
  int bodies = in.ConsumeIntegralInRange<int>(1, kMaxBodies);
  for (int b = 0; b < bodies; ++b) {
    host::Layer &body = run.scene.addLayer(false, true);
    double shift = 0.25 * in.ConsumeIntegralInRange<int>(-4, 4);
    addShape(in, body, pickShape(in, 0.25 * in.ConsumeIntegralInRange<int>(1, 4)), scale,
             {shift, 0, 0});
  }
  run.elements = elementCount(run.scene);
  for (const host::Point &p : skin.points) run.finiteBefore.push_back(isFinite(p.pos));

  std::string error;
  FUZZ_CHECK(run.tool.activate(TautskinActivate, error), "activation failed: %s", error.c_str());
  FUZZ_CHECK(run.tool.openPanel(error), "the panel did not open: %s", error.c_str());
  run.tool.setEditProvider([&] {
    run.edit = std::make_unique<host::MeshEditSession>(run.scene);
    return run.edit->op();
  });
  int32_t type = in.ConsumeIntegralInRange<int32_t>(0, 3);
  double offset = scale * 0.02 * in.ConsumeIntegralInRange<int>(0, 10);
  double pixel = scale * 0.002 * in.ConsumeIntegralInRange<int>(1, 10);
  run.tool.setValue(kControlType, &type);
  run.tool.setValue(kControlOffset, &offset);
  run.tool.setPixelSize(pixel);
  checked(run, [&] { return run.tool.afterPanelChange(); });
  checked(run, [&] { return run.tool.down(0, 0); });
  int moves = in.ConsumeIntegralInRange<int>(1, kMaxMoves);
  for (int k = 1; k <= moves; ++k) {
    int32_t x = k * in.ConsumeIntegralInRange<int32_t>(1, 8);
    checked(run, [&] { return run.tool.move(x, 0, double(x) * pixel); });
  }
  checked(run, [&] { return run.tool.up(0, 0); });
  if (in.ConsumeBool()) checked(run, [&] { return run.tool.done(); });
  checked(run, [&] { return run.tool.end(); });

  if (std::getenv("TAUTSKIN_FUZZ_VERBOSE"))  // what an input cost, for reading a finding
    std::fprintf(stderr, "scale %g, %zu points and polygons, slowest build %.3f s, %zu bytes\n",
                 scale, run.elements, run.slowestBuild, run.largestBuild);
  ModuleAllocStats *stats = moduleAllocStats();
  FUZZ_CHECK(stats->allocCount == stats->freeCount, "%lld blocks allocated, %lld freed",
             (long long)stats->allocCount, (long long)stats->freeCount);
  return 0;
}
