// Reference scenes made by code at run time, and the tool driven over them through its
// build callback and the stand-in host's in-memory edit.
//
// Bodies: the Stanford bunny (from the npm package `bunny`, see scripts/fetch-bench-data.sh),
// centred, 1 unit tall, facing outward; and the same bunny with every triangle split into
// 17 x 17. Skins: latitude-longitude spheres of quads with triangle caps around the body at
// 1.15 times its bounding radius.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/app/shapes.h"
#include "host/plugin/layers.h"
#include "shell/tautskin.h"

namespace bench {

// The bunny centred on its box and scaled to 1 unit tall (y), with its triangles wound
// outward. Answers false with a message when the file cannot be read.
bool loadBunny(const std::string &path, host::Shape &bunny, std::string &error);

// Every triangle split into n x n triangles; points on shared sides are shared.
host::Shape splitTriangles(const host::Shape &mesh, int n);

// A skin sphere of rings x segments around the body's box centre at 1.15 x its radius.
host::Shape makeSkinAround(const host::Shape &body, int rings, int segments);

// The benchmarks' skins by name ("2.5k" to "160k"): (rings - 1) x segments + 2 points.
struct SkinSize {
  const char *name;
  int rings, segments;
};
extern const SkinSize kSkinSizes[4];
// The 1M body is the bunny with every triangle split into this many x this many.
const int kBunny1MSplit = 17;

// A benchmark scene by its names in the benchmarks' own ("bunny" or "bunny1M", "2.5k" to
// "160k"), the same meshes the benchmarks make. Answers 0, or with a message 2 for an unknown
// name and 3 for an unreadable bunny (the programs' exit codes).
int makeBenchScene(const std::string &bodyName, const std::string &skinName,
                    host::Shape &body, host::Shape &skin, std::string &error);

// Bytes the grid owns, by part: the grid proper (its cell array, entry blocks and balls)
// and the tree over it (the octree's node blocks and the compact cast tree).
struct GridBytes {
  int64_t cells = 0, entries = 0, balls = 0, nodes = 0, castTree = 0;
  int64_t index = 0;  // the cast index: nodes, their boxes, leaves, slots and the slot map
  int64_t total() const { return cells + entries + balls + nodes + castTree + index; }
};
GridBytes gridBytes(const PolyMat3D &grid);

// One tool instance over a skin layer and a body layer.
struct ToolScene {
  host::Scene scene;
  InstData *inst = nullptr;                         // heap, zeroed; the module's meshes live in it
  std::vector<std::array<double, 3>> skinSnapshot;  // fgMesh positions after the drag
  double fullBuildSeconds = 0;
  int64_t fullBuildPeakBytes = 0;  // module heap peak above what was in use before
  int64_t meshBytes = 0;           // module heap in use after the full build
  int64_t hostMeshBytes = 0;       // the body as the host's in-memory layer holds it (estimate)

  ToolScene();
  ~ToolScene();
  ToolScene(const ToolScene &) = delete;
  ToolScene &operator=(const ToolScene &) = delete;

  // One build, as the host runs it: a new edit session, the build callback, the edit closed.
  void build();
  void saveSkin();
  void restoreSkin();
  // Skin polygon normals and boxes, the skin grid and point normals, from the current pos.
  void prepareSkinCasts();
};

// The skin and body in a scene, a full build of type "Wrap" and dragSteps more steps.
std::unique_ptr<ToolScene> makeToolScene(const host::Shape &skin, const host::Shape &body,
                                         int dragSteps);

// Skin points in list order, with the cast origin (pos) and direction (reversed normal).
struct SkinCasts {
  std::vector<PointData *> points;
  std::vector<std::array<double, 3>> origins, directions;
};
SkinCasts collectSkinCasts(InstData *inst);

}  // namespace bench
