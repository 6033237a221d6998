// Traces skin points that end a drag inside a closed body back to the build that put them
// there: the drag runs in-process, one build a move as the stand-in host runs a plain drag
// (a first build at the press, then one per move), the host's quality checker looks for
// points inside the body after every build, and a build that put a point inside is run again
// phase by phase from the positions before it, recording what the body casts saw for that
// point. The phases are the shrink step's own functions (the shrink move's loop is repeated
// here around the module's stepLength and clampStepByBody, to keep each point's cast); the
// replayed build must reproduce
// the real one to the bit, which the trace checks and reports.
//
//   tautskin_trace_inside SKIN.obj BODY.obj TYPE OFFSET STEPS STEP_PIXELS PIXEL_SIZE [SHOWN]
//   tautskin_trace_inside --bunny-scene RINGS SEGMENTS SKIN.obj BODY.obj
//   tautskin_trace_inside --bench-scene BODY SKIN SKIN.obj BODY.obj
//
// The second form writes a scene as OBJ files for the first form and for the program: the
// bunny (scripts/fetch-bench-data.sh) and a latitude-longitude sphere of RINGS x SEGMENTS
// around it. The third writes one of the benchmarks' scenes by its names there (BODY bunny
// or bunny1M, SKIN 2.5k, 10k, 40k or 160k), for peers that run them outside the benchmarks.
//
// TYPE is the panel's choice (1 Wrap, 2 Belt, 3 Stick). The same drag through the program is
//   tautskin-host --skin SKIN.obj --body BODY.obj --type TYPE --offset OFFSET --steps STEPS
//                 --step-pixels STEP_PIXELS --pixel-size PIXEL_SIZE
// and point numbers are the skin file's 0-based point indices.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/scenes.h"
#include "collision/collision.h"
#include "dynamics/dynamics.h"
#include "host/app/quality.h"
#include "host/files/meshfile.h"
#include "host/plugin/layers.h"
#include "mesh/mesh.h"
#include "shell/instance.h"
#include "shell/tautskin.h"

