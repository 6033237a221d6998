// The summary's distance check: its grid against a plain loop over every body triangle, the
// same figures at any finite scale of the scene, and points or polygons without a finite
// position left out.
#include "host/app/report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "host/app/shapes.h"

namespace {

using Vec = std::array<double, 3>;

// Distance from p to triangle abc the plain way: the foot on the plane when it falls
// inside, else the nearest point of the three sides.
double plainDistance(const Vec &p, const Vec &a, const Vec &b, const Vec &c) {
  auto sub = [](const Vec &u, const Vec &v) { return Vec{u[0] - v[0], u[1] - v[1], u[2] - v[2]}; };
  auto dot = [](const Vec &u, const Vec &v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
  auto cross = [](const Vec &u, const Vec &v) {
    return Vec{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  };
  Vec n = cross(sub(b, a), sub(c, a));
  double height = dot(sub(p, a), n) / std::sqrt(dot(n, n));
  Vec unit = {n[0] / std::sqrt(dot(n, n)), n[1] / std::sqrt(dot(n, n)),
              n[2] / std::sqrt(dot(n, n))};
  Vec foot = {p[0] - height * unit[0], p[1] - height * unit[1], p[2] - height * unit[2]};
  bool inside = dot(cross(sub(b, a), sub(foot, a)), n) >= 0 &&
                dot(cross(sub(c, b), sub(foot, b)), n) >= 0 &&
                dot(cross(sub(a, c), sub(foot, c)), n) >= 0;
  if (inside) return std::fabs(height);
  double best = HUGE_VAL;
  for (const auto &[s, e] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}}) {
    Vec d = sub(e, s);
    double t = std::clamp(dot(sub(p, s), d) / dot(d, d), 0.0, 1.0);
    Vec q = sub(p, {s[0] + t * d[0], s[1] + t * d[1], s[2] + t * d[2]});
    best = std::min(best, std::sqrt(dot(q, q)));
  }
  return best;
}

// A body box split into quads and a seeded cloud of skin points around and inside it, all
// scaled by 2^exponent.
host::Scene boxAndCloud(int exponent) {
  host::Scene scene;
  host::Layer &skin = scene.addLayer(true, false);
  host::Layer &body = scene.addLayer(false, true);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> lattice(-48, 48);
  for (int i = 0; i < 400; ++i)
    skin.addPoint(std::ldexp(lattice(random) / 32.0, exponent),
                  std::ldexp(lattice(random) / 32.0, exponent),
                  std::ldexp(lattice(random) / 32.0, exponent));
  host::Shape box = host::makeBox({-1, -0.75, -0.5}, {1, 0.75, 0.5}, 3);
  for (const auto &p : box.points)
    body.addPoint(std::ldexp(p[0], exponent), std::ldexp(p[1], exponent),
                  std::ldexp(p[2], exponent));
  for (const auto &polygon : box.polygons) body.addPolygon(polygon);
  return scene;
}

TEST(BodyDistances, GridAgreesWithEveryTriangleAtAnyFiniteScale) {
  // The plain loop at scale 1: which points lie within the offset, and the nearest of them.
  const double offset = 0.3;
  host::Scene plain = boxAndCloud(0);
  size_t within = 0;
  double nearest = HUGE_VAL;
  for (const host::Point &point : plain.layers[0].points) {
    Vec p = {point.pos[0], point.pos[1], point.pos[2]};
    double best = HUGE_VAL;
    for (const host::Polygon &polygon : plain.layers[1].polygons)
      for (size_t i = 1; i + 1 < polygon.points.size(); ++i) {
        auto corner = [&](size_t k) {
          const double *q = plain.layers[1].points[size_t(polygon.points[k])].pos;
          return Vec{q[0], q[1], q[2]};
        };
        best = std::min(best, plainDistance(p, corner(0), corner(i), corner(i + 1)));
      }
    if (best <= offset * (1 + 1e-6)) {
      ++within;
      nearest = std::min(nearest, best);
    }
  }
  ASSERT_GT(within, 40u);
  ASSERT_LT(within, 300u);

  // Scaling by a power of two is exact, so every scale must give the same count and the
  // nearest distance scaled; 2^+-1020 puts the points near the ends of a double's range.
  for (int exponent : {0, 600, -600, 1020, -1020}) {
    app::BodyDistances d =
        app::measureBodyDistances(boxAndCloud(exponent), std::ldexp(offset, exponent));
    EXPECT_EQ(d.withinOffset, within) << "scale 2^" << exponent;
    EXPECT_NEAR(std::ldexp(d.nearest, -exponent), nearest, 1e-15) << "scale 2^" << exponent;
    EXPECT_EQ(d.withoutPosition, 0u);
  }
}

TEST(BodyDistances, PointsAndPolygonsWithoutAFinitePositionTakeNoPart) {
  const double kNaN = std::nan(""), kInf = HUGE_VAL;
  struct Row {
    const char *name;
    std::vector<Vec> skin;
    std::vector<Vec> body;  // triangles, three points each
    size_t within;
    double nearest;
    size_t withoutPosition;
  };
  const Row rows[] = {
      {"skin point at NaN among others",
       {{0.2, 0.2, 0.1}, {kNaN, 0.2, 0.1}, {0.2, 0.2, 5}},
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
       1,
       0.1,
       1},
      {"skin point at infinity",
       {{kInf, 0, 0}, {0, 0, -kInf}},
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
       0,
       -1,
       2},
      {"body corner at NaN: its triangle is left out",
       {{0.2, 0.2, 0.1}, {5.2, 0.2, 0.05}},
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, kNaN, 0}},
       1,
       0.1,
       0},
      {"body of two small triangles at +-1e308",
       {{1e308, 0.2, 0.2}, {-1e308, 0.2, 0.2}, {0, 0, 0}},
       {{1e308, 0, 0},
        {1e308, 1, 0},
        {1e308, 0, 1},
        {-1e308, 0, 0},
        {-1e308, 1, 0},
        {-1e308, 0, 1}},
       2,
       0,
       0},
      {"skin and body within 1e-300",
       {{2e-301, 2e-301, 1e-301}, {2e-301, 2e-301, 3e-301}},
       {{0, 0, 0}, {1e-300, 0, 0}, {0, 1e-300, 0}},
       1,
       1e-301,
       0},
  };
  for (const Row &row : rows) {
    host::Scene scene;
    host::Layer &skin = scene.addLayer(true, false);
    host::Layer &body = scene.addLayer(false, true);
    for (const Vec &p : row.skin) skin.addPoint(p[0], p[1], p[2]);
    for (const Vec &p : row.body) body.addPoint(p[0], p[1], p[2]);
    for (int i = 0; i + 2 < int(row.body.size()); i += 3) body.addPolygon({i, i + 1, i + 2});
    double offset = row.nearest > 0 ? row.nearest * 1.5 : 0.15;
    app::BodyDistances d = app::measureBodyDistances(scene, offset);
    EXPECT_EQ(d.withinOffset, row.within) << row.name;
    EXPECT_DOUBLE_EQ(d.nearest, row.nearest) << row.name;
    EXPECT_EQ(d.withoutPosition, row.withoutPosition) << row.name;
  }
}

}  // namespace
