// Benchmarks of the tool on the reference scenes, side by side with Embree.
//
//   tautskin_bench [Google Benchmark flags]   the figures (see bench/README.md)
//   tautskin_bench --table                    time per step against skin points and body
//                                             triangles, with fitted exponents
//   tautskin_bench --check [--quick]          every cast of every reference scene against
//                                             the plain walk, bit for bit
//
// Every figure of ours on a line comes with Embree's for the same queries in the same
// iteration (embree_* counters) and the ratio ours / Embree (x_embree).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/adversarial.h"
#include "bench/embree_side.h"
#include "bench/heap_meter.h"
#include "bench/scenes.h"
#include "collision/collision.h"
#include "dynamics/dynamics.h"
#include "mesh/mesh.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench::SkinCasts;
using bench::ToolScene;

// Elapsed wall time as a double; the steady clock keeps a change of the system time out of a
// measurement.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

const bench::SkinSize *const kSkins = bench::kSkinSizes;
// Must equal the number of rows in kSkins; it sizes the skin arrays in Library and the result
// arrays of the table.
const int kSkinCount = 4;
const int kDragSteps = 3;
// Indexed like Library::bodies, so both lists must keep the same order.
const char *kBodyNames[] = {"bunny", "bunny1M"};
// The index is stored in methodType and compared with the kMethod constants, so the order here has
// to follow their values.
const char *kTypeNames[] = {"Normal", "Wrap", "Belt", "Stick"};

// Bodies and skins are made once; one tool scene (the module's meshes) lives at a time.
struct Library {
  // The first body is read from the file and the second is made by splitting the triangles of the
  // first.
  host::Shape bodies[2];
  // Set before the work starts, so a failed load is not tried again; later calls answer from
  // `error` alone.
  bool loaded = false;
  std::string error;
  host::Shape skins[2][kSkinCount];
  bool skinMade[2][kSkinCount] = {};
  bench::EmbreeScenePtr embreeBodies[2];
  double embreeBodyBuild[2] = {};
  // The pair that `tool` and `embreeSkin` were made for; -1 matches no request, so the next
  // scene() call makes both anew.
  int currentBody = -1, currentSkin = -1;
  std::unique_ptr<ToolScene> tool;
  bench::EmbreeScenePtr embreeSkin;

  bool load() {
    if (loaded) return error.empty();
    loaded = true;
    if (!bench::loadBunny(TAUTSKIN_BUNNY_FILE, bodies[0], error)) return false;
    bodies[1] = bench::splitTriangles(bodies[0], bench::kBunny1MSplit);
    for (int b = 0; b < 2; b++)
      embreeBodies[b] = bench::makeEmbreeBody(bodies[b], &embreeBodyBuild[b]);
    return true;
  }

  // Made on first request and kept, so a size that no selected benchmark asks for costs nothing.
  // The reference stays valid because the array lives as long as the library.
  const host::Shape &skin(int body, int size) {
    if (!skinMade[body][size]) {
      skins[body][size] =
          bench::makeSkinAround(bodies[body], kSkins[size].rings, kSkins[size].segments);
      skinMade[body][size] = true;
    }
    return skins[body][size];
  }

  // Hands out the cached scene, or replaces it when another pair is asked for. The returned
  // reference dies with that replacement. Callers share one mutable scene, so they put the skin
  // and the method type back where their work changes them.
  ToolScene &scene(int body, int size) {
    if (body != currentBody || size != currentSkin) {
      // The old scene goes first: assigning straight away would keep it alive while the new one is
      // being made, and two sets of meshes would exist at once.
      tool.reset();
      embreeSkin.reset();
      tool = bench::makeToolScene(skin(body, size), bodies[body], kDragSteps);
      embreeSkin = bench::makeEmbreeSkin(skin(body, size));
      currentBody = body;
      currentSkin = size;
    }
    return *tool;
  }
};

// Made on first use and shared by all benchmarks, so the bodies are loaded once per run.
Library &library() {
  static Library lib;
  return lib;
}

// A zero divisor gives 0 instead of infinity; this happens in builds without Embree, whose timing
// functions return 0.
double ratio(double ours, double theirs) {
  return theirs > 0 ? ours / theirs : 0;
}

