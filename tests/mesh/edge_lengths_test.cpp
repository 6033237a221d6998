// Edge rest lengths, the edge step and border points of the skin.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "mesh/mesh.h"
#include "mesh_fixture.h"

namespace {

using meshtest::addPoints;

// Each row is scanned first, because setEdgeLengthsAndBorders works on the edges the scan built.
// The step is expected to be a fifth of the mean rest length: the cube gives 0.2 * 12 / 12 = 0.2.
TEST(EdgeLengths, RestLengthsStepAndBorders) {
  struct Row {
    const char *name;
    std::function<void(host::Layer &)> build;
    double lengthSum;
    int edges;
    std::vector<int> border;  // host indices of the border points
  };
  const Row rows[] = {
      {"square of two triangles", meshtest::addTwoTriangleSquare, 4 + sqrt(2.0), 5, {0, 1, 2, 3}},
      {"closed cube", meshtest::addCube, 12, 12, {}},
      {"tetrahedron with one flipped face: its sides stay unattached",
       [](host::Layer &l) {
         addPoints(l, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
         l.addPolygon({0, 2, 1});
         l.addPolygon({0, 1, 3});
         l.addPolygon({1, 2, 3});
         // Its sides run 0 to 2, 2 to 3 and 3 to 0, the same way the earlier faces run them, so
         // those three edges keep one polygon each. Point 1 touches only shared edges and is no
         // border point.
         l.addPolygon({0, 2, 3});  // consistent winding would be (0, 3, 2)
       },
       3 + 3 * sqrt(2.0),
       6,
       {0, 2, 3}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    meshtest::SkinScene s;
    r.build(*s.skin);
    meshtest::ScanRun run(s.scene);
    run.scanSkin();
    MeshData &mesh = run.inst.fgMesh;
    ASSERT_EQ(mesh.numEdges, r.edges);
    setEdgeLengthsAndBorders(&run.inst, &mesh);
    double sum = 0;
    for (const EdgeData *e = mesh.edgeList; e; e = e->next) {
      double dx = e->pointB->pos[0] - e->pointA->pos[0];
      double dy = e->pointB->pos[1] - e->pointA->pos[1];
      double dz = e->pointB->pos[2] - e->pointA->pos[2];
      EXPECT_DOUBLE_EQ(e->restLength, sqrt(dx * dx + dy * dy + dz * dz));
      sum += e->restLength;
    }
    EXPECT_NEAR(sum, r.lengthSum, 1e-14);
    EXPECT_DOUBLE_EQ(run.inst.edgeStep, 0.2 * r.lengthSum / r.edges);
    std::vector<int> border;
    // Every point in these rows is a corner of a kept polygon, so its record is read without a
    // null check. The walk in host order needs the expected lists in ascending order.
    for (size_t i = 0; i < s.skin->points.size(); ++i)
      if (meshtest::recordOf(s.skin->points[i])->onBorder) border.push_back(static_cast<int>(i));
    EXPECT_EQ(border, r.border);
  }
}

TEST(EdgeLengths, AnEdgelessMeshHasAZeroStep) {
  InstData inst;
  memset(&inst, 0, sizeof inst);
  // A nonzero start shows that the step is written; a plain mean over zero edges would be NaN.
  inst.edgeStep = 3.0;
  MeshData empty;
  memset(&empty, 0, sizeof empty);
  setEdgeLengthsAndBorders(&inst, &empty);
  EXPECT_EQ(inst.edgeStep, 0.0);
}

}  // namespace
