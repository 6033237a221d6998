// The relaxation kernels over every group of the mesh corpus: whatever the geometry, the
// positions stay finite, and since every iteration reads its snapshot, the order of the
// mesh's lists never changes a bit of the result; nor does the code path (one point at a
// time, SSE2 groups, AVX2 groups) that computes it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel_fixture.h"
#include "support/mesh_corpus.h"

namespace {

using corpus::Group;
using kerneltest::KernelSkin;

template <typename Record>
Record *reversedList(Record *head) {
  Record *reversed = nullptr;
  while (head) {
    Record *next = head->next;
    head->next = reversed;
    reversed = head;
    head = next;
  }
  return reversed;
}

struct Kernel {
  const char *name;
  void (*run)(InstData *inst);
  bool polygonListReversed;  // false: only the point and edge lists are reversed
};

// Shape matching sums each point's proposals (targetSum +=) in polygon-list order, as its
// header says, so a reversed polygon list changes the last bits of its result on nearly
// every mesh; its polygon list stays as scanned here.
const Kernel kKernels[] = {
    {"edge lengths, ratio form", [](InstData *inst) { relaxByEdgeLengths(inst, kEdgeRatio); },
     true},
    {"edge lengths, difference form",
     [](InstData *inst) { relaxByEdgeLengths(inst, kEdgeDifference); }, true},
    {"polygon shapes", [](InstData *inst) { relaxByPolygonShapes(inst, 1.0); }, false},
};

void reverseLists(MeshData &mesh, const Kernel &kernel) {
  mesh.pointList = reversedList(mesh.pointList);
  mesh.edgeList = reversedList(mesh.edgeList);
  if (kernel.polygonListReversed) mesh.polyList = reversedList(mesh.polyList);
}

// The skin's positions after the kernel, by host point (none for points without a record).
std::vector<std::array<double, 3>> relaxed(const corpus::Mesh &mesh, const Kernel &kernel,
                                           bool reversed, bool *finite,
                                           KernelPath path = kKernelPathWidest) {
  KernelSkin skin;
  corpus::addToLayer(*skin.scene.skin, mesh);
  skin.scan();
  // Squeezed and sheared away from the rest shape, by a rule of the rest position alone, so
  // both runs start from the same bits.
  skin.place([](const double *rest, double *pos) {
    pos[0] = rest[0] * 0.8 + rest[1] * 0.1;
    pos[1] = rest[1] * 0.9 - rest[2] * 0.2;
    pos[2] = rest[2] + 0.05 * rest[0] * rest[1];
  });
  if (reversed) reverseLists(skin.mesh(), kernel);
  setKernelPath(path);
  kernel.run(skin.inst());
  setKernelPath(kKernelPathWidest);
  *finite = skin.allFinite();
  std::vector<std::array<double, 3>> out;
  for (const host::Point &point : skin.scene.skin->points) {
    const PointData *p = meshtest::recordOf(point);
    out.push_back(p ? std::array<double, 3>{p->pos[0], p->pos[1], p->pos[2]}
                    : std::array<double, 3>{0, 0, 0});
  }
  return out;
}

TEST(CorpusKernels, ListOrderNeverChangesAResultAndPositionsStayFinite) {
  for (Group group : corpus::allGroups())
    for (const corpus::Mesh &mesh : corpus::meshesOf(group))
      for (const Kernel &kernel : kKernels) {
        SCOPED_TRACE(std::string(corpus::groupName(group)) + ": " + mesh.name + ", " + kernel.name);
        bool finite = false, finiteReversed = false;
        auto asScanned = relaxed(mesh, kernel, false, &finite);
        auto reversed = relaxed(mesh, kernel, true, &finiteReversed);
        EXPECT_TRUE(finite && finiteReversed);
        ASSERT_EQ(asScanned.size(), reversed.size());
        for (size_t i = 0; i < asScanned.size(); ++i)
          EXPECT_EQ(memcmp(asScanned[i].data(), reversed[i].data(), sizeof asScanned[i]), 0)
              << "point " << i << ": (" << asScanned[i][0] << ", " << asScanned[i][1] << ", "
              << asScanned[i][2] << ") against (" << reversed[i][0] << ", " << reversed[i][1]
              << ", " << reversed[i][2] << ") with the lists reversed";
      }
}

// The meshes of every group and a few larger skins, whose points fill many groups of every
// lane width with neighbour counts mixed (poles, fans, the drum's hub beyond a group's slots).
std::vector<corpus::Mesh> meshesForPaths() {
  std::vector<corpus::Mesh> meshes;
  for (Group group : corpus::allGroups())
    for (const corpus::Mesh &mesh : corpus::meshesOf(group)) meshes.push_back(mesh);
  meshes.push_back(corpus::fromShape("quad sphere", host::makeQuadSphere({0.1, 0, 0}, 1.3, 12)));
  meshes.push_back(corpus::splitTriangles(corpus::tetrahedron(), 9));
  meshes.push_back(corpus::fan(30, true));
  return meshes;
}

struct PathRow {
  const char *name;
  KernelPath path;
};

// Every lane computes exactly what the one-point (one-polygon) code computes, in its order,
// so each path gives the one-by-one result to the last bit.
TEST(CorpusKernels, EveryCodePathGivesTheOneByOneBits) {
  const PathRow paths[] = {{"SSE2", kKernelPathSse2}, {"AVX2", kKernelPathAvx2}};
  setKernelPath(kKernelPathAvx2);
  const bool hasAvx2 = getKernelPath() == kKernelPathAvx2;
  setKernelPath(kKernelPathWidest);
  if (!hasAvx2) std::printf("[ note     ] no AVX2 here: only the SSE2 path is compared\n");
  for (const corpus::Mesh &mesh : meshesForPaths())
    for (const Kernel &kernel : kKernels) {
      bool finite = false;
      auto want = relaxed(mesh, kernel, false, &finite, kKernelPathOneByOne);
      for (const PathRow &row : paths) {
        if (row.path == kKernelPathAvx2 && !hasAvx2) continue;
        SCOPED_TRACE(mesh.name + ", " + kernel.name + ", " + row.name);
        auto got = relaxed(mesh, kernel, false, &finite, row.path);
        ASSERT_EQ(got.size(), want.size());
        int differing = 0;
        for (size_t i = 0; i < got.size(); ++i)
          if (memcmp(got[i].data(), want[i].data(), sizeof got[i]) != 0 && ++differing <= 3)
            ADD_FAILURE() << "point " << i << ": (" << got[i][0] << ", " << got[i][1] << ", "
                          << got[i][2] << ") against (" << want[i][0] << ", " << want[i][1] << ", "
                          << want[i][2] << ") one by one";
        EXPECT_EQ(differing, 0);
      }
    }
}

}  // namespace
