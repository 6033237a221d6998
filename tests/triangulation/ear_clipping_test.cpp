// Ear clipping: worked examples in list order, invariants over shapes at every start
// corner and in both directions, failures, and the pools of the workspace.
#include <gtest/gtest.h>

#include <random>

#include "triangulation/polygon_fixture.h"

namespace {

using tri::Corners;
using tri::Polygon;

const Polygon kConvexPentagon = {{0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {1, 3, 0}, {-1, 1, 0}};
// Corner 3, at (1, 1), is the one reflex corner.
const Polygon kLHexagon = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
// The same outline begun three corners later, so the reflex corner has index 0.
const Polygon kLHexagonFromReflex = {{1, 1, 0}, {1, 2, 0}, {0, 2, 0},
                                     {0, 0, 0}, {2, 0, 0}, {2, 1, 0}};

// Whether the workspace negated u: vertex k's u against its plain projection.
bool isMirrored(const TCDTriangulationData &work) {
  for (int k = 0; k < work.numTrigons + 2; k++) {
    const TCDVertex &v = work.vertexPool[k];
    double d[3];
    sub3(v.pos, work.origin, d);
    double u = dot3(d, work.axisU);
    // A vertex with u = 0 reads the same mirrored or not, so the search moves on. The first
    // nonzero u decides for the whole polygon. The comparison is exact because negation does not
    // round.
    if (u != 0) return v.u == -u;
  }
  return false;
}

struct ExampleRow {
  const char *name;
  Polygon poly;
  std::vector<Corners> want;  // list order; empty: only the invariants
  bool mirrored;
};

TEST(EarClipping, WorkedExamplesInListOrder) {
  const ExampleRow rows[] = {
      {"convex pentagon", kConvexPentagon, {{4, 1, 3}, {2, 3, 1}, {0, 1, 4}}, false},
      {"L-hexagon: the reflex corner 3 is never clipped",
       kLHexagon,
       {{5, 0, 3}, {2, 3, 0}, {4, 5, 3}, {1, 2, 0}},
       false},
      {"L-hexagon started at its reflex corner", kLHexagonFromReflex, {}, true},
      {"square", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{2, 3, 1}, {0, 1, 3}}, false},
      {"triangle: only the final trigon", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, false},
      // A corner that turns by 4e-11 is convex: it is clipped first.
      {"square with corner 0 pushed 2e-11 out of its side",
       {{1, -2e-11, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}},
       {{4, 1, 3}, {2, 3, 1}, {0, 1, 4}},
       false},
      {"sliver whose corners turn by 2e-11 to 9e-11",
       {{0, 0, 0}, {1, -2e-11, 0}, {2, -2e-11, 0}, {3, 0, 0}, {1.5, 3e-11, 0}},
       {{4, 1, 3}, {2, 3, 1}, {0, 1, 4}},
       true},
      // Corners 3 and 4 lie on the sides 0-1 and 1-2. Corner 0's triangle holds corner 3
      // until corner 3 is clipped; corner 0 keeps its neighbours and is an ear after that.
      // Only an outline that touches or crosses itself shows this: in a simple one, a
      // convex vertex inside a corner's triangle always has another one there, which
      // spoils the corner once the first is clipped.
      {"corners on the other sides: a corner's spoiler is clipped",
       {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {1, 0, 0}, {2, 1, 0}},
       {{2, 4, 1}, {0, 1, 4}, {3, 4, 2}},
       false},
  };
  for (const ExampleRow &r : rows) {
    tri::Workspace ws;
    tri::Prepared keep;
    ASSERT_EQ(tri::buildLikeCut(&ws.work, r.poly, &keep), 1) << r.name;
    EXPECT_EQ(isMirrored(ws.work), r.mirrored) << r.name;
    ASSERT_EQ(tcTriangulation(&ws.work), 1) << r.name;
    EXPECT_EQ(ws.work.numVertices, 3) << r.name;
    if (!r.want.empty()) {
      EXPECT_EQ(tri::describe(tri::piecesOf(ws.work)), tri::describe(r.want)) << r.name;
    }
    tri::expectValidCut(ws.work, r.poly, r.name);
  }
}

TEST(EarClipping, InvariantsHoldAtEveryStartCornerBothWays) {
  struct Shape {
    const char *name;
    Polygon poly;
  } shapes[] = {
      {"convex pentagon", kConvexPentagon},
      {"L-hexagon", kLHexagon},
      {"star of 7 spikes", tri::star(7, 1, 3)},
      {"comb of 5 teeth", tri::comb(5)},
      {"square spiral", tri::squareSpiral(3)},
      {"regular 16-gon", tri::regularPolygon(16, 2)},
      {"straight points along a side",
       {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3, 2, 0}, {1.5, 3, 0}, {0, 2, 0}}},
      {"thin sliver", {{0, 0, 0}, {10, 0, 0}, {10, 0.001, 0}, {5, 0.002, 0}, {0, 0.001, 0}}},
      {"tilted L-hexagon", tri::tilted(kLHexagon)},
      {"tilted comb", tri::tilted(tri::comb(4))},
  };
  for (const Shape &shape : shapes)
    tri::forEveryStartAndWinding(shape.name, shape.poly,
                                 [](const Polygon &poly, const std::string &name) {
                                   // Each start corner and direction gets new pools, so no run
                                   // depends on the one before. A failed ASSERT leaves only this
                                   // lambda, and the remaining starts still run.
                                   tri::Workspace ws;
                                   tri::Prepared keep;
                                   ASSERT_EQ(tri::buildLikeCut(&ws.work, poly, &keep), 1) << name;
                                   ASSERT_EQ(tcTriangulation(&ws.work), 1) << name;
                                   tri::expectValidCut(ws.work, poly, name);
                                 });
}