// The library divides such a counter by the iteration count, so callers pass the sum over the run:
// 30 ms gathered over 10 iterations is shown as 3.
void setAverage(benchmark::State &state, const char *name, double value) {
  state.counters[name] = benchmark::Counter(value, benchmark::Counter::kAvgIterations);
}

// Casts from every skin point (or every stride-th) through a cast function; seconds.
double timeBodyCasts(InstData *inst, const SkinCasts &casts, size_t stride, CastWalk walk) {
  // The walk is a switch that outlives this call. It is set before the clock starts and put back
  // to the fast walk afterwards, so later casts and builds don't run on the plain one.
  setCastWalk(walk);
  auto start = Clock::now();
  for (size_t i = 0; i < casts.origins.size(); i += stride)
    getCollisionPoly(inst, casts.origins[i].data(), casts.directions[i].data());
  double seconds = secondsSince(start);
  setCastWalk(kCastWalkFast);
  return seconds;
}

// Same scheme as timeBodyCasts, but the cast takes the skin point itself instead of a bare origin.
double timeSelfCasts(InstData *inst, const SkinCasts &casts, size_t stride, CastWalk walk) {
  setCastWalk(walk);
  auto start = Clock::now();
  for (size_t i = 0; i < casts.points.size(); i += stride)
    getSelfCollisionPoly(inst, casts.points[i], casts.directions[i].data());
  double seconds = secondsSince(start);
  setCastWalk(kCastWalkFast);
  return seconds;
}

// The plain walk is slow on big scenes: it casts from a sample of about this many points.
const size_t kPlainSample = 4000;
// The division rounds down, so the sample is not smaller than the target when there are enough
// casts: 9,942 casts give stride 2 and 4,971 samples. Fewer than 4,000 casts would give 0, which
// would never advance the loop, hence the minimum of 1.
size_t plainStride(const SkinCasts &casts) {
  return std::max<size_t>(1, casts.points.size() / kPlainSample);
}
// Rounds up to match the loops that start at 0 and add the stride: 10 casts at stride 3 visit 0,
// 3, 6 and 9, and (10 + 2) / 3 is 4.
size_t castsAt(const SkinCasts &casts, size_t stride) {
  return (casts.points.size() + stride - 1) / stride;
}

// ---- benchmarks ----

void fullBuild(benchmark::State &state, int body) {
  Library &lib = library();
  if (!lib.load()) return state.SkipWithError(lib.error.c_str());
  // Index into kSkins, the 40k skin that the registered name promises.
  const int size = 2;
  double peak = 0, mesh = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The shared scene is dropped so that this build has the heap to itself. Resetting currentBody
    // tells scene() that its cache is gone; without it the next benchmark would dereference an
    // empty pointer.
    lib.tool.reset();
    lib.currentBody = -1;
    state.ResumeTiming();
    auto tool = bench::makeToolScene(lib.skin(body, size), lib.bodies[body], 0);
    // Only the build time measured inside makeToolScene counts, so making the skin on first use
    // and setting up the scene stay out of the figure.
    state.SetIterationTime(tool->fullBuildSeconds);
    peak = (double)tool->fullBuildPeakBytes;
    mesh = (double)tool->meshBytes;
    state.PauseTiming();
    tool.reset();
    state.ResumeTiming();
  }
  state.counters["peak_MB"] = peak / 1e6;
  state.counters["meshes_MB"] = mesh / 1e6;
  state.counters["triangles"] = (double)lib.bodies[body].polygons.size();
}

