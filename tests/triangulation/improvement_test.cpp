// Improvement of a cut: flips and merges of the worked examples, invariants after both
// passes over shapes at every start corner, concave quads, and the flip limit on cocircular
// points.
#include <gtest/gtest.h>

#include "triangulation/polygon_fixture.h"

namespace {

using tri::Corners;
using tri::Polygon;

const Polygon kConvexPentagon = {{0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {1, 3, 0}, {-1, 1, 0}};
const Polygon kLHexagon = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
// All four corners lie on one circle, so both diagonals are equally good and a flip would gain
// nothing.
const Polygon kSquare = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
// One reflex corner (point 1): its two trigons form a concave quad.
const Polygon kDart = {{0, 0, 0}, {1, 0.3, 0}, {2, 0, 0}, {1, 2, 0}};

// The caller supplies keep because the vertices point into its array, which must stay alive and
// unchanged while the workspace is in use. A failed ASSERT returns from this helper only.
void cutLikeTheCut(tri::Workspace &ws, const Polygon &poly, tri::Prepared *keep,
                   const std::string &name) {
  ASSERT_EQ(tri::buildLikeCut(&ws.work, poly, keep), 1) << name;
  ASSERT_EQ(tcTriangulation(&ws.work), 1) << name;
}

struct ExampleRow {
  const char *name;
  Polygon poly;
  int64_t flips;
  std::vector<Corners> afterFlips;  // trigons in list order
  std::vector<Corners> pieces;      // list order, absorbed trigons left out
  std::vector<Corners> absorbed;
};

TEST(Improvement, WorkedExamplesFlipAndMerge) {
  // In the pentagon the angles facing diagonal 1-4 are 135 degrees at corner 0 and about 63 at
  // corner 3. Those facing 0-3 are about 72 and 90, so the flip removes the wide angle. In the
  // L-hexagon, 90 and 135 degrees facing 0-2 become 45 and 90 facing 1-3.
  const ExampleRow rows[] = {
      {"convex pentagon: diagonal 1-4 becomes 0-3",
       kConvexPentagon,
       1,
       {{4, 0, 3}, {2, 3, 1}, {1, 3, 0}},
       {{3, 4, 0, 1}, {2, 3, 1}},
       {{1, 3, 0}}},
      {"L-hexagon: diagonal 0-2 becomes 1-3",
       kLHexagon,
       1,
       {{5, 0, 3}, {0, 1, 3}, {4, 5, 3}, {2, 3, 1}},
       {{5, 0, 3, 4}, {3, 0, 1, 2}},
       {{4, 5, 3}, {2, 3, 1}}},
      {"square: equal cosines do not flip, score 0 merges",
       kSquare,
       0,
       {{2, 3, 1}, {0, 1, 3}},
       {{1, 2, 3, 0}},
       {{0, 1, 3}}},
      {"dart: the concave quad stays two triangles", kDart, 0, {}, {}, {}},
  };
  for (const ExampleRow &r : rows) {
    tri::Workspace ws;
    tri::Prepared keep;
    cutLikeTheCut(ws, r.poly, &keep, r.name);
    EXPECT_EQ(spinTDCTTrigonsAndCount(&ws.work), r.flips) << r.name;
    if (!r.afterFlips.empty()) {
      EXPECT_EQ(tri::describe(tri::piecesOf(ws.work)), tri::describe(r.afterFlips)) << r.name;
    }
    // Has to run before the merge, since it demands three corners of every piece.
    tri::expectValidCut(ws.work, r.poly, r.name);
    unTripleTDCTTrigons(&ws.work);
    // Absorbed trigons stay in trigonList with their own corners, so they can be gathered after
    // the merge.
    std::vector<Corners> absorbed;
    for (const Trigon *t = ws.work.trigonList; t; t = t->next)
      if (t->absorbed)
        absorbed.push_back({t->corners[0]->index, t->corners[1]->index, t->corners[2]->index});
    if (r.pieces.empty()) {
      // The list with absorbed trigons equals the list without them only when no trigon was
      // absorbed.
      EXPECT_EQ(tri::describe(tri::piecesOf(ws.work)), tri::describe(tri::piecesOf(ws.work, true)))
          << r.name << ": nothing may merge";
      EXPECT_TRUE(absorbed.empty()) << r.name;
    } else {
      EXPECT_EQ(tri::describe(tri::piecesOf(ws.work)), tri::describe(r.pieces)) << r.name;
      EXPECT_EQ(tri::describe(absorbed), tri::describe(r.absorbed)) << r.name;
    }
    // Absorbed trigons are left out here. Their area is already in the quad that took them, and
    // would count twice.
    tri::expectCoverWithOneWinding(r.poly, tri::piecesOf(ws.work), r.name);
  }
}

// Interior angle of the piece at corner k in the polygon's plane, from 0 to 2 pi.
double interiorAngle(const Polygon &poly, const Corners &c, size_t k, const double unit[3]) {
  // Adding the size before subtracting 1 keeps the unsigned index from wrapping below zero at k =
  // 0.
  const tri::P3 &a = poly[size_t(c[(k + c.size() - 1) % c.size()])];
  const tri::P3 &p = poly[size_t(c[k])];
  const tri::P3 &b = poly[size_t(c[(k + 1) % c.size()])];
  double toA[3] = {a.x - p.x, a.y - p.y, a.z - p.z}, toB[3] = {b.x - p.x, b.y - p.y, b.z - p.z};
  double cr[3];
  cross3(toB, toA, cr);
  // The sign of the cross product along the unit normal tells convex from reflex. A square's
  // corner gives atan2(1, 0), 90 degrees. The L-hexagon's corner 3 gives atan2(-1, 0), -90
  // degrees, which the next line turns into 270.
  double angle = std::atan2(dot3(cr, unit), dot3(toA, toB));
  return angle < 0 ? angle + 2 * M_PI : angle;
}

// After both passes: every trigon in at most one quad, quads convex and nearly rectangular,
// every piece with the polygon's winding, the area kept.
void expectValidPieces(const TCDTriangulationData &work, const Polygon &poly,
                       const std::string &name) {
  int quads = 0, absorbed = 0, triangles = 0;
  for (const Trigon *t = work.trigonList; t; t = t->next) {
    if (t->absorbed) {
      absorbed++;
      EXPECT_TRUE(t->merged) << name;
      // Only the trigon that takes in its neighbour gets a fourth corner; the neighbour keeps its
      // three.
      EXPECT_EQ(t->numCorners, 3) << name << ": an absorbed trigon is no quad";
    } else if (t->numCorners == 4) {
      quads++;
      EXPECT_TRUE(t->merged) << name;
    } else {
      triangles++;
    }
  }
  // Every quad comes from one pair, so there is one absorbed trigon for each.
  EXPECT_EQ(quads, absorbed) << name;
  // A quad stands for two triangles. The pentagon ends as one quad and one triangle, 2 + 1 = 5 -
  // 2.
  EXPECT_EQ(2 * quads + triangles, int(poly.size()) - 2) << name;
  // The diagonal inside each quad is marked as merged, and no other edge may be.
  int mergedEdges = 0;
  for (const TCDEdge *e = work.edgeList; e; e = e->next) mergedEdges += e->merged;
  EXPECT_EQ(mergedEdges, quads) << name;

  double unit[3];
  tri::unitNewellNormal(poly, unit);
  std::vector<Corners> pieces = tri::piecesOf(work);
  for (const Corners &c : pieces) {
    if (c.size() != 4) continue;
    for (size_t k = 0; k < 4; k++) {
      double angle = interiorAngle(poly, c, k, unit);
      // The two bounds leave out only about 1.3e-6 radians next to 0 and next to pi, so in effect
      // they reject flat and reflex corners.
      EXPECT_GT(angle, M_PI / 2 - 1.570795 - 1e-9) << name << ": quad " << tri::describe({c});
      EXPECT_LT(angle, M_PI / 2 + 1.570795 + 1e-9) << name << ": quad " << tri::describe({c});
    }
  }
  tri::expectCoverWithOneWinding(poly, pieces, name);
}

TEST(Improvement, InvariantsHoldAtEveryStartCornerBothWays) {
  struct Shape {
    const char *name;
    Polygon poly;
  } shapes[] = {
      {"convex pentagon", kConvexPentagon},
      {"L-hexagon", kLHexagon},
      {"dart", kDart},
      {"two squares side by side",
       {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {0, 1, 0}}},
      {"grid row of four squares",
       {{0, 0, 0},
        {1, 0, 0},
        {2, 0, 0},
        {3, 0, 0},
        {4, 0, 0},
        {4, 1, 0},
        {3, 1, 0},
        {2, 1, 0},
        {1, 1, 0},
        {0, 1, 0}}},
      {"star of 7 spikes", tri::star(7, 1, 3)},
      {"comb of 4 teeth", tri::comb(4)},
      {"regular 16-gon", tri::regularPolygon(16, 2)},
      {"flat ellipse of 40 points", tri::ellipse(40, 10, 1)},
      {"tilted L-hexagon", tri::tilted(kLHexagon)},
  };
  for (const Shape &shape : shapes)
    tri::forEveryStartAndWinding(
        shape.name, shape.poly, [](const Polygon &poly, const std::string &name) {
          tri::Workspace ws;
          tri::Prepared keep;
          cutLikeTheCut(ws, poly, &keep, name);
          spinTDCTTrigons(&ws.work);
          tri::expectValidCut(ws.work, poly, name + " after flips");
          // After the flips a diagonal must carry workFlag 1. A border edge has no trigonB, so it
          // cannot flip and its flag stays 0.
          for (const TCDEdge *e = ws.work.edgeList; e; e = e->next)
            EXPECT_EQ(e->workFlag, e->trigonB ? 1 : 0) << name << ": edge left unexamined";
          unTripleTDCTTrigons(&ws.work);
          expectValidPieces(ws.work, poly, name);
        });
}

// Points on circles: every flip comparison is a tie that rounding decides. The 12-spike
// star cycles and is stopped at n x n flips; a flat ellipse settles on its own. Both still
// give valid pieces.
TEST(Improvement, FlipsStopAtTheLimitOnCocircularPoints) {
  const struct {
    const char *name;
    Polygon poly;
    bool hitsLimit;
  } rows[] = {
      {"star of 12 spikes, inner radius 0.9", tri::star(12, 0.9, 1), true},
      {"star of 8 spikes, inner radius 0.9", tri::star(8, 0.9, 1), true},
      {"flat ellipse of 300 points", tri::ellipse(300, 10, 1), false},
  };
  for (const auto &r : rows) {
    tri::Workspace ws;
    tri::Prepared keep;
    cutLikeTheCut(ws, r.poly, &keep, r.name);
    // The flip limit is n squared: 24 points make 576 flips for the 12-spike star and 16 points
    // make 256 for the other.
    int32_t n = int32_t(r.poly.size());
    int64_t flips = spinTDCTTrigonsAndCount(&ws.work);
    if (r.hitsLimit)
      EXPECT_EQ(flips, n * n) << r.name;
    else
      EXPECT_LT(flips, n * n) << r.name;
    // Without this a pass that did nothing would satisfy the ellipse's upper bound.
    EXPECT_GT(flips, 0) << r.name;
    for (const TCDEdge *e = ws.work.edgeList; e; e = e->next) {
      // This holds after a stop at the limit too: edges still waiting must be unlinked from the
      // stack.
      EXPECT_EQ(e->stackNext, nullptr) << r.name << ": stack left linked";
      EXPECT_EQ(e->workFlag, e->trigonB ? 1 : 0) << r.name;
    }
    // A flip replaces one diagonal by another, so the cut stays complete wherever the flipping
    // stops.
    tri::expectValidCut(ws.work, r.poly, r.name);
    unTripleTDCTTrigons(&ws.work);
    expectValidPieces(ws.work, r.poly, r.name);
  }
}

}  // namespace