namespace {

struct Cast {
  bool front = false, back = false;
  double frontDist = 0, backDist = 0;
  int frontSameDir = 0, backSameDir = 0;
  long frontPoly = -1, backPoly = -1;  // body polygon numbers (the body file's, 0-based)
};

// What one build did to one point that it put inside the body.
struct Entry {
  int point = 0, step = 0;
  double basePos[3], moved[3], relaxed[3], final[3];
  bool insideMoved = false, insideRelaxed = false;
  double moveLength = 0, moveLimit = 0;
  Cast atBase, atRelaxed;
  std::string finalBranch;
  // The casts' own evidence that the relaxed point is inside: the point on the back of both
  // hits. Then where taking the point out through the nearer of the two (by the offset)
  // leaves it, and whether that is outside (the module's pass does so when the front is the
  // nearer).
  bool castsSayInside = false;
  double throughNearerWall[3];
  bool outsideThroughNearerWall = false;
};

long skinPolygons = 0;

long bodyPolygonOf(const PolyData *poly) {
  return poly ? long(reinterpret_cast<uintptr_t>(poly->id)) - 1 - skinPolygons : -1;
}

Cast castFrom(InstData *inst, const double origin[3], const double inward[3]) {
  getCollisionPoly(inst, origin, inward);
  Cast c;
  c.front = inst->frontHitPoly != nullptr;
  c.back = inst->backHitPoly != nullptr;
  c.frontDist = inst->frontHitDist;
  c.backDist = inst->backHitDist;
  c.frontSameDir = inst->frontHitSameDir;
  c.backSameDir = inst->backHitSameDir;
  c.frontPoly = bodyPolygonOf(inst->frontHitPoly);
  c.backPoly = bodyPolygonOf(inst->backHitPoly);
  return c;
}

// The branch of the final collision pass (runFinalCollisionPass) for the cast it made.
std::string finalBranch(const Cast &c, double offset) {
  if (c.front && c.back && c.frontDist < -c.backDist) {
    if (c.frontSameDir == 1 && c.backSameDir == 0)
      return "front nearer, inside by both hits: moved out to the offset beyond the front";
    return c.frontSameDir == 1 ? "front nearer, seen from behind: moved to the offset before it"
                               : "front nearer, seen from its face: left as it is";
  }
  if (c.back)
    return c.backSameDir == 0 ? "back nearer or alone, seen from its face: moved out before it"
                              : "back nearer or alone, seen from behind: left as it is";
  if (c.front)
    return c.frontSameDir == 0 && c.frontDist - offset < 0
               ? "front alone, nearer than the offset: moved out"
               : "front alone: left as it is";
  return "no hit: left as it is";
}

std::string causeOf(const Entry &e) {
  const char *phase = e.insideMoved     ? "the shrink move"
                      : e.insideRelaxed ? "the relaxation"
                                        : "the final pass";
  return std::string("carried inside by ") + phase + "; final pass: " + e.finalBranch;
}

size_t hostIndex(const PointData *p) {
  return size_t(reinterpret_cast<uintptr_t>(p->id)) - 1;
}

void printCast(const char *label, const Cast &c) {
  std::printf("    %s: ", label);
  if (c.front)
    std::printf("front %.9g (polygon %ld, %s)", c.frontDist, c.frontPoly,
                c.frontSameDir ? "seen from behind" : "seen from its face");
  else
    std::printf("no front hit");
  if (c.back)
    std::printf(", back %.9g (polygon %ld, %s)\n", c.backDist, c.backPoly,
                c.backSameDir ? "seen from behind" : "seen from its face");
  else
    std::printf(", no back hit\n");
}

bool writeShape(const host::Shape &shape, const char *path) {
  FILE *out = std::fopen(path, "w");
  std::string text = host::objTextOfShape(shape);
  bool written = out && std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (out) written = std::fclose(out) == 0 && written;
  if (!written) std::fprintf(stderr, "%s: cannot write\n", path);
  return written;
}

int writeScene(const host::Shape &skin, const host::Shape &body, const char *skinPath,
               const char *bodyPath) {
  if (!writeShape(skin, skinPath) || !writeShape(body, bodyPath)) return 3;
  std::printf("%s: %zu points; %s: %zu points, %zu triangles\n", skinPath, skin.points.size(),
              bodyPath, body.points.size(), body.polygons.size());
  return 0;
}

int writeBunnyScene(int rings, int segments, const char *skinPath, const char *bodyPath) {
  host::Shape bunny;
  std::string error;
  if (!bench::loadBunny(TAUTSKIN_BUNNY_FILE, bunny, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 3;
  }
  return writeScene(bench::makeSkinAround(bunny, rings, segments), bunny, skinPath, bodyPath);
}

int writeBenchScene(const char *bodyName, const char *skinName, const char *skinPath,
                    const char *bodyPath) {
  host::Shape body, skin;
  std::string error;
  if (int failed = bench::makeBenchScene(bodyName, skinName, body, skin, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return failed;
  }
  return writeScene(skin, body, skinPath, bodyPath);
}

bool readLayer(const char *path, host::MeshLayer &layer) {
  host::MeshFile file;
  std::string error;
  if (!host::readMeshFile(path, file, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  layer = file.layers[0];
  return true;
}

void addLayer(host::Scene &scene, const host::MeshLayer &source, bool skin) {
  host::Layer &layer = scene.addLayer(skin, !skin);
  for (const host::Point3 &p : source.points)
    layer.addPoint(p[0], p[1], p[2], skin ? EDDF_SELECT : 0);
  for (const host::MeshPolygon &polygon : source.polygons)
    layer.addPolygon(std::vector<int>(polygon.points.begin(), polygon.points.end()), polygon.type);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 6 && std::strcmp(argv[1], "--bunny-scene") == 0)
    return writeBunnyScene(std::atoi(argv[2]), std::atoi(argv[3]), argv[4], argv[5]);
  if (argc == 6 && std::strcmp(argv[1], "--bench-scene") == 0)
    return writeBenchScene(argv[2], argv[3], argv[4], argv[5]);
  if (argc < 8) {
    std::fprintf(stderr,
                 "usage: %s SKIN.obj BODY.obj TYPE OFFSET STEPS STEP_PIXELS PIXEL_SIZE [SHOWN]\n"
                 "       %s --bunny-scene RINGS SEGMENTS SKIN.obj BODY.obj\n"
                 "       %s --bench-scene bunny|bunny1M 2.5k|10k|40k|160k SKIN.obj BODY.obj\n",
                 argv[0], argv[0], argv[0]);
    return 2;
  }
  host::MeshLayer skinFile, bodyFile;
  if (!readLayer(argv[1], skinFile) || !readLayer(argv[2], bodyFile)) return 3;
  int type = std::atoi(argv[3]), steps = std::atoi(argv[5]);
  double offset = std::atof(argv[4]), stepPixels = std::atof(argv[6]);
  double pixelSize = std::atof(argv[7]);
  size_t shown = argc > 8 ? size_t(std::atol(argv[8])) : 8;

  app::RunScene scene;
  addLayer(scene, skinFile, true);
  addLayer(scene, bodyFile, false);
  scene.skinBefore = skinFile.points;
  skinPolygons = long(skinFile.polygons.size());
  host::Layer &skin = scene.skin();
  app::QualityChecker checker(scene);
  if (!checker.available() || !checker.bodyFacts().closed()) {
    std::fprintf(stderr, "the body is not closed (or Embree is missing): nothing to trace\n");
    return 3;
  }
  auto insideNow = [&](const host::Layer &layer) {
    return checker.insideFlags(app::framePositions(checker.frame(), layer));
  };
  auto insideAt = [&](const double p[3]) {
    return checker.insideFlags({checker.frame().of(p)})[0] != 0;
  };

  InstData *inst = static_cast<InstData *>(std::calloc(1, sizeof(InstData)));
  inst->methodType = type;
  inst->offset = offset;
  inst->pixelSize = pixelSize;
  auto build = [&] {
    host::MeshEditSession edit(scene);
    TautskinBuild(inst, edit.op());
  };
  // The press: the full build, with no pointer travel yet.
  inst->pixelStep = 0;
  build();
  inst->pixelStep = stepPixels;

  std::vector<uint8_t> inside = insideNow(skin);
  std::vector<int> entries(skin.points.size(), 0), exits(skin.points.size(), 0);
  std::map<int, Entry> lastEntry;            // point -> the build that last put it inside
  std::map<std::string, size_t> everyEntry;  // what put points inside, over every build
  size_t castEvidence = 0, wouldLeave = 0;
  size_t replayMismatches = 0, replays = 0;
  std::vector<host::Point3> before(skin.points.size());
  for (int step = 1; step <= steps; ++step) {
    for (size_t i = 0; i < skin.points.size(); ++i)
      before[i] = {skin.points[i].pos[0], skin.points[i].pos[1], skin.points[i].pos[2]};
    build();
    std::vector<uint8_t> now = insideNow(skin);
    std::vector<int> entered;
    for (size_t i = 0; i < now.size(); ++i) {
      if (now[i] && !inside[i]) entered.push_back(int(i)), entries[i]++;
      if (!now[i] && inside[i]) exits[i]++;
    }
    inside = now;
    if (entered.empty()) continue;

    // The build again, phase by phase, from the positions before it.
    replays++;
    MeshData *mesh = &inst->fgMesh;
    std::map<size_t, PointData *> byIndex;
    for (PointData *p = mesh->pointList; p; p = p->next) {
      byIndex[hostIndex(p)] = p;
      std::memcpy(p->pos, before[hostIndex(p)].data(), sizeof p->pos);
    }
    std::map<int, Entry> traced;
    for (int i : entered) {
      traced[i].point = i;
      traced[i].step = step;
    }
    setNormOfAllPolygons(mesh);
    makePolyMat3D(mesh);
    setBasePositionsAndNormals(mesh);
    setMoveLimitsFromSelfCast(inst);
    double length = stepLength(inst);
    for (PointData *p = mesh->pointList; p; p = p->next) {
      double h = length < p->moveLimit ? length : p->moveLimit;
      double inward[3] = {-p->normal[0], -p->normal[1], -p->normal[2]};
      Cast cast = castFrom(inst, p->basePos, inward);
      h = clampStepByBody(inst, h);
      for (int k = 0; k < 3; k++) p->pos[k] = p->basePos[k] - h * p->normal[k];
      auto t = traced.find(int(hostIndex(p)));
      if (t == traced.end()) continue;
      t->second.atBase = cast;
      t->second.moveLength = h;
      t->second.moveLimit = p->moveLimit;
      std::memcpy(t->second.basePos, p->basePos, sizeof p->pos);
      std::memcpy(t->second.moved, p->pos, sizeof p->pos);
    }
    if (type == kMethodWrap) relaxByEdgeLengths(inst, kEdgeRatio);
    if (type == kMethodBelt) relaxByEdgeLengths(inst, kEdgeDifference);
    if (type == kMethodStick) relaxByPolygonShapes(inst, 1.0);
    for (auto &[i, entry] : traced) {
      PointData *p = byIndex[size_t(i)];
      std::memcpy(entry.relaxed, p->pos, sizeof p->pos);
      double inward[3] = {-p->normal[0], -p->normal[1], -p->normal[2]};
      entry.atRelaxed = castFrom(inst, p->pos, inward);
      entry.finalBranch = finalBranch(entry.atRelaxed, inst->offset);
      const Cast &c = entry.atRelaxed;
      entry.castsSayInside = c.front && c.back && c.frontSameDir == 1 && c.backSameDir == 0;
      double exit =
          c.frontDist < -c.backDist ? c.frontDist + inst->offset : c.backDist - inst->offset;
      for (int k = 0; k < 3; k++) entry.throughNearerWall[k] = p->pos[k] + exit * inward[k];
    }
    runFinalCollisionPass(inst);
    for (PointData *p = mesh->pointList; p; p = p->next) {
      const double *real = skin.points[hostIndex(p)].pos;
      replayMismatches += std::memcmp(real, p->pos, sizeof p->pos) != 0;
      std::memcpy(p->pos, real, sizeof p->pos);
    }
    for (auto &[i, entry] : traced) {
      std::memcpy(entry.final, skin.points[size_t(i)].pos, sizeof entry.final);
      entry.insideMoved = insideAt(entry.moved);
      entry.insideRelaxed = insideAt(entry.relaxed);
      entry.outsideThroughNearerWall = entry.castsSayInside && !insideAt(entry.throughNearerWall);
      castEvidence += entry.castsSayInside;
      wouldLeave += entry.outsideThroughNearerWall;
      everyEntry[causeOf(entry)]++;
      lastEntry[i] = entry;
    }
  }

  size_t endInside = 0, everInside = 0, totalEntries = 0;
  for (size_t i = 0; i < inside.size(); ++i) {
    endInside += inside[i];
    everInside += entries[i] > 0;
    totalEntries += size_t(entries[i]);
  }
  std::printf(
      "%zu of %zu skin points inside the body after %d moves; %zu points went inside at "
      "some build (%zu times in all); %zu builds replayed, %zu replayed positions differ "
      "from the real build\n",
      endInside, inside.size(), steps, everInside, totalEntries, replays, replayMismatches);
  std::printf(
      "every entry (%zu with the final pass's casts saying the point is inside; taken "
      "out through the nearer of those walls, %zu of them would be outside):\n",
      castEvidence, wouldLeave);
  for (const auto &[cause, count] : everyEntry) std::printf("  %zu: %s\n", count, cause.c_str());
  std::map<std::string, size_t> byCause;
  for (size_t i = 0; i < inside.size(); ++i)
    if (inside[i]) byCause[causeOf(lastEntry[int(i)])]++;
  std::printf("the last entry of the points inside at the end:\n");
  for (const auto &[cause, count] : byCause) std::printf("  %zu: %s\n", count, cause.c_str());
  size_t listed = 0;
  for (size_t i = 0; i < inside.size() && listed < shown; ++i) {
    if (!inside[i]) continue;
    listed++;
    const Entry &e = lastEntry[int(i)];
    std::printf("point %d: went inside at build %d (of %d entries, %d exits)\n", e.point, e.step,
                entries[i], exits[i]);
    std::printf("    before %.9g %.9g %.9g; moved %.9g (limit %.9g) to %.9g %.9g %.9g (%s)\n",
                e.basePos[0], e.basePos[1], e.basePos[2], e.moveLength, e.moveLimit, e.moved[0],
                e.moved[1], e.moved[2], e.insideMoved ? "inside" : "outside");
    std::printf("    relaxed to %.9g %.9g %.9g (%s); after the final pass %.9g %.9g %.9g\n",
                e.relaxed[0], e.relaxed[1], e.relaxed[2], e.insideRelaxed ? "inside" : "outside",
                e.final[0], e.final[1], e.final[2]);
    printCast("cast from before the move", e.atBase);
    printCast("cast of the final pass", e.atRelaxed);
    std::printf("    final pass: %s\n", e.finalBranch.c_str());
    if (e.castsSayInside)
      std::printf("    through the nearer wall instead: %.9g %.9g %.9g (%s)\n",
                  e.throughNearerWall[0], e.throughNearerWall[1], e.throughNearerWall[2],
                  e.outsideThroughNearerWall ? "outside" : "inside");
  }
  destroyMeshData(inst);
  std::free(inst);
  return 0;
}
