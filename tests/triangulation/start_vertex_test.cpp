// Start vertex search: first-smallest choice, the frame at the chosen corner, the fallback
// to the squarest convex corner, skipped zero-length sides and the failed allocation.
#include <gtest/gtest.h>

#include "triangulation/polygon_fixture.h"

namespace {

using tri::Polygon;

// The want field is an index into poly, counted from 0 in the order the points are listed.
struct StartRow {
  const char *name;
  Polygon poly;
  int32_t want;
};

TEST(StartVertex, PicksTheSquarestConvexCorner) {
  // In the raised pentagon, corner 1 has incoming side (1, 0, 1e-9) and outgoing side (0, 1,
  // -1e-9), whose dot product is -1e-18, while corner 2 gives exactly 0 and wins. In the dart,
  // corner 0 is square but turns against the winding; among the convex corners, corner 2 has the
  // smallest cosine, 5 / (sqrt(17) * 5), about 0.243.
  const StartRow rows[] = {
      {"rectangle: all right angles, the first wins",
       {{0, 0, 0}, {3, 0, 0}, {3, 2, 0}, {0, 2, 0}},
       0},
      {"pentagon with a straight first corner",
       {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 1, 0}, {-1, 0, 0}},
       1},
      {"pentagon with its second point raised: an exact right angle beats 1e-18",
       {{0, 0, 0}, {1, 0, 1e-9}, {1, 1, 0}, {-1, 1, 0}, {-1, 0, 0}},
       2},
      {"L-hexagon started at its reflex corner: first convex corner",
       {{1, 1, 0}, {1, 2, 0}, {0, 2, 0}, {0, 0, 0}, {2, 0, 0}, {2, 1, 0}},
       1},
      {"L-hexagon reversed at its reflex corner: still a convex corner",
       {{1, 1, 0}, {2, 1, 0}, {2, 0, 0}, {0, 0, 0}, {0, 2, 0}, {1, 2, 0}},
       1},
      {"repeated point: corners 1 and 2 next to the zero side are skipped",
       {{0, 0, 0}, {2, 0, 0}, {2, 0, 0}, {2, 1, 0}, {-1, 2, 0}},
       3},
      {"dart whose only right angle is reflex: squarest convex corner, not the first",
       {{2, 2, 0}, {0, 4, 0}, {1, 0, 0}, {6, 0, 0}, {4, 4, 0}},
       2},
      {"all points on one line", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}, 0},
      {"all points equal", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 0},
  };
  for (const StartRow &r : rows) {
    std::vector<double> pos = tri::flatten(r.poly);
    std::vector<double> before = pos;
    EXPECT_EQ(searchFineZeroIndexOfPoly(pos.data(), int32_t(r.poly.size())), r.want) << r.name;
    EXPECT_EQ(pos, before) << r.name << ": input changed";
  }
}

// The answer is a corner where the polygon turns the way it runs, so a normal taken there
// points along the polygon's own winding.
TEST(StartVertex, AnswerIsConvexAtEveryStartCorner) {
  const Polygon shapes[] = {
      {{1, 1, 0}, {1, 2, 0}, {0, 2, 0}, {0, 0, 0}, {2, 0, 0}, {2, 1, 0}},
      tri::comb(3),
      tri::star(5, 1, 2.5),
  };
  // Rotating through each start puts every corner at index 0 once, and reversing flips the sign of
  // the winding.
  for (const Polygon &shape : shapes)
    for (const Polygon &dir : {shape, tri::reversed(shape)})
      for (size_t start = 0; start < dir.size(); start++) {
        Polygon poly = tri::rotated(dir, start);
        std::vector<double> pos = tri::flatten(poly);
        int n = int(poly.size());
        int s = searchFineZeroIndexOfPoly(pos.data(), n);
        // This must be an ASSERT, since s indexes poly just below and a bad value has to end the
        // test first.
        ASSERT_TRUE(s >= 0 && s < n);
        // Adding n before the modulo keeps the previous index from going negative when s is 0.
        const tri::P3 &a = poly[size_t((s + n - 1) % n)], &b = poly[size_t(s)],
                      &c = poly[size_t((s + 1) % n)];
        double turn = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
        double winding[3];
        tri::newellNormal(poly, winding);
        // Turn and winding share a sign at a convex corner in either direction. At the L-hexagon's
        // reflex corner (1, 1) the turn is -1 against a positive winding, so the product would be
        // negative.
        EXPECT_GT(turn * winding[2], 0)
            << "start " << start << " of " << n << "-gon: corner " << s << " is not convex";
      }
}

// With memory this pentagon answers 1, so the 0 can't be mistaken for an ordinary result.
TEST(StartVertex, FailedAllocationAnswersZero) {
  std::vector<double> pos = tri::flatten({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 1, 0}, {-1, 0, 0}});
  ModuleAllocStats *stats = moduleAllocStats();
  int64_t freesBefore = stats->freeCount, allocsBefore = stats->allocCount;
  // Counting from the attempts so far makes the very next allocation the one that fails.
  stats->failAt = stats->attempts + 1;
  EXPECT_EQ(searchFineZeroIndexOfPoly(pos.data(), 5), 0);
  // Cleared before the second search, which needs its allocation to succeed.
  stats->failAt = 0;
  EXPECT_EQ(stats->allocCount - allocsBefore, stats->freeCount - freesBefore);
  EXPECT_EQ(searchFineZeroIndexOfPoly(pos.data(), 5), 1) << "the same polygon with memory";
  // The baseline predates both searches, so the failed attempt must not have been counted as an
  // allocation.
  EXPECT_EQ(stats->allocCount - allocsBefore, 1);
  EXPECT_EQ(stats->freeCount - freesBefore, 1);
}

}  // namespace