void bodyGridBuild(benchmark::State &state, int body) {
  Library &lib = library();
  if (!lib.load()) return state.SkipWithError(lib.error.c_str());
  ToolScene &tool = lib.scene(body, 0);
  MeshData *mesh = &tool.inst->bgMesh;
  double embree = 0;
  for (auto _ : state) {
    // The body grid is built once per drag, into fresh memory: no blocks of an earlier
    // build to take over.
    destroyMat3D(&mesh->polyMat);
    auto start = Clock::now();
    makePolyMat3D(mesh);
    double ours = secondsSince(start);
    state.SetIterationTime(ours);
    double theirs = 0;
    bench::makeEmbreeBody(lib.bodies[body], &theirs);
    embree += theirs;
  }
  setAverage(state, "embree_ms", embree * 1e3);
  // The cast index's share of the build: the index made again over the finished grid.
  destroyCastIndex(&mesh->polyMat.castIndex);
  auto indexStart = Clock::now();
  updateCastIndex(&mesh->polyMat.castIndex, mesh);
  state.counters["index_ms"] = secondsSince(indexStart) * 1e3;
  // What the grid, the tree and the index cost, in bytes per body polygon.
  bench::GridBytes bytes = bench::gridBytes(mesh->polyMat);
  double polygons = mesh->numPolys > 0 ? mesh->numPolys : 1;
  state.counters["grid_MB"] = bytes.total() / 1e6;
  state.counters["grid_B_per_poly"] = (bytes.cells + bytes.entries + bytes.balls) / polygons;
  state.counters["tree_B_per_poly"] = (bytes.nodes + bytes.castTree) / polygons;
  state.counters["index_B_per_poly"] = bytes.index / polygons;
  // Entries in use against the entry pool's room (estimated at two a polygon).
  double used = 0, room = 0;
  for (const PolyMat3DBlock *b = mesh->polyMat.entryBlocks; b; b = b->next) {
    used += b->used;
    room += b->capacity;
  }
  state.counters["entries_per_poly"] = used / polygons;
  state.counters["entry_room_per_poly"] = room / polygons;
}

// One repeat build from the drag's positions, as the iteration's time; seconds.
double timeRepeatBuild(benchmark::State &state, ToolScene &tool) {
  // A build moves the skin, so each repeat first goes back to the saved positions. That happens
  // outside our own clock; the manual time set below is what the benchmark reports.
  state.PauseTiming();
  tool.restoreSkin();
  tool.inst->normalsStale = 0;
  state.ResumeTiming();
  auto start = Clock::now();
  tool.build();
  double seconds = secondsSince(start);
  state.SetIterationTime(seconds);
  return seconds;
}

// The Embree step models on the drag's positions, outside the iteration's time, in
// seconds: the model whose self rays never stop, and the fair one whose self rays stop at
// the reach of our self casts.
struct EmbreeStepTimes {
  double model = 0, fair = 0;
  void operator+=(const EmbreeStepTimes &t) {
    model += t.model;
    fair += t.fair;
  }
};

EmbreeStepTimes timeEmbreeStepModels(benchmark::State &state, Library &lib, ToolScene &tool,
                                     int body) {
  state.PauseTiming();
  tool.restoreSkin();
  tool.prepareSkinCasts();
  SkinCasts casts = bench::collectSkinCasts(tool.inst);
  state.ResumeTiming();
  EmbreeStepTimes t;
  t.model = bench::embreeStepModel(lib.embreeSkin.get(), lib.embreeBodies[body].get(),
                                   tool.inst, casts);
  t.fair = bench::embreeStepModel(lib.embreeSkin.get(), lib.embreeBodies[body].get(), tool.inst,
                                  casts, getSelfCastReach(tool.inst));
  return t;
}

void reportEmbreeStep(benchmark::State &state, double ours, const EmbreeStepTimes &embree) {
  setAverage(state, "embree_ms", embree.model * 1e3);
  setAverage(state, "embree_fair_ms", embree.fair * 1e3);
  state.counters["x_embree"] = ratio(ours, embree.model);
  state.counters["x_embree_fair"] = ratio(ours, embree.fair);
}

void repeatBuild(benchmark::State &state, int type, int body, int size) {
  Library &lib = library();
  if (!lib.load()) return state.SkipWithError(lib.error.c_str());
  ToolScene &tool = lib.scene(body, size);
  InstData *inst = tool.inst;
  inst->methodType = type;
  double oursTotal = 0;
  EmbreeStepTimes embreeTotal;
  for (auto _ : state) {
    oursTotal += timeRepeatBuild(state, tool);
    if (type == kMethodWrap) embreeTotal += timeEmbreeStepModels(state, lib, tool, body);
  }
  inst->methodType = kMethodWrap;
  tool.restoreSkin();
  if (type == kMethodWrap && bench::embreeAvailable()) reportEmbreeStep(state, oursTotal, embreeTotal);
}

