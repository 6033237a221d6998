// Geometry that ordinary meshes never show but users can make or import: fans round one
// point, doubled bodies, a detailed body beside a wide floor, long n-gons. Each family is a
// full build and repeated "Wrap" builds, with time and the module's heap beside an even
// scene of the same size, so that a build that grows out of proportion shows on one line.
#include "bench/adversarial.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "bench/scenes.h"
#include "host/app/shapes.h"
#include "collision/collision.h"
#include "mesh/mesh.h"
#include "support/mesh_corpus.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// A skin and a body, made when the benchmark runs (some are large).
struct Family {
  std::string name;
  std::function<host::Shape()> skin, body;
};

// A disc of `count` triangles round one hub, radius 1, lifted to height z: a fan.
host::Shape fanDisc(int count, double z) {
  host::Shape shape = corpus::toShape(corpus::fan(count, true));
  for (auto &p : shape.points) p[2] = z;
  return shape;
}

// The shape with each polygon listed twice, as a mesh merged with itself is.
host::Shape doubled(const host::Shape &shape) {
  host::Shape twice = shape;
  twice.polygons.insert(twice.polygons.end(), shape.polygons.begin(), shape.polygons.end());
  return twice;
}

// A square floor quad of the given width at height y, facing up.
host::Shape floorQuad(double width, double y) {
  double h = width / 2;
  return {{{-h, y, -h}, {h, y, -h}, {h, y, h}, {-h, y, h}}, {{0, 3, 2, 1}}};
}

// A drum of `segments` sides with one n-gon cap and one fan cap.
host::Shape longNgonDrum(int segments) {
  return corpus::toShape(corpus::drum(segments, 1.0, 0.2));
}

std::vector<Family> families() {
  std::vector<Family> out;
  for (int k : {10000, 20000, 40000, 100000}) {
    std::string n = std::to_string(k / 1000) + "k";
    out.push_back({"FanSkin/" + n, [k] { return fanDisc(k, 0.5); },
                   [] {
                     return host::makeBox({-0.8, -0.8, -0.4}, {0.8, 0.8, 0.2}, 4);
                   }});
    out.push_back({"FanBody/" + n,
                   [] {
                     return host::makeQuadSphere({0, 0, 0.4}, 0.5, 12);
                   },
                   [k] { return fanDisc(k, 0.0); }});
  }
  // The even reference of the fans: a sphere skin of about 10k points over the box.
  out.push_back({"EvenSkin/10k",
                 [] {
                   return host::makeQuadSphere({0, 0, 0}, 1.5, 41);
                 },
                 [] {
                   return host::makeBox({-0.8, -0.8, -0.4}, {0.8, 0.8, 0.2}, 4);
                 }});
  // One shell, the same shell twice, and the shell beside a floor 1,000 times wider in the
  // same layer (200k faces each pass); the single shell is the reference of both.
  out.push_back({"SingleShell/8k",
                 [] {
                   return host::makeQuadSphere({0, 0, 0}, 1.5, 37);
                 },
                 [] {
                   return host::makeQuadSphere({0, 0, 0}, 1.0, 183);
                 }});
  out.push_back({"DoubledShell/8k",
                 [] {
                   return host::makeQuadSphere({0, 0, 0}, 1.5, 37);
                 },
                 [] {
                   return doubled(host::makeQuadSphere({0, 0, 0}, 1.0, 183));
                 }});
  out.push_back({"ShellAndFloor/8k",
                 [] {
                   return host::makeQuadSphere({0, 0, 0}, 1.5, 37);
                 },
                 [] {
                   host::Shape body = host::makeQuadSphere({0, 0, 0}, 1.0, 183);
                   body.append(floorQuad(2000.0, -1.2));
                   return body;
                 }});
  // Long n-gons: drum caps of 10k and 40k points.
  for (int k : {10000, 40000})
    out.push_back({"NgonDrumSkin/" + std::to_string(k / 1000) + "k",
                   [k] { return longNgonDrum(k); },
                   [] {
                     return host::makeBox({-0.5, -0.5, -0.1}, {0.5, 0.5, 0.1}, 4);
                   }});
  return out;
}

void runFamily(benchmark::State &state, const Family &family) {
  std::unique_ptr<ToolScene> tool = makeToolScene(family.skin(), family.body(), 1);
  double total = 0;
  for (auto _ : state) {
    tool->restoreSkin();
    tool->inst->normalsStale = 0;
    auto start = Clock::now();
    tool->build();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
  }
  state.counters["full_build_ms"] = tool->fullBuildSeconds * 1e3;
  state.counters["full_build_peak_MB"] = double(tool->fullBuildPeakBytes) / (1 << 20);
  state.counters["meshes_MB"] = double(tool->meshBytes) / (1 << 20);
  state.counters["skin_points"] = tool->inst->fgMesh.numPoints;
  state.counters["body_polygons"] = tool->inst->bgMesh.numPolys;
  // Each grid built afresh (as the body's is once a drag), its share of the heap, and how
  // many list entries a polygon takes in it.
  for (MeshData *mesh : {&tool->inst->fgMesh, &tool->inst->bgMesh}) {
    const char *which = mesh == &tool->inst->fgMesh ? "skin" : "body";
    destroyMat3D(&mesh->polyMat);
    auto start = Clock::now();
    makePolyMat3D(mesh);
    state.counters[std::string(which) + "_grid_ms"] =
        std::chrono::duration<double>(Clock::now() - start).count() * 1e3;
    GridBytes bytes = gridBytes(mesh->polyMat);
    double entries = 0;
    for (const PolyMat3DBlock *b = mesh->polyMat.entryBlocks; b; b = b->next) entries += b->used;
    state.counters[std::string(which) + "_grid_MB"] = double(bytes.total()) / (1 << 20);
    state.counters[std::string(which) + "_entries_per_poly"] =
        entries / (mesh->numPolys > 0 ? mesh->numPolys : 1);
    // The long polygons' lists: entries, and the bytes they take.
    state.counters[std::string(which) + "_long_entries"] = mesh->polyMat.longEntryCount;
    state.counters[std::string(which) + "_long_MB"] =
        double(mesh->polyMat.longByteCount) / (1 << 20);
  }
}

}  // namespace

void registerAdversarialBenchmarks() {
  for (const Family &family : families()) {
    benchmark::RegisterBenchmark(("Adversarial/" + family.name).c_str(),
                                 [family](benchmark::State &s) { runFamily(s, family); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  }
}

}  // namespace bench