TEST(EarClipping, PolygonsWithoutAnEarFail) {
  const struct {
    const char *name;
    Polygon poly;
  } rows[] = {
      {"five points on one line", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}},
      {"five equal points", {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}}},
      {"bow tie crossing itself twice",
       {{0, 0, 0}, {2, 2, 0}, {4, 0, 0}, {4, 2, 0}, {2, 0, 0}, {0, 2, 0}}},
      // The sliver of the worked examples at a tenth of its height.
      {"sliver whose corners turn by 2e-12 to 9e-12: all straight",
       {{0, 0, 0}, {1, -2e-12, 0}, {2, -2e-12, 0}, {3, 0, 0}, {1.5, 3e-12, 0}}},
  };
  for (const auto &r : rows) {
    tri::Workspace ws;
    tri::Prepared keep;
    ASSERT_EQ(tri::buildLikeCut(&ws.work, r.poly, &keep), 1) << r.name;
    EXPECT_EQ(tcTriangulation(&ws.work), 0) << r.name;
    EXPECT_GT(ws.work.numVertices, 3) << r.name;
  }
}

// The cut is quadratic. A wavy outline keeps reflex runs in play so that misses happen;
// a spiral band has ears only at its ends, so every clip is followed by a walk around the
// whole cycle, which stays quadratic only while spoiled corners are not scanned again.
TEST(EarClipping, LargePolygonOf20000PointsFinishes) {
  // The spiral takes 4 x 2500 corners outside and as many inside, which makes 20000 points like
  // the other two rows.
  const struct {
    const char *name;
    Polygon poly;
  } rows[] = {
      {"convex 20000-gon", tri::regularPolygon(20000, 100)},
      {"gently wavy 20000-gon", tri::wavyCircle(20000, 100, 40, 0.05)},
      {"square spiral band of 20000 points", tri::squareSpiral(2500)},
  };
  for (const auto &r : rows) {
    tri::Workspace ws;
    tri::Prepared keep;
    ASSERT_EQ(tri::buildLikeCut(&ws.work, r.poly, &keep), 1) << r.name;
    ASSERT_EQ(tcTriangulation(&ws.work), 1) << r.name;
    EXPECT_EQ(ws.work.numTrigons, int32_t(r.poly.size()) - 2) << r.name;
    tri::expectCoverWithOneWinding(r.poly, tri::piecesOf(ws.work), r.name);
  }
}