// Counters of a cast benchmark: ours, Embree's and the plain walk's time per cast.
void reportCastCounters(benchmark::State &state, const SkinCasts &casts, size_t stride, double ours,
                        double embree, double plain) {
  // `ours` and `embree` are sums over n casts per iteration, while `plain` covers only the sampled
  // casts, so each is divided by its own count. For example, 0.02 s over 2 iterations of 10,000
  // casts is 1,000 ns per cast.
  double n = (double)casts.points.size(), iters = (double)state.iterations();
  state.counters["casts_per_s"] = n * iters / ours;
  state.counters["ns_per_cast"] = ours / iters / n * 1e9;
  if (bench::embreeAvailable()) {
    state.counters["embree_ns"] = embree / iters / n * 1e9;
    state.counters["x_embree"] = ratio(ours, embree);
  }
  state.counters["plain_ns"] = plain / iters / castsAt(casts, stride) * 1e9;
  // Compares time per cast, so the sample size drops out; the iteration count is the same on both
  // sides and cancels. Plain 4 ms over 1,000 casts against 10 ms over 10,000 is 4 us to 1 us, a
  // speedup of 4.
  state.counters["speedup"] = ratio(plain / castsAt(casts, stride), ours / n);
}

void bodyCast(benchmark::State &state, int body, int size) {
  Library &lib = library();
  if (!lib.load()) return state.SkipWithError(lib.error.c_str());
  ToolScene &tool = lib.scene(body, size);
  // Casting leaves the points where they are, so the casts are prepared and collected once and
  // reused by every iteration.
  tool.prepareSkinCasts();
  SkinCasts casts = bench::collectSkinCasts(tool.inst);
  size_t stride = plainStride(casts);
  double ours = 0, embree = 0, plain = 0;
  for (auto _ : state) {
    double t = timeBodyCasts(tool.inst, casts, 1, kCastWalkFast);
    state.SetIterationTime(t);
    ours += t;
    // One call of ours fills both the front and the back hit; the Embree side shoots two rays per
    // origin to match.
    embree += bench::castEmbreeBody(lib.embreeBodies[body].get(), casts, nullptr);
    plain += timeBodyCasts(tool.inst, casts, stride, kCastWalkPlain);
  }
  reportCastCounters(state, casts, stride, ours, embree, plain);
}

void selfCast(benchmark::State &state, int body, int size) {
  Library &lib = library();
  if (!lib.load()) return state.SkipWithError(lib.error.c_str());
  ToolScene &tool = lib.scene(body, size);
  tool.prepareSkinCasts();
  SkinCasts casts = bench::collectSkinCasts(tool.inst);
  // The Embree skin still holds the positions of its creation or of the last rebuild. It must take
  // over the current ones, or the two sides would cast against different surfaces.
  bench::rebuildEmbreeSkin(lib.embreeSkin.get(), tool.inst);
  size_t stride = plainStride(casts);
  double ours = 0, embree = 0, plain = 0;
  for (auto _ : state) {
    double t = timeSelfCasts(tool.inst, casts, 1, kCastWalkFast);
    state.SetIterationTime(t);
    ours += t;
    embree += bench::castEmbreeSelf(lib.embreeSkin.get(), casts, nullptr);
    plain += timeSelfCasts(tool.inst, casts, stride, kCastWalkPlain);
  }
  reportCastCounters(state, casts, stride, ours, embree, plain);
}

void skinGridBuild(benchmark::State &state, int body, int size) {
  Library &lib = library();
  if (!lib.load()) return state.SkipWithError(lib.error.c_str());
  ToolScene &tool = lib.scene(body, size);
  tool.prepareSkinCasts();
  double ours = 0, embree = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    makePolyMat3D(&tool.inst->fgMesh);
    double t = secondsSince(start);
    state.SetIterationTime(t);
    ours += t;
    embree += bench::rebuildEmbreeSkin(lib.embreeSkin.get(), tool.inst);
  }
  state.counters["grid_MB"] = bench::gridBytes(tool.inst->fgMesh.polyMat).total() / 1e6;
  // The skin's cast index refitted over the same polygons (as after a step) and built anew.
  MeshData *skin = &tool.inst->fgMesh;
  auto start = Clock::now();
  updateCastIndex(&skin->polyMat.castIndex, skin);
  state.counters["index_refit_ms"] = secondsSince(start) * 1e3;
  destroyCastIndex(&skin->polyMat.castIndex);
  start = Clock::now();
  updateCastIndex(&skin->polyMat.castIndex, skin);
  state.counters["index_build_ms"] = secondsSince(start) * 1e3;
  if (bench::embreeAvailable()) {
    setAverage(state, "embree_ms", embree * 1e3);
    state.counters["x_embree"] = ratio(ours, embree);
  }
}

