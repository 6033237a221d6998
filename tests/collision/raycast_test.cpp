// Ray casts: box tests, the crossing sort, hits on a unit square, flat surfaces at any
// height, rays through shared sides and corners, the self cast, and a brute-force oracle
// on random meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <tuple>

#include "collision/hand_mesh.h"
#include "geometry/geometry.h"
#include "host/app/shapes.h"
#include "runtime/crt.h"

namespace {

using handmesh::CastWorld;
using handmesh::HandMesh;
using handmesh::unit;
using handmesh::Vec3;

TEST(RayCast, CuboidTestCountsFacesAheadWithClosedBounds) {
  const double box[6] = {0, 0, 0, 1, 1, 1};
  struct Row {
    const char *name;
    Vec3 o, d;
    int32_t hit;
  } rows[] = {
      {"origin inside", {0.5, 0.5, 0.5}, {1, 0, 0}, 1},
      {"box behind", {2, 0.5, 0.5}, {1, 0, 0}, 0},
      {"box ahead", {2, 0.5, 0.5}, {-1, 0, 0}, 1},
      {"on a face, moving out", {1, 0.5, 0.5}, {1, 0, 0}, 0},
      {"grazing the edge y = 1", {-1, 1, 0.5}, {1, 0, 0}, 1},
      {"passing outside in y", {0.5, 2, 0.5}, {1, 0, 0}, 0},
      {"on a face, moving in", {0.5, 0.5, 0}, {0, 0, 1}, 1},
      {"oblique through a corner region", {-1, -1, -1}, {0.6, 0.8, 0}, 0},
      {"oblique into the box", {-0.5, -0.5, 0.5}, {0.6, 0.8, 0}, 1},
      {"zero direction", {0.5, 0.5, 0.5}, {0, 0, 0}, 0},
  };
  for (const Row &r : rows) {
    const double o[3] = {r.o.x, r.o.y, r.o.z}, d[3] = {r.d.x, r.d.y, r.d.z};
    EXPECT_EQ(calcIntersectionOfRayAndCuboid(box, o, d), r.hit) << r.name;
  }
}

// The float bounds of the fast walk: the nearest float on the asked side, for values that
// are floats, lie between two floats of either sign, are subnormal as floats or lie beyond
// the float range.
TEST(RayCast, FloatBoundsAreTheNearestFloatsOnTheirSide) {
  const double values[] = {0.0, 1.0, -1.0, 0.1, -0.1, 1e6 + 0.3, -(1e6 + 0.3), 3e-39, -3e-39,
                           1e-46, -1e-46, 3.4e38, -3.4e38, 3.5e38, -3.5e38, 1e300, -1e300};
  for (double x : values) {
    float above = floatAtOrAbove(x), below = floatAtOrBelow(x);
    EXPECT_GE((double)above, x) << x;
    EXPECT_LE((double)below, x) << x;
    EXPECT_LT((double)std::nextafter(above, -INFINITY), x) << x << ": a nearer float above";
    EXPECT_GT((double)std::nextafter(below, INFINITY), x) << x << ": a nearer float below";
    EXPECT_EQ(above == below, (double)(float)x == x) << x;
  }
  EXPECT_TRUE(std::isnan(floatAtOrAbove(NAN)) && std::isnan(floatAtOrBelow(NAN)));
}

TEST(RayCast, CrossingSortOrdersByAAndCarriesW) {
  XCross list[4] = {{3, 30}, {1, 10}, {2, 20}, {0, 0}};
  sortXCrossList(list, 0, 3);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(list[i].a, i) << i;
    EXPECT_EQ(list[i].w, 10 * i) << i;
  }
  // Every order of eight values with repeats, inside a larger array left untouched.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; round++) {
    XCross many[10];
    for (XCross &x : many) {
      x.a = (double)(rng() % 5) - 2;
      x.w = x.a * 3 + 1;
    }
    XCross outside0 = many[0], outside9 = many[9];
    sortXCrossList(many, 1, 8);
    for (int i = 2; i <= 8; i++) EXPECT_LE(many[i - 1].a, many[i].a) << "round " << round;
    for (int i = 1; i <= 8; i++) EXPECT_EQ(many[i].w, many[i].a * 3 + 1) << "round " << round;
    EXPECT_EQ(many[0].a, outside0.a);
    EXPECT_EQ(many[9].a, outside9.a);
  }
}

