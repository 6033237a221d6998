// Polygon shape matching: rigid motions and rest shapes stay, a shrunk triangle regains
// its rest size about its current centre, and degenerate polygons weigh their centre.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <vector>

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

using Vec = std::array<double, 3>;

Vec operator+(const Vec &a, const Vec &b) {
  return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Vec operator-(const Vec &a, const Vec &b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec operator*(const Vec &a, double s) {
  return {a[0] * s, a[1] * s, a[2] * s};
}
double dot(const Vec &a, const Vec &b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec cross(const Vec &a, const Vec &b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec unit(const Vec &v) {
  double length = std::sqrt(dot(v, v));
  return length < 1e-11 ? Vec{0, 0, 0} : v * (1 / length);
}

// The reverse of the polygon normal at the corner positions q (3 or 4 of them).
Vec backNormal(const std::vector<Vec> &q) {
  Vec n;
  if (q.size() == 3) {
    n = cross(q[1] - q[0], q[2] - q[0]);
  } else if (boolSpinTrigon(q[0].data(), q[1].data(), q[2].data(), q[3].data())) {
    n = cross(q[2] - q[1], q[3] - q[1]) + cross(q[0] - q[3], q[1] - q[3]);
  } else {
    n = cross(q[1] - q[0], q[2] - q[0]) + cross(q[3] - q[2], q[0] - q[2]);
  }
  return unit(n) * -1.0;
}

Vec centre(const std::vector<Vec> &q) {
  Vec sum = {0, 0, 0};
  for (const Vec &v : q) sum = sum + v;
  return sum * (1.0 / double(q.size()));
}

// A second, plain implementation of the kernel with the factor 1, written from its
// description rather than from the module: five rounds in which every polygon lays its rest
// shape onto its current centre and plane, turned by the mean angle of its corners (corner
// 0 counting with the angle 0), and every point moves to the weighted mean of its targets.
// Positions in point-list order.
std::vector<Vec> plainShapeMatch(KernelSkin &skin) {
  std::map<const PointData *, Vec> pos;
  skin.forEachPoint([&](PointData *p) { pos[p] = {p->pos[0], p->pos[1], p->pos[2]}; });
  for (int round = 0; round < 5; ++round) {
    std::map<const PointData *, Vec> sum;
    std::map<const PointData *, double> weight;
    for (const PolyData *poly = skin.mesh().polyList; poly; poly = poly->next) {
      const int n = poly->numCorners;
      std::vector<Vec> o, p;
      for (int i = 0; i < n; ++i) {
        const PointData *c = poly->corners[i];
        o.push_back({c->origPos[0], c->origPos[1], c->origPos[2]});
        p.push_back(pos[c]);
      }
      const Vec oC = centre(o), nO = backNormal(o), cC = centre(p), nC = backNormal(p);
      const Vec a1o = unit(cross(nO, o[0] - oC)), a2o = cross(a1o, nO);
      const Vec a1c = unit(cross(nC, p[0] - cC)), a2c = cross(a1c, nC);
      double angles = 0;
      for (int i = 1; i < n; ++i) {
        const Vec d = o[i] - oC, e = p[i] - cC;
        Vec r = unit({dot(a1o, d), dot(a2o, d), 0}), st = unit({dot(a1c, e), dot(a2c, e), 0});
        double w = std::max(-1.0, std::min(1.0, dot(r, st)));
        double angle = std::acos(w);
        angles += st[0] * r[1] - st[1] * r[0] < 0 ? -angle : angle;
      }
      const double phi = angles / n;
      for (int i = 0; i < n; ++i) {
        const Vec d = o[i] - oC;
        double x = dot(a1o, d), y = dot(a2o, d), z = dot(nO, d);
        double planar = std::sqrt(x * x + y * y);
        double g = 1 / ((planar < 1e-11 ? 0 : planar) + 2e-6);
        double x2 = x * std::cos(phi) + y * std::sin(phi),
               y2 = y * std::cos(phi) - x * std::sin(phi);
        Vec target = cC + a1c * x2 + a2c * y2 + nC * z;
        const PointData *c = poly->corners[i];
        sum[c] = sum[c] + (target - p[i]) * g;
        weight[c] += g;
      }
    }
    for (auto &entry : pos)
      if (weight[entry.first] != 0)
        entry.second = entry.second + sum[entry.first] * (1 / weight[entry.first]);
  }
  std::vector<Vec> out;
  skin.forEachPoint([&](PointData *p) { out.push_back(pos[p]); });
  return out;
}

// Shapes that the kernel turns and bends over several rounds: it must end where the plain
// implementation does.
TEST(ShapeMatch, SeveralRoundsEndWhereAPlainImplementationDoes) {
  std::vector<kerneltest::PlacedShape> shapes = kerneltest::unsettledShapes();
  // Corners turned by different angles: the mean angle decides how the rest shape lies.
  shapes.push_back({"triangle turned unevenly",
                    {"triangle", {{0, 0, 0}, {4, 0, 0}, {1, 3, 0}}, {{0, 1, 2}}},
                    [](const double *rest, double *pos) {
                      double angle = 0.3 * rest[0] + 0.5 * rest[1];
                      pos[0] = rest[0] * std::cos(angle) - rest[1] * std::sin(angle);
                      pos[1] = rest[0] * std::sin(angle) + rest[1] * std::cos(angle);
                      pos[2] = 0.2 * rest[1];
                    }});
  for (const kerneltest::PlacedShape &shape : shapes) {
    SCOPED_TRACE(shape.name);
    KernelSkin skin;
    shape.scanInto(skin);
    std::vector<Vec> want = plainShapeMatch(skin);
    relaxByPolygonShapes(skin.inst(), 1.0);
    std::vector<std::array<double, 3>> got = skin.positions();
    ASSERT_EQ(got.size(), want.size());
    // Once a polygon has its rest shape, the arc cosine of a dot product that rounds just
    // below 1 gives it a turn of about 1e-8 in either implementation, not 0.
    for (size_t i = 0; i < got.size(); ++i)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[i][c], want[i][c], 1e-7) << "point " << i;
  }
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
