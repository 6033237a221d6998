// The relaxation kernels over every group of the mesh corpus: whatever the geometry, the
// positions stay finite, and since every iteration reads its snapshot, the order of the
// mesh's lists never changes a bit of the result.
#include <gtest/gtest.h>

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
                                           bool reversed, bool *finite) {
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
  kernel.run(skin.inst());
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

}  // namespace