void kernel(benchmark::State &state, int type, int body, int size, KernelPath path) {
  Library &lib = library();
  if (!lib.load()) return state.SkipWithError(lib.error.c_str());
  ToolScene &tool = lib.scene(body, size);
  setKernelPath(path);
  for (auto _ : state) {
    state.PauseTiming();
    tool.restoreSkin();
    tool.prepareSkinCasts();
    state.ResumeTiming();
    auto start = Clock::now();
    if (type == kMethodWrap) relaxByEdgeLengths(tool.inst, kEdgeRatio);
    if (type == kMethodBelt) relaxByEdgeLengths(tool.inst, kEdgeDifference);
    if (type == kMethodStick) relaxByPolygonShapes(tool.inst, 1.0);
    state.SetIterationTime(secondsSince(start));
  }
  setKernelPath(kKernelPathWidest);
  tool.restoreSkin();
}

// The parts of a "Wrap" step, each timed alone in the order the step runs them, beside the
// whole repeat build and the Embree step model of the same iteration. The parts start from
// the drag's positions like the build, but the shrink move's casts leave the points where
// they are, so the kernel and the final pass see slightly different positions than in the
// build: the same work, not the same bits. "rest" is the build less its timed parts: the
// hand-over to the host, the host's edit session and the step's own bookkeeping.
enum StepPart {
  kPartGrid,
  kPartNormals,
  kPartSelfCasts,
  kPartBodyCasts,
  kPartKernel,
  kPartFinalPass,
  // Stays last, so that its value is the number of parts; it sizes the time and name arrays.
  kStepParts
};
// In the order of StepPart, because stepSplit looks names up by part number.
const char *kStepPartNames[kStepParts] = {"grid_ms",       "normals_ms", "self_casts_ms",
                                          "body_casts_ms", "kernel_ms",  "final_pass_ms"};

// Adds to `seconds`, so the caller zeroes it once and gathers over the iterations. The order
// matters: the base positions and normals set in the second part feed the body casts, and the skin
// must stand at the drag's positions on entry.
void timeStepParts(InstData *inst, double seconds[kStepParts]) {
  MeshData *skin = &inst->fgMesh;
  auto start = Clock::now();
  // The polygon normals are counted with the grid; the "normals" part covers only the base
  // positions and point normals.
  setNormOfAllPolygons(skin);
  makePolyMat3D(skin);
  seconds[kPartGrid] += secondsSince(start);
  start = Clock::now();
  setBasePositionsAndNormals(skin);
  seconds[kPartNormals] += secondsSince(start);
  start = Clock::now();
  setMoveLimitsFromSelfCast(inst);
  seconds[kPartSelfCasts] += secondsSince(start);
  start = Clock::now();
  for (PointData *point = skin->pointList; point; point = point->next) {
    // Body casts run against the point's normal, from its base position. The hits are left unread,
    // since only the time is wanted here.
    const double inward[3] = {-point->normal[0], -point->normal[1], -point->normal[2]};
    getCollisionPoly(inst, point->basePos, inward);
  }
  seconds[kPartBodyCasts] += secondsSince(start);
  start = Clock::now();
  relaxByEdgeLengths(inst, kEdgeRatio);
  seconds[kPartKernel] += secondsSince(start);
  start = Clock::now();
  runFinalCollisionPass(inst);
  seconds[kPartFinalPass] += secondsSince(start);
}

void stepSplit(benchmark::State &state, int body, int size) {
  Library &lib = library();
  if (!lib.load()) return state.SkipWithError(lib.error.c_str());
  ToolScene &tool = lib.scene(body, size);
  InstData *inst = tool.inst;
  inst->methodType = kMethodWrap;
  double parts[kStepParts] = {}, whole = 0;
  EmbreeStepTimes embree;
  for (auto _ : state) {
    whole += timeRepeatBuild(state, tool);
    state.PauseTiming();
    tool.restoreSkin();
    timeStepParts(inst, parts);
    state.ResumeTiming();
    embree += timeEmbreeStepModels(state, lib, tool, body);
  }
  tool.restoreSkin();
  double rest = whole;
  for (int part = 0; part < kStepParts; part++) {
    setAverage(state, kStepPartNames[part], parts[part] * 1e3);
    rest -= parts[part];
  }
  setAverage(state, "rest_ms", rest * 1e3);
  if (bench::embreeAvailable()) {
    reportEmbreeStep(state, whole, embree);
    state.counters["kernel_x_embree"] = ratio(parts[kPartKernel], embree.model);
  }
}