struct HitExpect {
  bool hit;
  double dist;
  int32_t sameDir;
};

void expectHits(const InstData &inst, PolyData *poly, HitExpect front, HitExpect back,
                const std::string &name) {
  EXPECT_EQ(inst.frontHitPoly, front.hit ? poly : nullptr) << name;
  EXPECT_DOUBLE_EQ(inst.frontHitDist, front.hit ? front.dist : 1e200) << name;
  EXPECT_EQ(inst.frontHitSameDir, front.hit ? front.sameDir : 0) << name;
  EXPECT_EQ(inst.backHitPoly, back.hit ? poly : nullptr) << name;
  EXPECT_DOUBLE_EQ(inst.backHitDist, back.hit ? back.dist : -1e200) << name;
  EXPECT_EQ(inst.backHitSameDir, back.hit ? back.sameDir : 0) << name;
}

TEST(RayCast, UnitSquareAmongDistantPolygons) {
  CastWorld world;
  PolyData *square = world.body.addPolyAt({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  world.body.addPolyAt({{5, 5, 3}, {6, 5, 3}, {5, 6, 3}});
  world.body.addPolyAt({{-4, 3, -2}, {-3, 3, -2}, {-4, 4, -1}});
  world.body.build();
  const HitExpect none = {false, 0, 0};
  struct Row {
    const char *name;
    Vec3 p, d;
    HitExpect front, back;
  } rows[] = {
      {"down onto the front side", {0.5, 0.5, 1}, {0, 0, -1}, {true, 1, 0}, none},
      {"away from it: a back hit on its back side", {0.5, 0.5, 1}, {0, 0, 1}, none, {true, -1, 1}},
      {"up from below onto the back side", {0.5, 0.5, -2}, {0, 0, 1}, {true, 2, 1}, none},
      {"missing it sideways", {2, 0.5, 1}, {0, 0, -1}, none, none},
      {"oblique", {0.2, 0.3, 1}, {0.6, 0, -0.8}, {true, 1.25, 0}, none},
  };
  for (const Row &r : rows) {
    world.castAt(r.p, r.d);
    expectHits(*world.inst, square, r.front, r.back, r.name);
    EXPECT_TRUE(world.body.allVisitedClear()) << r.name;
  }
}

TEST(RayCast, EmptyBodyReportsNoHits) {
  CastWorld world;
  world.inst->frontHitDist = 3;
  world.inst->backHitSameDir = 1;
  world.body.build();
  world.castAt({0, 0, 1}, {0, 0, -1});
  expectHits(*world.inst, nullptr, {false, 0, 0}, {false, 0, 0}, "no polygons");
}

// A flat 4 x 4 sheet of quads over (0, 0)-(4, 4), at height z, facing up.
void addSheet(HandMesh &m, double z) {
  m.addMesh(corpus::translated(corpus::flatGrid(4), {0, 0, z}));
}

// The top of a flat body is the top plane of its bounds and the bottom face of its cells;
// casts down onto it, from above or from a point that passed through, still see it.
TEST(RayCast, FlatSurfaceIsFoundAtAnyHeight) {
  const double heights[] = {0, 0.1, -3.7, 1234.5, 1e-9};
  const Vec3 oblique = unit({0.3, -0.2, -1});
  enum Side { kBack = -1, kEither = 0, kFront = 1 };
  struct Row {
    const char *name;
    Vec3 offset;  // origin relative to (1.3, 2.6, height)
    Vec3 d;
    Side side;    // from the sheet itself the sign of a zero distance is rounding's choice
    double dist;  // along the ray to the sheet
  } rows[] = {
      {"straight down from above", {0, 0, 0.9}, {0, 0, -1}, kFront, 0.9},
      {"straight down after passing through", {0, 0, -0.05}, {0, 0, -1}, kBack, -0.05},
      {"straight down from the sheet itself", {0, 0, 0}, {0, 0, -1}, kFront, 0},
      {"straight up from below", {0, 0, -0.5}, {0, 0, 1}, kFront, 0.5},
      {"straight up after passing through", {0, 0, 0.25}, {0, 0, 1}, kBack, -0.25},
      {"oblique from above",
       {-0.3 * 0.7 / oblique.z, 0.2 * 0.7 / oblique.z, 0.7},
       oblique,
       kFront,
       0.7 / -oblique.z},
      {"oblique from the sheet itself", {0, 0, 0}, oblique, kEither, 0},
  };
  for (double height : heights) {
    CastWorld world;
    addSheet(world.body, height);
    world.body.build();
    for (const Row &r : rows) {
      std::string name = std::string(r.name) + " at height " + std::to_string(height);
      world.castAt({1.3 + r.offset.x, 2.6 + r.offset.y, height + r.offset.z}, r.d);
      const InstData &inst = *world.inst;
      bool front = r.side == kFront || (r.side == kEither && inst.frontHitPoly);
      PolyData *hit = front ? inst.frontHitPoly : inst.backHitPoly;
      ASSERT_NE(hit, nullptr) << name;
      EXPECT_NEAR(front ? inst.frontHitDist : inst.backHitDist, r.dist,
                  1e-12 * (1 + std::fabs(height)))
          << name;
      EXPECT_TRUE(hit->bboxMin[0] <= 1.3 && 1.3 <= hit->bboxMax[0]) << name;
      EXPECT_EQ(front ? inst.backHitPoly : inst.frontHitPoly, nullptr) << name;
    }
  }
}

// A flat 4 x 4 sheet over (0, 0)-(4, 4) at z = 0: quads, or each quad cut into two
// triangles along alternating diagonals.
void addTiling(HandMesh &m, bool triangles) {
  m.addMesh(triangles ? corpus::flatTriangleGrid(4) : corpus::flatGrid(4));
}

// Each polygon of a tiling alone in a grid of its own (same corner records), so one cast
// per polygon tells whether the polygon test takes the ray.
struct SinglePolygonGrids {
  std::vector<PolyData> copies;
  std::vector<MeshData> meshes;
  explicit SinglePolygonGrids(const HandMesh &tiling) {
    copies.assign(tiling.polys.begin(), tiling.polys.end());
    meshes.resize(copies.size());
    for (size_t i = 0; i < copies.size(); i++) {
      copies[i].next = nullptr;
      memset(&meshes[i], 0, sizeof meshes[i]);
      meshes[i].polyList = &copies[i];
      meshes[i].numPolys = 1;
      makePolyMat3D(&meshes[i]);
    }
  }
  ~SinglePolygonGrids() {
    for (MeshData &m : meshes) destroyMat3D(&m.polyMat);
  }
  std::unique_ptr<InstData> inst{new InstData()};
  int countHits(const double p[3], const double d[3]) {
    int hits = 0;
    for (MeshData &m : meshes) {
      inst->bgMesh = m;  // a view; the grid stays owned by m
      getCollisionPoly(inst.get(), p, d);
      hits += inst->frontHitPoly != nullptr || inst->backHitPoly != nullptr;
    }
    memset(&inst->bgMesh, 0, sizeof inst->bgMesh);
    return hits;
  }
};

TEST(RayCast, RayThroughSharedSidesAndCornersHitsExactlyOnePolygon) {
  const Vec3 directions[] = {{0, 0, -1},        {0, 0, 1},        unit({1, 2, -5}),
                             unit({-2, 1, -4}), unit({3, -1, 7}), unit({1, 1, -1}),
                             unit({-1, 0, 2})};
  for (bool triangles : {false, true}) {
    HandMesh tiling;
    addTiling(tiling, triangles);
    SinglePolygonGrids singles(tiling);
    CastWorld world;
    addTiling(world.body, triangles);
    world.body.build();
    // Centres, side midpoints and corners: every multiple of 0.5 inside the sheet.
    for (int i = 1; i < 8; i++)
      for (int j = 1; j < 8; j++)
        for (const Vec3 &d : directions) {
          double target[3] = {i * 0.5, j * 0.5, 0};
          double p[3] = {target[0] - 2 * d.x, target[1] - 2 * d.y, target[2] - 2 * d.z};
          double dd[3] = {d.x, d.y, d.z};
          char name[160];
          snprintf(name, sizeof name, "%s through (%g, %g) along (%g, %g, %g)",
                   triangles ? "triangles" : "quads", target[0], target[1], d.x, d.y, d.z);
          EXPECT_EQ(singles.countHits(p, dd), 1) << name;
          world.castAt({p[0], p[1], p[2]}, d);
          EXPECT_NE(world.inst->frontHitPoly, nullptr) << name;
          EXPECT_NEAR(world.inst->frontHitDist, 2, 1e-12) << name;
          EXPECT_TRUE(world.body.allVisitedClear()) << name;
        }
  }
}

// A big quad over many cells above a layer of small triangles, against the same quad in a
// grid where it fills one cell: the same hits, bit for bit.
TEST(RayCast, PolygonInManyCellsActsAsInOneCell) {
  auto addQuad = [](HandMesh &m) {
    return m.addPolyAt({{0, 0, 0.5}, {4, 0, 0.3}, {4, 4, 0.5}, {0, 4, 0.7}});
  };
  CastWorld many, one;
  PolyData *quadMany = addQuad(many.body);
  for (int i = 0; i < 8; i++)
    for (int j = 0; j < 8; j++)
      many.body.addPolyAt(
          {{i * 0.5, j * 0.5, -1}, {i * 0.5 + 0.1, j * 0.5, -1}, {i * 0.5, j * 0.5 + 0.1, -0.9}});
  many.body.build();
  ASSERT_GT(handmesh::countCellsHolding(many.body.grid(), quadMany), 8);
  PolyData *quadOne = addQuad(one.body);
  one.body.addPolyAt({{100, 100, 100}, {101, 100, 100}, {100, 101, 100}});
  one.body.build();
  ASSERT_EQ(handmesh::countCellsHolding(one.body.grid(), quadOne), 1);
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> coord(0.5, 3.5), tilt(-0.1, 0.1);
  for (int round = 0; round < 50; round++) {
    Vec3 p = {coord(rng), coord(rng), 3};
    Vec3 d = unit({tilt(rng), tilt(rng), -1});
    many.castAt(p, d);
    one.castAt(p, d);
    EXPECT_EQ(one.inst->frontHitPoly, quadOne) << "round " << round;
    EXPECT_EQ(many.inst->frontHitPoly, quadMany) << "round " << round;
    EXPECT_EQ(many.inst->frontHitDist, one.inst->frontHitDist) << "round " << round;
    EXPECT_EQ(many.inst->frontHitSameDir, one.inst->frontHitSameDir) << "round " << round;
    EXPECT_EQ(many.inst->backHitPoly, nullptr) << "round " << round;
    EXPECT_TRUE(many.body.allVisitedClear()) << "round " << round;
  }
}

// A closed box of 2 x 2 quads per face over (0, 0, 0)-(2, 2, 2), facing out.
struct ClosedBox {
  PointData *grid[6][3][3];  // per face, the 3 x 3 points
  PolyData *faces[6][4];
};

ClosedBox addClosedBox(HandMesh &m) {
  ClosedBox box;
  std::map<std::tuple<int, int, int>, PointData *> points;
  auto point = [&](int x, int y, int z) {
    auto key = std::make_tuple(x, y, z);
    if (!points.count(key)) points[key] = m.addPoint({(double)x, (double)y, (double)z});
    return points[key];
  };
  // Each face as origin + u * s + v * t, with u x v pointing out.
  struct Face {
    int o[3], u[3], v[3];
  } faces[6] = {
      {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {{0, 0, 2}, {1, 0, 0}, {0, 1, 0}},
      {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 2, 0}, {0, 0, 1}, {1, 0, 0}},
      {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{2, 0, 0}, {0, 1, 0}, {0, 0, 1}},
  };
  for (int f = 0; f < 6; f++) {
    const Face &F = faces[f];
    for (int s = 0; s < 3; s++)
      for (int t = 0; t < 3; t++)
        box.grid[f][s][t] =
            point(F.o[0] + F.u[0] * s + F.v[0] * t, F.o[1] + F.u[1] * s + F.v[1] * t,
                  F.o[2] + F.u[2] * s + F.v[2] * t);
    for (int s = 0; s < 2; s++)
      for (int t = 0; t < 2; t++)
        box.faces[f][s * 2 + t] = m.addPoly({box.grid[f][s][t], box.grid[f][s + 1][t],
                                             box.grid[f][s + 1][t + 1], box.grid[f][s][t + 1]});
  }
  return box;
}

TEST(SelfCast, SkipsThePointsOwnPolygonsAndKeepsTheBackHit) {
  CastWorld world;
  ClosedBox box = addClosedBox(world.skin);
  world.skin.build();
  PolyData sentinel{};
  struct Row {
    const char *name;
    int face, s, t;  // the point
    Vec3 d;
    int hitFace;  // -1: no hit
    double dist;
  } rows[] = {
      {"bottom centre inward", 0, 1, 1, {0, 0, 1}, 1, 2},
      {"bottom centre outward: its own quads lie at distance 0", 0, 1, 1, {0, 0, -1}, -1, 0},
      {"side face centre inward", 2, 1, 1, {0, 1, 0}, 3, 2},
      {"corner inward along the diagonal", 0, 0, 0, unit({1, 1, 1}), -2, std::sqrt(12.0)},
      {"corner along one of its own faces", 0, 0, 0, {1, 0, 0}, -1, 0},
  };
  for (const Row &r : rows) {
    PointData *point = box.grid[r.face][r.s][r.t];
    InstData &inst = *world.inst;
    inst.backHitPoly = &sentinel;
    inst.backHitDist = -7;
    inst.backHitSameDir = 5;
    const double d[3] = {r.d.x, r.d.y, r.d.z};
    getSelfCollisionPoly(&inst, point, d);
    EXPECT_EQ(inst.backHitPoly, &sentinel) << r.name;
    EXPECT_EQ(inst.backHitDist, -7) << r.name;
    EXPECT_EQ(inst.backHitSameDir, 5) << r.name;
    EXPECT_TRUE(world.skin.allVisitedClear()) << r.name;
    if (r.hitFace == -1) {
      EXPECT_EQ(inst.frontHitPoly, nullptr) << r.name;
      EXPECT_EQ(inst.frontHitDist, 1e200) << r.name;
      EXPECT_EQ(inst.frontHitSameDir, 0) << r.name;
      continue;
    }
    ASSERT_NE(inst.frontHitPoly, nullptr) << r.name;
    for (int i = 0; i < point->numPolys; i++)
      EXPECT_NE(inst.frontHitPoly, point->polys[i]) << r.name;
    if (r.hitFace >= 0) {
      bool onFace = false;
      for (PolyData *q : box.faces[r.hitFace]) onFace = onFace || q == inst.frontHitPoly;
      EXPECT_TRUE(onFace) << r.name;
    }
    EXPECT_NEAR(inst.frontHitDist, r.dist, 1e-12) << r.name;
    EXPECT_EQ(inst.frontHitSameDir, 1) << r.name << ": inside, the ray meets back sides";
  }
}

TEST(SelfCast, PolygonListedTwiceForThePointIsSkippedOnce) {
  CastWorld world;
  ClosedBox box = addClosedBox(world.skin);
  world.skin.build();
  PointData *point = box.grid[0][1][1];
  ASSERT_EQ(point->numPolys, 4);
  point->polysInline[4] = point->polysInline[0];
  point->polysInline[5] = point->polysInline[2];
  point->polysInline[6] = point->polysInline[0];
  point->numPolys = 7;
  const double d[3] = {0, 0, 1};
  getSelfCollisionPoly(world.inst.get(), point, d);
  EXPECT_NE(world.inst->frontHitPoly, nullptr);
  EXPECT_NEAR(world.inst->frontHitDist, 2, 1e-12);
  EXPECT_TRUE(world.skin.allVisitedClear());
}

TEST(SelfCast, NoSkinGridMeansNoHit) {
  CastWorld world;
  PointData *point = world.skin.addPoint({0, 0, 0});
  world.inst->frontHitDist = 4;
  world.inst->backHitDist = -4;
  const double d[3] = {0, 0, 1};
  getSelfCollisionPoly(world.inst.get(), point, d);
  EXPECT_EQ(world.inst->frontHitPoly, nullptr);
  EXPECT_EQ(world.inst->frontHitDist, 1e200);
  EXPECT_EQ(world.inst->backHitDist, -4);
}

// The oracle: every polygon tested by a plain loop, with its own point-in-polygon rule and
// the polygon's plane for the distance. Random lattice meshes and rays; rays that come
// near an outline or a tie are skipped, so any correct test must agree.
struct OracleHit {
  PolyData *poly = nullptr;
  double dist = 0;
};

struct OracleResult {
  std::vector<OracleHit> hits;
  bool nearTie = false;
};

OracleResult castByHand(HandMesh &m, const double p[3], const double d[3]) {
  const double margin = 1e-6;
  double u[3], v[3];
  getLocalAxis(d, u, v);
  OracleResult result;
  for (PolyData &poly : m.polys) {
    int n = poly.numCorners;
    double a[4], b[4];
    for (int i = 0; i < n; i++) {
      double r[3] = {poly.corners[i]->pos[0] - p[0], poly.corners[i]->pos[1] - p[1],
                     poly.corners[i]->pos[2] - p[2]};
      a[i] = dot3(u, r);
      b[i] = dot3(v, r);
    }
    int crossings = 0;
    for (int i = 0; i < n; i++) {
      int j = (i + 1) % n;
      // Distance from the line (origin of the a-b plane) to this side.
      double ea = a[j] - a[i], eb = b[j] - b[i];
      double len2 = ea * ea + eb * eb;
      double t = len2 > 0 ? std::fmax(0, std::fmin(1, -(a[i] * ea + b[i] * eb) / len2)) : 0;
      if (std::hypot(a[i] + t * ea, b[i] + t * eb) < margin) result.nearTie = true;
      if ((b[i] > 0) != (b[j] > 0) && a[i] + (a[j] - a[i]) * (0 - b[i]) / (b[j] - b[i]) < 0)
        crossings++;
    }
    if (crossings % 2 == 0) continue;
    // Along the ray to the plane of the first three corners.
    double n0[3], e1[3], e2[3];
    sub3(poly.corners[1]->pos, poly.corners[0]->pos, e1);
    sub3(poly.corners[2]->pos, poly.corners[0]->pos, e2);
    cross3(e1, e2, n0);
    double denom = dot3(n0, d);
    if (std::fabs(denom) < 1e-9 * std::sqrt(dot3(n0, n0))) {
      result.nearTie = true;
      continue;
    }
    double r[3];
    sub3(poly.corners[0]->pos, p, r);
    result.hits.push_back({&poly, dot3(n0, r) / denom});
  }
  return result;
}

// A random lattice mesh: triangles and flat parallelograms on a 0.5 lattice in a cube of
// 10, and a few big ones that span most of it.
void addRandomMesh(HandMesh &m, std::mt19937 &rng, int count) {
  std::uniform_int_distribution<int> lattice(0, 20), step(-4, 4), bigStep(-14, 14);
  auto at = [](int x, int y, int z) { return Vec3{x * 0.5, y * 0.5, z * 0.5}; };
  for (int i = 0; i < count; i++) {
    bool big = i % 25 == 0;
    int o[3] = {lattice(rng), lattice(rng), lattice(rng)}, e1[3], e2[3];
    do {
      for (int k = 0; k < 3; k++) {
        e1[k] = big ? bigStep(rng) : step(rng);
        e2[k] = big ? bigStep(rng) : step(rng);
      }
    } while (e1[1] * e2[2] - e1[2] * e2[1] == 0 && e1[2] * e2[0] - e1[0] * e2[2] == 0 &&
             e1[0] * e2[1] - e1[1] * e2[0] == 0);
    Vec3 c0 = at(o[0], o[1], o[2]);
    Vec3 c1 = at(o[0] + e1[0], o[1] + e1[1], o[2] + e1[2]);
    Vec3 c3 = at(o[0] + e2[0], o[1] + e2[1], o[2] + e2[2]);
    if (rng() % 2)
      m.addPolyAt({c0, c1, c3});
    else
      m.addPolyAt({c0, c1, {c1.x + c3.x - c0.x, c1.y + c3.y - c0.y, c1.z + c3.z - c0.z}, c3});
  }
}

// Both walks: the plain walk is the yardstick of the fast one, so it must answer right too.
TEST(RayCast, GridAgreesWithABruteForceLoop) {
  for (CastWalk walk : {kCastWalkPlain, kCastWalkFast}) {
    handmesh::CastWalkScope scope(walk);
    const char *walkName = walk == kCastWalkPlain ? "plain walk" : "fast walk";
    int compared = 0, backCompared = 0;
    for (int seed = 1; seed <= 6; seed++) {
      std::mt19937 rng(seed);
      CastWorld world;
      addRandomMesh(world.body, rng, 40 + seed * 60);
      world.body.build();
      ASSERT_NE(world.body.grid().cells, nullptr);
      std::uniform_int_distribution<int> lattice(-4, 24), dirStep(-3, 3);
      for (int ray = 0; ray < 300; ray++) {
        int di[3];
        do {
          for (int &c : di) c = dirStep(rng);
        } while (di[0] == 0 && di[1] == 0 && di[2] == 0);
        Vec3 dv = unit({(double)di[0], (double)di[1], (double)di[2]});
        const double d[3] = {dv.x, dv.y, dv.z};
        const double p[3] = {lattice(rng) * 0.5 + 0.13, lattice(rng) * 0.5 + 0.29,
                             lattice(rng) * 0.5 + 0.07};
        OracleResult oracle = castByHand(world.body, p, d);
        if (oracle.nearTie) continue;
        // The walk starts on the root box's entry face, so it reaches the back hits too.
        OracleHit front, back;
        front.dist = 1e200;
        back.dist = -1e200;
        bool tie = false;
        for (const OracleHit &h : oracle.hits) {
          if (std::fabs(h.dist) < 1e-6) tie = true;
          for (const OracleHit &other : oracle.hits)
            if (&other != &h && std::fabs(other.dist - h.dist) < 1e-6) tie = true;
          if (h.dist >= 0 && h.dist < front.dist) front = h;
          if (h.dist < 0 && h.dist > back.dist) back = h;
        }
        if (tie) continue;
        int64_t allocationsBefore = moduleAllocStats()->attempts;
        world.castAt({p[0], p[1], p[2]}, dv);
        const InstData &inst = *world.inst;
        std::string name = std::string(walkName) + ", seed " + std::to_string(seed) + " ray " +
                           std::to_string(ray);
        EXPECT_EQ(moduleAllocStats()->attempts, allocationsBefore) << name << ": the cast allocated";
        EXPECT_EQ(inst.frontHitPoly, front.poly) << name;
        if (front.poly) {
          EXPECT_NEAR(inst.frontHitDist, front.dist, 1e-9) << name;
          EXPECT_EQ(inst.frontHitSameDir, dot3(front.poly->normal, d) > 0 ? 1 : 0) << name;
        }
        EXPECT_EQ(inst.backHitPoly, back.poly) << name;
        if (back.poly) {
          EXPECT_NEAR(inst.backHitDist, back.dist, 1e-9) << name;
          EXPECT_EQ(inst.backHitSameDir, dot3(back.poly->normal, d) > 0 ? 1 : 0) << name;
        }
        if (back.poly && inst.backHitPoly == back.poly) backCompared++;
        EXPECT_TRUE(world.body.allVisitedClear()) << name;
        compared++;
      }
    }
    EXPECT_GT(compared, 1000) << walkName << ": too many rays skipped for the check to mean much";
    EXPECT_GT(backCompared, 100) << walkName;
  }
}

}  // namespace

namespace {

// A box body of 2 x 2 quads a face, wound outward, added to a hand mesh.
void addBox(HandMesh &mesh, Vec3 lo, Vec3 hi) {
  mesh.addMesh(corpus::fromShape("box", host::makeBox({lo.x, lo.y, lo.z}, {hi.x, hi.y, hi.z}, 2)));
}

// Rays that enter a box through one convex edge and leave through the opposite one run
// along the boxes of the grid's own edges: rounding must not let every box test miss.
TEST(RayCast, RayAlongTheBoxDiagonalThroughItsEdgesHitsTheBox) {
  struct Row {
    const char *name;
    Vec3 lo, hi, p, d;
  } rows[] = {
      {"square section, diagonal in y-z",
       {-0.5, -0.3, -0.3},
       {0.5, 0.3, 0.3},
       {0.3264337794379808, 0.32553985847241262, 0.32553985847241268},
       {-0.52358811880582978, -0.60243484371563882, -0.60243484371563882}},
      {"cube, diagonal in x-y", {-1, -1, -1}, {1, 1, 1}, {1.5, 1.5, 0.2}, unit({-1, -1, 0.1})},
      {"flat box, diagonal in x-z", {0, -2, 0}, {1, 2, 1}, {1.25, 0.4, 1.25}, unit({-1, 0.2, -1})},
  };
  for (const Row &r : rows) {
    CastWorld world;
    addBox(world.body, r.lo, r.hi);
    world.body.build();
    world.castAt(r.p, r.d);
    EXPECT_NE(world.inst->frontHitPoly, nullptr) << r.name;
    EXPECT_TRUE(world.body.allVisitedClear()) << r.name;
  }
}

}  // namespace