TEST(EarClipping, PoolsGrowOnlyAndComeBackAfterDestroy) {
  ModuleAllocStats *stats = moduleAllocStats();
  tri::Workspace ws;
  tri::Prepared keep;
  // The counters belong to the module and may already be above zero, so the test compares
  // differences from this point.
  int64_t allocs = stats->allocCount;

  ASSERT_EQ(tri::buildLikeCut(&ws.work, kLHexagon, &keep), 1);
  EXPECT_EQ(ws.work.capacity, 6);
  // One allocation each for the vertex, trigon and edge pools.
  EXPECT_EQ(stats->allocCount - allocs, 3);
  ASSERT_EQ(tcTriangulation(&ws.work), 1);
  const TCDVertex *vertexPool = ws.work.vertexPool;
  const Trigon *trigonPool = ws.work.trigonPool;
  const TCDEdge *edgePool = ws.work.edgePool;

  // Smaller: same pools, no allocation, and nothing left over from the hexagon.
  ASSERT_EQ(tri::buildLikeCut(&ws.work, kConvexPentagon, &keep), 1);
  EXPECT_EQ(stats->allocCount - allocs, 3);
  // Capacity is what the pools can hold, not the size of the current polygon, so it stays 6 for
  // five corners.
  EXPECT_EQ(ws.work.capacity, 6);
  EXPECT_EQ(ws.work.vertexPool, vertexPool);
  EXPECT_EQ(ws.work.trigonPool, trigonPool);
  EXPECT_EQ(ws.work.edgePool, edgePool);
  // Building must reset the result of the previous cut, since the reused pools still held the
  // hexagon's trigons.
  EXPECT_EQ(ws.work.numTrigons, 0);
  EXPECT_EQ(ws.work.trigonList, nullptr);
  ASSERT_EQ(tcTriangulation(&ws.work), 1);
  tri::expectValidCut(ws.work, kConvexPentagon, "pentagon in hexagon pools");

  // Larger: three new pools, the old ones freed.
  Polygon octagon = tri::regularPolygon(8, 1);
  // Frees are counted from before the growth, so the later totals include the hexagon's three
  // pools.
  int64_t frees = stats->freeCount;
  ASSERT_EQ(tri::buildLikeCut(&ws.work, octagon, &keep), 1);
  EXPECT_EQ(stats->allocCount - allocs, 6);
  EXPECT_EQ(stats->freeCount - frees, 3);
  EXPECT_EQ(ws.work.capacity, 8);
  ASSERT_EQ(tcTriangulation(&ws.work), 1);
  tri::expectValidCut(ws.work, octagon, "octagon after growth");

  destroyTCDTriangulationData(&ws.work);
  EXPECT_EQ(ws.work.capacity, 0);
  EXPECT_EQ(ws.work.vertexPool, nullptr);
  // Three frees from the growth to 8 and three from the destroy.
  EXPECT_EQ(stats->freeCount - frees, 6);
  ASSERT_EQ(tri::buildLikeCut(&ws.work, kConvexPentagon, &keep), 1);
  // After a destroy the capacity starts again from the polygon at hand, 5, and does not return to
  // 8.
  EXPECT_EQ(ws.work.capacity, 5);
  // Three pools for each of the three builds that allocated: hexagon, octagon and this pentagon.
  EXPECT_EQ(stats->allocCount - allocs, 9);
  ASSERT_EQ(tcTriangulation(&ws.work), 1);
  tri::expectValidCut(ws.work, kConvexPentagon, "pentagon after destroy");
}

