// Stress scenes, run under the CTest label "long" (left out of the default run): each drags
// a scene far beyond what a user builds and must finish without a fault, with finite
// positions, within memory and without a leak. Peak memory is printed, never asserted
// against a time.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>

#include "runtime/crt.h"
#include "support/tool_run.h"

namespace {

using tooltest::ToolRun;

const int32_t kTypes[] = {kMethodNormal, kMethodWrap, kMethodStick};

// A generous bound for the largest scene (2 million body triangles take about 2 GB).
const long kMaxResidentKb = 8L * 1024 * 1024;

long peakResidentKb() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Press, three moves, done; then the promises every stress scene keeps. The allocation
// counters must have been reset before the run's first build.
void dragAndCheck(ToolRun &run, int32_t type, const char *name) {
  run.setType(type);
  run.setOffset(0.01);
  run.tool.setPixelSize(0.01);
  EXPECT_EQ(run.tool.down(0, 0).buildError, nullptr);
  EXPECT_EQ(run.inst().meshReady, 1) << name << ": the scene did not make both meshes";
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(run.tool.move(5 * k, 0, 0.05 * k).buildError, nullptr);
  for (size_t i = 0; i < run.skin->points.size(); ++i) {
    const host::Point &p = run.skin->points[i];
    ASSERT_TRUE(std::isfinite(p.pos[0]) && std::isfinite(p.pos[1]) && std::isfinite(p.pos[2]))
        << name << ": skin point " << i;
  }
  run.tool.done();
  EXPECT_EQ(moduleAllocStats()->allocCount, moduleAllocStats()->freeCount) << name;
  long peak = peakResidentKb();
  std::printf("[ stress   ] %s, type %d: peak resident %ld MB\n", name, type, peak / 1024);
  EXPECT_LT(peak, kMaxResidentKb) << name;
}

// A flat body grid of n x n quads, each as two triangles, at z = 0, facing up.
void addTriangleGrid(host::Layer &layer, int n, double size) {
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i)
      layer.addPoint(size * i / n - size / 2, size * j / n - size / 2, 0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      int a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
      layer.addPolygon({a, b, c});
      layer.addPolygon({c, d, a});
    }
}

TEST(Stress, SkinPointWithTenThousandNeighbours) {
  const int kSpokes = 10000;
  for (int32_t type : kTypes) {
    ToolRun run;
    *moduleAllocStats() = ModuleAllocStats();
    // A closed fan facing down at z = 0.5, above a body plane.
    int hub = run.skin->addPoint(0, 0, 0.5, EDDF_SELECT);
    for (int i = 0; i < kSpokes; ++i) {
      double a = 2.0 * M_PI * i / kSpokes;
      run.skin->addPoint(std::cos(a), std::sin(a), 0.5, EDDF_SELECT);
    }
    for (int i = 0; i < kSpokes; ++i)
      run.skin->addPolygon({hub, hub + 1 + (i + 1) % kSpokes, hub + 1 + i});
    addTriangleGrid(*run.body, 8, 4.0);
    run.setType(type);
    run.tool.down(0, 0);
    const PointData *busiest = run.inst().fgMesh.pointList;
    for (const PointData *p = busiest; p; p = p->next)
      if (p->numNeighbors > busiest->numNeighbors) busiest = p;
    ASSERT_NE(busiest, nullptr);
    EXPECT_EQ(busiest->numNeighbors, kSpokes);
    EXPECT_EQ(busiest->numPolys, kSpokes);
    dragAndCheck(run, type, "hub of 10,000 neighbours");
  }
}

TEST(Stress, PolygonOfFiftyThousandPoints) {
  const int kPoints = 50000;
  // Radius 100 keeps every corner's turn well above the ear clipping's straight-corner
  // tolerance; at radius 1 the corners of a 50,000-gon count as straight and the polygon
  // is skipped, which is its defined result.
  struct Row {
    const char *name;
    double wave;  // radial wave amplitude: 0 is a circle (cocircular, the flips' worst case)
  } rows[] = {{"circle", 0.0}, {"wavy outline", 5.0}};
  for (const Row &r : rows) {
    ToolRun run;
    *moduleAllocStats() = ModuleAllocStats();
    std::vector<int> ngon;
    for (int i = 0; i < kPoints; ++i) {
      double a = -2.0 * M_PI * i / kPoints;  // clockwise seen from above: faces down
      double radius = 100.0 + r.wave * std::sin(97.0 * a);
      ngon.push_back(
          run.skin->addPoint(radius * std::cos(a), radius * std::sin(a), 50.0, EDDF_SELECT));
    }
    run.skin->addPolygon(ngon);
    addTriangleGrid(*run.body, 8, 400.0);
    run.setType(kMethodWrap);
    run.tool.down(0, 0);
    EXPECT_GE(run.inst().fgMesh.numPolys, kPoints / 2) << r.name << ": the polygon was not cut";
    dragAndCheck(run, kMethodWrap, r.name);
  }
}

TEST(Stress, BodyOfTwoMillionTriangles) {
  ToolRun run;
  *moduleAllocStats() = ModuleAllocStats();
  addTriangleGrid(*run.body, 1000, 4.0);
  ASSERT_EQ(run.body->polygons.size(), 2000000u);
  tooltest::addShape(*run.skin, host::makeQuadSphere({0, 0, 1.0}, 0.5, 8));
  dragAndCheck(run, kMethodWrap, "body of 2 million triangles");
  dragAndCheck(run, kMethodNormal, "body of 2 million triangles");
}

TEST(Stress, LayersWhosePolygonsAllLieInOneCell) {
  struct Row {
    const char *name;
    bool skinInOneCell;
  } rows[] = {{"body in one cell", false}, {"skin in one cell", true}};
  for (const Row &r : rows) {
    ToolRun run;
    *moduleAllocStats() = ModuleAllocStats();
    host::Layer &speck = r.skinInOneCell ? *run.skin : *run.body;
    for (int i = 0; i < 20000; ++i) {
      double t = 1e-7 * (i % 97) / 97.0;
      int a = speck.addPoint(t, 0, 0, EDDF_SELECT);
      int b = speck.addPoint(0, 1e-7, t, EDDF_SELECT);
      int c = speck.addPoint(1e-7, t, 1e-7, EDDF_SELECT);
      speck.addPolygon({a, b, c});
    }
    if (r.skinInOneCell)
      addTriangleGrid(*run.body, 20, 4.0);
    else
      tooltest::addShape(*run.skin, host::makeQuadSphere({0, 0, 0}, 1.0, 6));
    for (int32_t type : kTypes) dragAndCheck(run, type, r.name);
  }
}

}  // namespace