void registerBenchmarks() {
  using benchmark::RegisterBenchmark;
  auto seconds = [](benchmark::internal::Benchmark *b) {
    b->UseManualTime()->Unit(benchmark::kMillisecond);
  };
  for (int body = 0; body < 2; body++) {
    std::string bn = kBodyNames[body];
    seconds(
        RegisterBenchmark(("FullBuild/" + bn + "/skin40k").c_str(), [body](benchmark::State &s) {
          fullBuild(s, body);
        })->Iterations(1));
    seconds(RegisterBenchmark(("BodyGridBuild/" + bn).c_str(),
                              [body](benchmark::State &s) { bodyGridBuild(s, body); }));
    for (int size = 0; size < kSkinCount; size++) {
      std::string sn = bn + "/skin" + kSkins[size].name;
      for (int type = 0; type < 4; type++)
        seconds(
            RegisterBenchmark(("RepeatBuild/" + std::string(kTypeNames[type]) + "/" + sn).c_str(),
                              [=](benchmark::State &s) { repeatBuild(s, type, body, size); }));
      seconds(RegisterBenchmark(("BodyCast/" + sn).c_str(),
                                [=](benchmark::State &s) { bodyCast(s, body, size); }));
      seconds(RegisterBenchmark(("SelfCast/" + sn).c_str(),
                                [=](benchmark::State &s) { selfCast(s, body, size); }));
      seconds(RegisterBenchmark(("StepSplit/" + sn).c_str(),
                                [=](benchmark::State &s) { stepSplit(s, body, size); }));
      seconds(RegisterBenchmark(("SkinGridBuild/" + sn).c_str(),
                                [=](benchmark::State &s) { skinGridBuild(s, body, size); }));
      // The kernels on the path the processor picks, and forced to SSE2 and to one point
      // (one polygon) at a time (the same bits).
      const std::pair<const char *, KernelPath> paths[] = {
          {"", kKernelPathWidest}, {"/sse2", kKernelPathSse2}, {"/onebyone", kKernelPathOneByOne}};
      if (body == 0)
        for (int type = 1; type < 4; type++)
          for (const auto &[suffix, path] : paths)
            seconds(RegisterBenchmark(
                ("Kernel/" + std::string(kTypeNames[type]) + "/skin" + kSkins[size].name + suffix)
                    .c_str(),
                [=](benchmark::State &s) { kernel(s, type, body, size, path); }));
    }
  }
}

// ---- the scaling table ----