TEST(EarClipping, FailedPoolAllocationLeavesNoPools) {
  ModuleAllocStats *stats = moduleAllocStats();
  // Each turn makes a different one of the three pool allocations fail.
  for (int failing = 1; failing <= 3; failing++) {
    tri::Workspace ws;
    tri::Prepared keep;
    // Pools for five corners come first, so that the hexagon has to replace them and old pools are
    // at stake when the failure strikes.
    ASSERT_EQ(tri::buildLikeCut(&ws.work, kConvexPentagon, &keep), 1);  // capacity 5
    int64_t allocs = stats->allocCount, frees = stats->freeCount;
    // failAt is a position in the running count of attempts, not a distance: with 10 attempts made
    // and failing = 2, attempt 12 fails.
    stats->failAt = stats->attempts + failing;
    EXPECT_EQ(tri::buildLikeCut(&ws.work, kLHexagon, &keep), 0) << "failing pool " << failing;
    // Switched off before the checks, so that the second hexagon build below can allocate.
    stats->failAt = 0;
    EXPECT_EQ(ws.work.capacity, 0) << failing;
    EXPECT_EQ(ws.work.vertexPool, nullptr) << failing;
    EXPECT_EQ(ws.work.trigonPool, nullptr) << failing;
    EXPECT_EQ(ws.work.edgePool, nullptr) << failing;
    // The three old pools and every new one obtained before the failure must be freed: with two
    // new pools obtained, five frees are due.
    EXPECT_EQ(stats->freeCount - frees, 3 + (stats->allocCount - allocs)) << failing;
    // The next polygon allocates afresh.
    ASSERT_EQ(tri::buildLikeCut(&ws.work, kLHexagon, &keep), 1) << failing;
    ASSERT_EQ(tcTriangulation(&ws.work), 1) << failing;
    tri::expectValidCut(ws.work, kLHexagon, "hexagon after a failed growth");
  }
}

// Random outlines: self-crossing, repeated points and non-finite coordinates either fail or
// give n - 2 trigons; the improvement passes run on every success.
TEST(EarClipping, RandomPolygonsFailOrGiveAllTrigons) {
  // A fixed seed gives the same engine output in each run, so a round named in a failure can be
  // repeated.
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<double> coord(-1, 1);
  std::uniform_int_distribution<int> size(3, 40);
  std::uniform_int_distribution<int> kind(0, 9);
  int successes = 0, failures = 0;
  // One workspace serves all rounds, so pools are reused across changing sizes and after failed
  // cuts.
  tri::Workspace ws;
  for (int round = 0; round < 3000; round++) {
    int n = size(rng);
    Polygon poly;
    for (int k = 0; k < n; k++) {
      // One kind in ten repeats the previous point, which needs k > 0. NaN and infinity are let in
      // only on rounds divisible by 7 or 11, so that many polygons stay finite.
      int what = kind(rng);
      if (what == 0 && k > 0)
        poly.push_back(poly[size_t(k - 1)]);  // repeated point
      else if (what == 1 && round % 7 == 0)
        poly.push_back({NAN, coord(rng), 0});
      else if (what == 2 && round % 11 == 0)
        poly.push_back({INFINITY, coord(rng), 0});
      else if (round % 3 == 0)  // star-shaped: sorted angles, random radii
        poly.push_back({std::cos(2 * M_PI * k / n) * (0.2 + std::fabs(coord(rng))),
                        std::sin(2 * M_PI * k / n) * (0.2 + std::fabs(coord(rng))),
                        0.01 * coord(rng)});
      else
        poly.push_back({coord(rng), coord(rng), coord(rng) * 0.1});
    }
    std::string name = "round " + std::to_string(round);
    tri::Prepared keep;
    // Bad coordinates must not stop the build; only the cut may refuse them.
    ASSERT_EQ(tri::buildLikeCut(&ws.work, poly, &keep), 1) << name;
    if (!tcTriangulation(&ws.work)) {
      failures++;
      continue;
    }
    successes++;
    EXPECT_EQ(ws.work.numTrigons, n - 2) << name;
    // n sides and n - 3 diagonals: 77 edges for 40 corners.
    EXPECT_EQ(ws.work.numEdges, 2 * n - 3) << name;
    // Flips go before merges, because flipping works on trigons of three corners.
    spinTDCTTrigons(&ws.work);
    unTripleTDCTTrigons(&ws.work);
    // Counts triangles, not surface: a quad gives 4 - 2 = 2 and its absorbed partner 0. A hexagon
    // merged into two quads gives 2 + 2 = 4, which is n - 2.
    int area = 0;
    for (const Trigon *t = ws.work.trigonList; t; t = t->next)
      area += t->absorbed ? 0 : t->numCorners - 2;
    EXPECT_EQ(area, n - 2) << name << ": pieces do not add up to n - 2 triangles";
  }
  // Both outcomes must be common, or one side of the test would pass without having been tried.
  EXPECT_GT(successes, 500);
  EXPECT_GT(failures, 100);
}

}  // namespace
