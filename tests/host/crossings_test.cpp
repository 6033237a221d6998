// The octree search of crossing triangles against a test of every pair, on soups of
// triangles that cross each other often, share corners and polygons, and on fans whose
// spokes all end at one hub.
#include "host/app/crossings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "host/app/triangle_geometry.h"

namespace {

using app::SurfaceTriangle;
using app::Vec3;
using PairSet = std::set<std::pair<uint32_t, uint32_t>>;

// Triangles in the unit cube; every third corner is taken from an earlier triangle, so that
// many share corners, and two triangles in a row share a polygon.
std::vector<SurfaceTriangle> soup(std::mt19937 &random, int count, double size, uint32_t base) {
  std::uniform_real_distribution<double> at(0, 1), step(-size, size);
  std::vector<SurfaceTriangle> out;
  for (int i = 0; i < count; ++i) {
    SurfaceTriangle t;
    Vec3 start = {at(random), at(random), at(random)};
    for (size_t k = 0; k < 3; ++k) {
      t.corner[k] = {start[0] + step(random), start[1] + step(random), start[2] + step(random)};
      if (k == 2 && !out.empty() && random() % 3 == 0)
        t.corner[k] = out[random() % out.size()].corner[random() % 3];
    }
    t.polygon = base + uint32_t(i / 2);
    out.push_back(t);
  }
  return out;
}

// A fan round one hub, each spoke's end lifted or lowered so that neighbours cross, and a
// few flat triangles across it that its spokes and rim pass through.
std::vector<SurfaceTriangle> crumpledFan(std::mt19937 &random, int count) {
  std::uniform_real_distribution<double> lift(-0.3, 0.3);
  std::vector<Vec3> rim;
  for (int i = 0; i <= count; ++i) {
    double a = 6.283185307179586 * i / count * 1.7;  // more than a turn: the fan overlaps itself
    rim.push_back({std::cos(a), std::sin(a), lift(random)});
  }
  std::vector<SurfaceTriangle> out;
  for (int i = 0; i < count; ++i) out.push_back({{Vec3{0, 0, 0}, rim[i], rim[i + 1]}, uint32_t(i)});
  for (int i = 0; i < 6; ++i) {
    double r = 0.2 + 0.12 * i;
    out.push_back({{Vec3{-r, -1.1, 0.01 * i}, Vec3{r, -1.1, 0.01 * i}, Vec3{0, 1.2, 0.01 * i}},
                   uint32_t(count + i)});
  }
  return out;
}

PairSet searched(const std::vector<SurfaceTriangle> &a, const std::vector<SurfaceTriangle> *b) {
  PairSet found;
  app::forEachCrossing(a, b, [&](uint32_t i, uint32_t j) {
    found.insert(b ? std::make_pair(i, j) : std::make_pair(std::min(i, j), std::max(i, j)));
  });
  return found;
}

PairSet everyPair(const std::vector<SurfaceTriangle> &a, const std::vector<SurfaceTriangle> *b) {
  PairSet found;
  for (uint32_t i = 0; i < a.size(); ++i) {
    const std::vector<SurfaceTriangle> &other = b ? *b : a;
    for (uint32_t j = b ? 0 : i + 1; j < other.size(); ++j) {
      if (!b && a[i].polygon == a[j].polygon) continue;
      if (app::trianglesCross(a[i].corner, other[j].corner)) found.insert({i, j});
    }
  }
  return found;
}

TEST(Crossings, TheOctreeFindsThePairsOfATestOfEveryPair) {
  std::mt19937 random(27);
  struct Row {
    const char *name;
    std::vector<SurfaceTriangle> a, b;  // b empty: a with itself
  };
  std::vector<Row> rows;
  rows.push_back({"soup of small triangles", soup(random, 1500, 0.05, 0), {}});
  rows.push_back({"soup of large triangles", soup(random, 300, 0.4, 0), {}});
  rows.push_back({"crumpled fan round one hub", crumpledFan(random, 600), {}});
  rows.push_back({"soup against soup", soup(random, 600, 0.08, 0), soup(random, 600, 0.08, 0)});
  rows.push_back({"fan against soup", crumpledFan(random, 400), soup(random, 400, 0.3, 0)});
  for (const Row &row : rows) {
    const std::vector<SurfaceTriangle> *b = row.b.empty() ? nullptr : &row.b;
    PairSet expected = everyPair(row.a, b);
    EXPECT_GT(expected.size(), 20u) << row.name << ": too few crossings to show anything";
    EXPECT_TRUE(searched(row.a, b) == expected) << row.name << ": " << searched(row.a, b).size()
                                                << " pairs found, " << expected.size()
                                                << " by every pair";
  }
}

}  // namespace