double median(std::vector<double> v) {
  // Works on its own copy, so the caller's order is kept. With an even count the upper of the two
  // middle values is taken: 1, 2, 3, 4 gives 3.
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Least-squares slope of log y against log x.
double fittedExponent(const std::vector<double> &x, const std::vector<double> &y) {
  // If time grows as c * x^k, its logarithm is a straight line with slope k. The points (10, 5)
  // and (100, 500) rise by two decades over one, giving 2. Needs positive values and at least two
  // different x.
  double n = (double)x.size(), sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < x.size(); i++) {
    double lx = std::log(x[i]), ly = std::log(y[i]);
    sx += lx;
    sy += ly;
    sxx += lx * lx;
    sxy += lx * ly;
  }
  return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

// Prints the median times of each body and skin, then how they grow. Returns the process exit
// code, 1 if the bodies can't be loaded.
int runScalingTable(int repeats) {
  Library &lib = library();
  if (!lib.load()) {
    std::fprintf(stderr, "%s\n", lib.error.c_str());
    return 1;
  }
  std::printf("Time per \"Wrap\" step (median of %d), ours and the Embree step model\n\n", repeats);
  std::printf("%-8s %10s %10s %12s %12s %9s\n", "body", "triangles", "skin pts", "ours ms",
              "embree ms", "x embree");
  // Kept by body and size for the comparison across bodies at the end; the vectors below hold the
  // same times by body for the fit over skin sizes.
  double ms[2][kSkinCount];
  std::vector<double> points[2], oursMs[2];
  for (int body = 0; body < 2; body++)
    for (int size = 0; size < kSkinCount; size++) {
      ToolScene &tool = lib.scene(body, size);
      std::vector<double> ours, theirs;
      for (int r = 0; r < repeats; r++) {
        // Each repeat starts from the same positions; a build on the result of the last one would
        // be different work.
        tool.restoreSkin();
        auto start = Clock::now();
        tool.build();
        ours.push_back(secondsSince(start) * 1e3);
        // Embree's turn needs the start positions again, and the casts are taken from them.
        tool.restoreSkin();
        tool.prepareSkinCasts();
        SkinCasts casts = bench::collectSkinCasts(tool.inst);
        theirs.push_back(bench::embreeStepModel(lib.embreeSkin.get(), lib.embreeBodies[body].get(),
                                                tool.inst, casts) *
                         1e3);
      }
      tool.restoreSkin();
      ms[body][size] = median(ours);
      double e = median(theirs);
      points[body].push_back((double)tool.inst->fgMesh.numPoints);
      oursMs[body].push_back(ms[body][size]);
      std::printf("%-8s %10zu %10d %12.2f %12.2f %9.2f\n", kBodyNames[body],
                  lib.bodies[body].polygons.size(), tool.inst->fgMesh.numPoints, ms[body][size], e,
                  e > 0 ? ms[body][size] / e : 0.0);
      // Shows each row as soon as it is measured, as the larger scenes take a while.
      std::fflush(stdout);
    }
  std::printf("\nFitted exponent of time per step against skin points:\n");
  for (int body = 0; body < 2; body++) {
    std::printf("  %-8s all sizes %.2f;", kBodyNames[body],
                fittedExponent(points[body], oursMs[body]));
    // The local exponent between neighbouring sizes shows a bend that the overall fit would hide:
    // 10 ms to 40 ms over four times the points is 1.00.
    for (int size = 1; size < kSkinCount; size++)
      std::printf("  %s->%s %.2f", kSkins[size - 1].name, kSkins[size].name,
                  std::log(oursMs[body][size] / oursMs[body][size - 1]) /
                      std::log(points[body][size] / points[body][size - 1]));
    std::printf("\n");
  }
  // The exponent is the log of the time ratio over the log of this triangle ratio: twice the time
  // for ten times the triangles would be 0.30.
  double tris = (double)lib.bodies[1].polygons.size() / (double)lib.bodies[0].polygons.size();
  std::printf("Exponent against body triangles (%.0fx more):", tris);
  for (int size = 0; size < kSkinCount; size++)
    std::printf("  skin %s %.2f", kSkins[size].name,
                std::log(ms[1][size] / ms[0][size]) / std::log(tris));
  std::printf("\n");
  return 0;
}

// ---- the check against the plain walk ----

struct HitFields {
  // A copy of the hit fields in InstData. The next cast writes its result to the same fields, so
  // two results can only be compared if the first was copied out.
  PolyData *front, *back;
  double frontDist, backDist;
  int32_t frontSame, backSame;
};

HitFields fieldsOf(const InstData *inst) {
  return {inst->frontHitPoly, inst->backHitPoly,     inst->frontHitDist,
          inst->backHitDist,  inst->frontHitSameDir, inst->backHitSameDir};
}

// A digest of hit fields that does not depend on where the records lie in memory: each
// polygon by its place in its mesh's list. Two programs that print the same digests for a
// scene found the same polygons at the same distances to the bit.
struct HitDigest {
  // The lists are numbered once, on construction, so a digest fits only the instance it was made
  // from, with its polygon lists unchanged.
  std::unordered_map<const PolyData *, uint64_t> place;
  uint64_t hash = 1469598103934665603ull;

  explicit HitDigest(const InstData *inst) {
    for (const MeshData *mesh : {&inst->bgMesh, &inst->fgMesh}) {
      // Body polygons count from 1 and skin polygons from 2^40, so the two ranges stay apart and 0
      // is left to mean no hit.
      uint64_t i = mesh == &inst->bgMesh ? 1 : 1ull << 40;
      for (const PolyData *poly = mesh->polyList; poly; poly = poly->next) place[poly] = i++;
    }
  }
  // Takes the value byte by byte from the low end by shifting, so the result doesn't depend on the
  // machine's byte order. The multiplication wraps at 64 bits, and because it follows every byte,
  // the order of the values matters too.
  void add(uint64_t value) {
    for (int byte = 0; byte < 8; byte++) {
      hash ^= value >> (8 * byte) & 0xff;
      hash *= 1099511628211ull;
    }
  }
  void add(const HitFields &h) {
    uint64_t bits[2];
    // The raw bits go in, not a rounded number, so a difference in the last bit changes the
    // digest.
    std::memcpy(&bits[0], &h.frontDist, sizeof bits[0]);
    std::memcpy(&bits[1], &h.backDist, sizeof bits[1]);
    // at() throws for a polygon that is in neither list, rather than quietly adding a new number.
    add(h.front ? place.at(h.front) : 0);
    add(h.back ? place.at(h.back) : 0);
    add(bits[0]);
    add(bits[1]);
    // Both flags share one value, front in the upper half. The unsigned cast keeps a negative back
    // flag from spreading its sign over the front one.
    add((uint64_t)(uint32_t)h.frontSame << 32 | (uint32_t)h.backSame);
  }
};

// Distances are compared as bytes, not with ==: 0.0 and -0.0 count as different, and a NaN matches
// a NaN of the same bits.
bool sameBits(const HitFields &a, const HitFields &b) {
  return a.front == b.front && a.back == b.back &&
         std::memcmp(&a.frontDist, &b.frontDist, sizeof a.frontDist) == 0 &&
         std::memcmp(&a.backDist, &b.backDist, sizeof a.backDist) == 0 &&
         a.frontSame == b.frontSame && a.backSame == b.backSame;
}

int runCheck(bool quick) {
  Library &lib = library();
  if (!lib.load()) {
    std::fprintf(stderr, "%s\n", lib.error.c_str());
    return 1;
  }
  long mismatches = 0;
  for (int body = 0; body < 2; body++)
    for (int size = 0; size < (quick ? 2 : kSkinCount); size++) {
      ToolScene &tool = lib.scene(body, size);
      tool.prepareSkinCasts();
      SkinCasts casts = bench::collectSkinCasts(tool.inst);
      InstData *inst = tool.inst;
      long bodyCasts = 0, selfCasts = 0, bad = 0;
      HitDigest digest(inst);
      // The fast walk (the cast index first) and the compact tree's walk alone, each against
      // the plain walk.
      auto castBy = [&](CastWalk walk, size_t i, bool self) {
        setCastWalk(walk);
        if (self)
          getSelfCollisionPoly(inst, casts.points[i], casts.directions[i].data());
        else
          getCollisionPoly(inst, casts.origins[i].data(), casts.directions[i].data());
        setCastWalk(kCastWalkFast);
        return fieldsOf(inst);
      };
      for (size_t i = 0; i < casts.points.size(); i++)
        for (bool self : {false, true}) {
          HitFields fast = castBy(kCastWalkFast, i, self), plain = castBy(kCastWalkPlain, i, self);
          bad += !sameBits(fast, plain) + !sameBits(castBy(kCastWalkTree, i, self), plain);
          digest.add(fast);
          (self ? selfCasts : bodyCasts)++;
        }
      std::printf("%-8s skin %-5s body casts %7ld, self casts %7ld: %s, digest %016llx\n",
                  kBodyNames[body], kSkins[size].name, bodyCasts, selfCasts,
                  bad ? "MISMATCH" : "all identical", (unsigned long long)digest.hash);
      std::fflush(stdout);
      mismatches += bad;
    }
  if (mismatches) std::printf("%ld casts of the fast or the tree walk differ from the plain walk\n", mismatches);
  return mismatches ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
  // Our own modes are looked for before the benchmark library sees the arguments, and the first
  // one found ends the program. Other flags are then ignored, and --quick counts only directly
  // after --check.
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--table") == 0) return runScalingTable(5);
    if (std::strcmp(argv[i], "--check") == 0)
      return runCheck(i + 1 < argc && std::strcmp(argv[i + 1], "--quick") == 0);
  }
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows, so whatever is left is a typing error and stops the
  // run.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  registerBenchmarks();
  bench::registerAdversarialBenchmarks();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
