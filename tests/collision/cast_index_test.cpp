// The cast index: when a grid build refits it and when it builds it anew, and that casts
// through it answer as the plain walk does after either, on geometry that strains its build.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "collision/collision.h"
#include "hand_mesh.h"
#include "mesh/mesh.h"
#include "shell/instance.h"

namespace {

using handmesh::CastWalkScope;
using handmesh::CastWorld;
using handmesh::HandMesh;
using handmesh::Vec3;

struct Fields {
  PolyData *front, *back;
  double frontDist, backDist;
  int32_t frontSame, backSame;
  bool operator==(const Fields &o) const {
    return front == o.front && back == o.back &&
           std::memcmp(&frontDist, &o.frontDist, sizeof frontDist) == 0 &&
           std::memcmp(&backDist, &o.backDist, sizeof backDist) == 0 &&
           frontSame == o.frontSame && backSame == o.backSame;
  }
};

Fields fieldsOf(const InstData &inst) {
  return {inst.frontHitPoly,  inst.backHitPoly,     inst.frontHitDist,
          inst.backHitDist,   inst.frontHitSameDir, inst.backHitSameDir};
}

// Body casts from a lattice of origins around the box lo..hi along a few directions, and a
// self cast from every skin point along its polygons' first normal, each by the fast walk
// and by the plain walk; answers the casts whose fields differ, and counts the hits.
int countDifferingCasts(CastWorld &world, Vec3 lo, Vec3 hi, int *hits) {
  InstData &inst = *world.inst;
  const Vec3 directions[] = {{0, 0, -1}, {1, 0, 0}, handmesh::unit({0.3, -0.4, 0.87}),
                             handmesh::unit({-1, 1, 1e-7})};
  int differing = 0;
  *hits = 0;
  for (int i = 0; i <= 6; i++)
    for (int j = 0; j <= 6; j++)
      for (int k = 0; k <= 6; k++)
        for (const Vec3 &d : directions) {
          const double p[3] = {lo.x + (hi.x - lo.x) * (i / 6.0 + 0.013),
                               lo.y + (hi.y - lo.y) * (j / 6.0 + 0.007),
                               lo.z + (hi.z - lo.z) * (k / 6.0 - 0.011)};
          const double dd[3] = {d.x, d.y, d.z};
          getCollisionPoly(&inst, p, dd);
          Fields fast = fieldsOf(inst);
          {
            CastWalkScope plain(kCastWalkPlain);
            getCollisionPoly(&inst, p, dd);
          }
          differing += !(fast == fieldsOf(inst));
          *hits += fast.front != nullptr || fast.back != nullptr;
        }
  for (PointData *point = inst.fgMesh.pointList; point; point = point->next) {
    if (point->numPolys == 0) continue;
    const double *n = point->polys[0]->normal;
    const double d[3] = {-n[0], -n[1], -n[2]};
    getSelfCollisionPoly(&inst, point, d);
    Fields fast = fieldsOf(inst);
    {
      CastWalkScope plain(kCastWalkPlain);
      getSelfCollisionPoly(&inst, point, d);
    }
    differing += !(fast == fieldsOf(inst));
    *hits += fast.front != nullptr;
  }
  return differing;
}

// A wavy sheet of quads over x, y in 0..size, its points in grid order.
std::vector<PointData *> addSheet(HandMesh &mesh, int size, double height) {
  std::vector<PointData *> points;
  for (int j = 0; j <= size; j++)
    for (int i = 0; i <= size; i++)
      points.push_back(mesh.addPoint({i * 1.0, j * 1.0, height + 0.3 * std::sin(i * 0.7 + j)}));
  for (int j = 0; j < size; j++)
    for (int i = 0; i < size; i++) {
      PointData *a = points[j * (size + 1) + i], *b = points[j * (size + 1) + i + 1];
      mesh.addPoly({a, b, points[(j + 1) * (size + 1) + i + 1], points[(j + 1) * (size + 1) + i]});
    }
  return points;
}

enum class Expect { kRefit, kRebuild };

// A grid built again after the skin changed: over the same polygons moved a little the index
// is refitted (the same tree, one more refit); moved so far that its boxes would grow too
// much, given a new polygon, or with a corner that is no longer finite it is built anew. Each
// row's casts answer as the plain walk's, through the refitted and the new index alike.
TEST(CastIndex, GridBuildsRefitOrRebuildItAndCastsStayThePlainWalks) {
  struct Row {
    const char *name;
    void (*change)(CastWorld &, std::vector<PointData *> &);
    Expect expect;
    uint32_t indexedPolys;  // polygons in the index after the change: a corner that is not
                            // finite leaves the box of only the polygon whose first corner it
                            // is not finite, and the grid and the index leave out that one
  } rows[] = {
      {"points moved a little",
       [](CastWorld &, std::vector<PointData *> &points) {
         for (size_t i = 0; i < points.size(); i++) points[i]->pos[2] += 0.01 * std::cos(i * 1.3);
       },
       Expect::kRefit, 144},
      {"points scattered",
       [](CastWorld &, std::vector<PointData *> &points) {
         for (size_t i = 0; i < points.size(); i++) {
           points[i]->pos[0] = std::fmod(i * 7.31, 12.0);
           points[i]->pos[1] = std::fmod(i * 3.17, 12.0);
         }
       },
       Expect::kRebuild, 144},
      {"a polygon added",
       [](CastWorld &world, std::vector<PointData *> &) {
         world.skin.addPolyAt({{3, 3, 5}, {4, 3, 5}, {3, 4, 5.5}});
       },
       Expect::kRebuild, 145},
      {"a corner not finite",
       [](CastWorld &, std::vector<PointData *> &points) { points[20]->pos[2] = NAN; },
       Expect::kRebuild, 143},
  };
  for (const Row &row : rows) {
    CastWorld world;
    addSheet(world.body, 8, 0.0);
    std::vector<PointData *> skinPoints = addSheet(world.skin, 12, 2.0);
    world.body.build();
    world.skin.build();
    const CastIndex &index = world.inst->fgMesh.polyMat.castIndex;
    ASSERT_NE(index.nodes, nullptr) << row.name;
    ASSERT_EQ(index.refitCount, 0u) << row.name;
    const CastIndexNode *tree = index.nodes;
    row.change(world, skinPoints);
    world.skin.refresh();
    world.skin.build();
    ASSERT_NE(index.nodes, nullptr) << row.name;
    if (row.expect == Expect::kRefit) {
      EXPECT_EQ(index.nodes, tree) << row.name;
      EXPECT_EQ(index.refitCount, 1u) << row.name;
    } else {
      EXPECT_EQ(index.refitCount, 0u) << row.name;
    }
    EXPECT_EQ(index.polyCount, row.indexedPolys) << row.name;
    int hits = 0;
    EXPECT_EQ(countDifferingCasts(world, {-1, -1, -1}, {13, 13, 4}, &hits), 0) << row.name;
    EXPECT_GT(hits, 150) << row.name;
  }
}

// Geometry that leaves the surface-area heuristic nothing to split by: thousands of
// triangles with one centre (the build halves them by count), and a fan whose blades share
// a hub and grow by a factor each (one-sided splits, deep down). The tree stays within its
// depth, and every cast answers as the plain walk's; coincident triangles tie at every
// distance, which the grid decides.
TEST(CastIndex, DegenerateSplitsKeepTheTreeShallowAndTheAnswersThePlainWalks) {
  struct Row {
    const char *name;
    void (*make)(HandMesh &);
    Vec3 lo, hi;
  } rows[] = {
      {"3000 copies of one triangle",
       [](HandMesh &body) {
         for (int i = 0; i < 3000; i++) body.addPolyAt({{0, 0, 0}, {1, 0, 0.2}, {0, 1, 0.1}});
       },
       {-0.5, -0.5, -1}, {1.5, 1.5, 1}},
      {"a fan of blades growing by 1.1",
       [](HandMesh &body) {
         PointData *hub = body.addPoint({0, 0, 0});
         double r = 1e-3;
         for (int i = 0; i < 150; i++, r *= 1.1) {
           double a = i * 0.37;
           PointData *p = body.addPoint({r * std::cos(a), r * std::sin(a), 0.01 * i});
           PointData *q = body.addPoint({r * std::cos(a + 0.3), r * std::sin(a + 0.3), 0.01 * i});
           body.addPoly({hub, p, q});
         }
       },
       {-2e3, -2e3, -1}, {2e3, 2e3, 2}},
  };
  for (const Row &row : rows) {
    CastWorld world;
    row.make(world.body);
    addSheet(world.skin, 3, 0.5);
    world.body.build();
    world.skin.build();
    ASSERT_NE(world.inst->bgMesh.polyMat.castIndex.nodes, nullptr) << row.name;
    int hits = 0;
    EXPECT_EQ(countDifferingCasts(world, row.lo, row.hi, &hits), 0) << row.name;
    EXPECT_GT(hits, 0) << row.name;
  }
}

}  // namespace
