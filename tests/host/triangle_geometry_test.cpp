// The triangle predicates of the host's checks: crossings proper or not, rays through shared
// sides counted once with the side they cross from, and distances against a plain oracle.
#include "host/app/triangle_geometry.h"

#include <gtest/gtest.h>

#include <random>

#include "support/mesh_corpus.h"

namespace {

using app::TriangleCorners;

TEST(TrianglesCross, ProperCrossingsOnly) {
  const TriangleCorners flat = {{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}};
  struct Row {
    const char *name;
    TriangleCorners other;
    bool cross;
  };
  const Row rows[] = {
      {"standing through the middle", {{{0.5, 0.5, -1}, {0.5, 0.5, 1}, {1.5, -1, 0.2}}}, true},
      {"a side through the inside, corners outside",
       {{{0.4, -1, 0.5}, {0.4, 2, 0.5}, {0.4, 0.5, -1}}},
       true},
      {"sharing a corner, the far side through the inside",
       {{{0, 0, 0}, {1, 0.3, -1}, {0.3, 1, 1}}},
       true},
      {"sharing a corner, leaning away", {{{0, 0, 0}, {-1, -1, 1}, {-1, 0, 1}}}, false},
      {"sharing a side, folded up", {{{0, 0, 0}, {2, 0, 0}, {1, -1, 1}}}, false},
      {"sharing a side, folded down over it", {{{2, 0, 0}, {0, 0, 0}, {0.5, 0.5, 0.3}}}, false},
      {"touching at a corner on the inside", {{{0.5, 0.5, 0}, {1, 1, 1}, {0.2, 1, 1}}}, false},
      {"touching along a side on the inside", {{{0.2, 0.2, 0}, {1, 0.2, 0}, {0.5, 0.5, 1}}}, false},
      {"coplanar and overlapping", {{{0.5, 0.5, 0}, {3, 0.5, 0}, {0.5, 3, 0}}}, false},
      {"above, apart", {{{0, 0, 1}, {2, 0, 1}, {0, 2, 1}}}, false},
      {"beside the edge, across its plane", {{{2, 2, -1}, {2, 2, 1}, {3, 1, 0}}}, false},
  };
  for (const Row &row : rows) {
    EXPECT_EQ(app::trianglesCross(flat, row.other), row.cross) << row.name;
    EXPECT_EQ(app::trianglesCross(row.other, flat), row.cross) << row.name << ", swapped";
  }
}

TEST(RayCrossing, SideItCrossesFrom) {
  const TriangleCorners up = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};  // normal +z
  struct Row {
    const char *name;
    app::Vec3 origin, direction;
    int crossing;
  };
  const Row rows[] = {
      {"from below, along the normal", {0.2, 0.2, -1}, {0, 0, 1}, 1},
      {"from above, against the normal", {0.2, 0.2, 1}, {0, 0, -1}, -1},
      {"triangle behind the origin", {0.2, 0.2, 1}, {0, 0, 1}, 0},
      {"beside the triangle", {0.8, 0.8, 1}, {0, 0, -1}, 0},
      {"in the triangle's plane", {-1, 0.2, 0}, {1, 0, 0}, 0},
      {"slanted", {-0.3, 0.1, -1}, {0.5 / std::sqrt(1.25), 0, 1 / std::sqrt(1.25)}, 1},
  };
  for (const Row &row : rows)
    EXPECT_EQ(app::rayCrossing(row.origin, row.direction, up), row.crossing) << row.name;
}

// A ray through the side two triangles share, run opposite ways, crosses exactly one of
// them, whichever way the ray goes and wherever on the side it passes.
TEST(RayCrossing, SharedSideCountsOnce) {
  corpus::Mesh square = corpus::twoTriangleSquare();  // diagonal 0-2 shared
  auto corners = [&](int polygon) {
    TriangleCorners t;
    for (int k = 0; k < 3; ++k)
      t[size_t(k)] = square.points[size_t(square.polygons[size_t(polygon)][size_t(k)])];
    return t;
  };
  for (double along : {0.125, 0.25, 0.5, 0.75, 0.9375})
    for (double dz : {1.0, -1.0}) {
      app::Vec3 origin = {along, along, -dz};
      int total = 0;
      for (int polygon : {0, 1})
        total += std::abs(app::rayCrossing(origin, {0, 0, dz}, corners(polygon)));
      EXPECT_EQ(total, 1) << "at " << along << " going " << dz;
    }
}

// A ray straight through the hub of a closed fan meets one of its triangles (touching
// counts), where the crossing count may find none; a ray beside the fan meets none.
TEST(RayMeets, ThroughASharedCorner) {
  corpus::Mesh fan = corpus::fan(7, true);
  auto meets = [&](const app::Vec3 &origin) {
    int count = 0;
    for (const auto &polygon : fan.polygons) {
      TriangleCorners t;
      for (int k = 0; k < 3; ++k) t[size_t(k)] = fan.points[size_t(polygon[size_t(k)])];
      count += app::rayMeets(origin, {0, 0, -1}, t);
    }
    return count;
  };
  EXPECT_GE(meets({0, 0, 1}), 1);       // through the hub
  EXPECT_GE(meets({1, 0, 1}), 1);       // through a rim corner
  EXPECT_EQ(meets({0.2, 0.1, -1}), 0);  // the fan behind the origin
  EXPECT_EQ(meets({1.5, 0, 1}), 0);     // beside the fan
}

TEST(DistanceToTriangle, AgreesWithThePlainOracle) {
  corpus::Mesh tetrahedron = corpus::tetrahedron();
  std::mt19937 random(11);
  std::uniform_real_distribution<double> coordinate(-2.5, 2.5);
  for (int i = 0; i < 400; ++i) {
    app::Vec3 p = {coordinate(random), coordinate(random), coordinate(random)};
    double nearest = HUGE_VAL;
    for (const auto &polygon : tetrahedron.polygons) {
      TriangleCorners t;
      for (int k = 0; k < 3; ++k) t[size_t(k)] = tetrahedron.points[size_t(polygon[size_t(k)])];
      nearest = std::min(nearest, app::distanceToTriangle(p, t));
    }
    EXPECT_NEAR(nearest, corpus::distanceToSurface(tetrahedron, p), 1e-12) << "point " << i;
  }
}

}  // namespace
