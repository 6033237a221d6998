// Polygon shape matching: rigid motions and rest shapes stay, a shrunk triangle regains
// its rest size about its current centre, and degenerate polygons weigh their centre.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/geometry.h"
#include "kernel_fixture.h"
#include "runtime/crt.h"

namespace {

using kerneltest::KernelSkin;

// Rotation about a unit axis through the origin, then a shift.
struct RigidMotion {
  double axis[3];
  double angle;
  double shift[3];
  void apply(const double *in, double *out) const {
    double c = std::cos(angle), s = std::sin(angle), d = dot3(axis, in);
    double cr[3];
    cross3(axis, in, cr);
    for (int k = 0; k < 3; ++k) out[k] = in[k] * c + cr[k] * s + axis[k] * d * (1 - c) + shift[k];
  }
};

TEST(ShapeMatch, RigidMotionsDoNotMoveTheSkin) {
  const double third = 1 / std::sqrt(3.0);
  struct Row {
    const char *name;
    RigidMotion motion;
  } rows[] = {
      {"at rest", {{0, 0, 1}, 0, {0, 0, 0}}},
      {"shifted", {{0, 0, 1}, 0, {3, -2, 5}}},
      {"turned and shifted", {{third, third, third}, 1.1, {-1, 4, 0.5}}},
      {"turned half round", {{0, 1, 0}, 3.0, {0, 0, 0}}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    KernelSkin skin;
    kerneltest::addFlatGrid(*skin.scene.skin, 3);
    kerneltest::addTetrahedron(*skin.scene.skin);
    skin.scan();
    skin.place([&](const double *rest, double *pos) { r.motion.apply(rest, pos); });
    auto before = skin.positions();
    relaxByPolygonShapes(skin.inst(), 1.0);
    // The arc cosine of a dot product that rounds just below 1 is about 1e-8, not 0.
    EXPECT_LT(skin.largestMoveFrom(before), 1e-7);
  }
}

TEST(ShapeMatch, TriangleTurnedInItsPlaneStays) {
  KernelSkin skin;
  meshtest::addPoints(*skin.scene.skin, {{0, 0, 0}, {3, 0, 0}, {0, 2, 0}});
  skin.scene.skin->addPolygon({0, 1, 2});
  skin.scan();
  RigidMotion turn{{0, 0, 1}, 0.7, {0, 0, 0}};
  skin.place([&](const double *rest, double *pos) { turn.apply(rest, pos); });
  auto before = skin.positions();
  relaxByPolygonShapes(skin.inst(), 1.0);
  EXPECT_LT(skin.largestMoveFrom(before), 1e-7);
}

TEST(ShapeMatch, ShrunkTriangleRegainsItsRestSizeAboutItsCentre) {
  KernelSkin skin;
  meshtest::addPoints(*skin.scene.skin, {{0, 0, 0}, {4, 0, 0}, {1, 3, 0}});
  skin.scene.skin->addPolygon({0, 1, 2});
  skin.scan();
  const double restCentre[3] = {5.0 / 3, 1, 0};
  const double shift[3] = {2, -1, 0.5};
  skin.place([&](const double *rest, double *pos) {
    for (int k = 0; k < 3; ++k) pos[k] = restCentre[k] + 0.5 * (rest[k] - restCentre[k]) + shift[k];
  });
  relaxByPolygonShapes(skin.inst(), 1.0);
  skin.forEachPoint([&](PointData *p) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p->pos[k], p->origPos[k] + shift[k], 1e-7);
  });
}

TEST(ShapeMatch, SquashedQuadTargetsACongruentShape) {
  // One square squashed flat along y: its corners move back toward a square of the rest
  // size around the current centre, in the current plane.
  KernelSkin skin;
  meshtest::addPoints(*skin.scene.skin, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
  skin.scene.skin->addPolygon({0, 1, 2, 3});
  skin.scan();
  skin.place([](const double *rest, double *pos) {
    pos[0] = rest[0];
    pos[1] = rest[1] * 0.25;
    pos[2] = 0;
  });
  relaxByPolygonShapes(skin.inst(), 1.0);
  std::vector<PointData *> corners;
  skin.forEachPoint([&](PointData *p) { corners.push_back(p); });
  for (PointData *a : corners)
    for (PointData *b : corners)
      EXPECT_NEAR(dist3D(a->pos, b->pos), dist3D(a->origPos, b->origPos), 1e-7);
}

TEST(ShapeMatch, DegenerateRestPolygonPullsEveryCornerToItsCentreWithTheFloorWeight) {
  KernelSkin skin;
  meshtest::addPoints(*skin.scene.skin, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});  // on one line
  skin.scene.skin->addPolygon({0, 1, 2});
  skin.scan();
  skin.place([](const double *rest, double *pos) {
    pos[0] = rest[0];
    pos[1] = rest[0] * rest[0];
    pos[2] = 0;
  });
  relaxByPolygonShapes(skin.inst(), 1.0);
  const double centre[3] = {1, 5.0 / 3, 0};
  skin.forEachPoint([&](PointData *p) {
    EXPECT_EQ(p->targetWeight, 1.0 / 2e-6);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p->pos[k], centre[k], 1e-12);
  });
}

// The rest frames are computed once for all iterations into a table; when that table cannot
// be allocated each iteration computes them again, and the skin must end in the same bits.
TEST(ShapeMatch, WithoutItsRestTableTheKernelGivesTheSameBits) {
  auto run = [](bool failTable) {
    KernelSkin skin;
    kerneltest::addFlatGrid(*skin.scene.skin, 4);
    kerneltest::addTetrahedron(*skin.scene.skin);
    skin.scan();
    skin.place([](const double *rest, double *pos) {
      pos[0] = rest[0] * 0.8 + rest[1] * 0.1;
      pos[1] = rest[1] * 0.9 - rest[2] * 0.2;
      pos[2] = rest[2] + 0.05 * rest[0] * rest[1];
    });
    ModuleAllocStats *stats = moduleAllocStats();
    if (failTable) stats->failAt = stats->attempts + 1;
    int64_t before = stats->attempts;
    relaxByPolygonShapes(skin.inst(), 1.0);
    stats->failAt = 0;
    EXPECT_EQ(stats->attempts - before, 1) << "one allocation: the table";
    return skin.positions();
  };
  auto withTable = run(false);
  auto recomputed = run(true);
  ASSERT_EQ(withTable.size(), recomputed.size());
  for (size_t i = 0; i < withTable.size(); i++)
    for (int k = 0; k < 3; k++) EXPECT_EQ(withTable[i][k], recomputed[i][k]) << "point " << i;
}

}  // namespace
