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
           std::memcmp(&backDist, &o.backDist, sizeof backDist) == 0 && frontSame == o.frontSame &&
           backSame == o.backSame;
  }
};

Fields fieldsOf(const InstData &inst) {
  return {inst.frontHitPoly, inst.backHitPoly,     inst.frontHitDist,
          inst.backHitDist,  inst.frontHitSameDir, inst.backHitSameDir};
}

// Body casts from a lattice of origins around the box lo..hi along a few directions, and a
// self cast from every skin point along its polygons' first normal, each by the fast walk
// and by the plain walk; answers the casts whose fields differ, and counts the hits.
int countDifferingCasts(CastWorld &world, Vec3 lo, Vec3 hi, int *hits) {
  InstData &inst = *world.inst;
  const Vec3 directions[] = {
      {0, 0, -1}, {1, 0, 0}, handmesh::unit({0.3, -0.4, 0.87}), handmesh::unit({-1, 1, 1e-7})};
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
       {-0.5, -0.5, -1},
       {1.5, 1.5, 1}},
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
       {-2e3, -2e3, -1},
       {2e3, 2e3, 2}},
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

// The index steps aside where it cannot help, and the casts then answer through the grid as
// before: a fan of long blades round one hub makes a tree whose boxes all overlap (bypassed
// when built); a body whose faces are all doubled makes every hit a tie that only the grid
// decides (bypassed once a quarter of a trial's casts were unsure). A sheet keeps its index.
TEST(CastIndex, IndexIsBypassedWhereItCannotHelpAndCastsStayThePlainWalks) {
  struct Row {
    const char *name;
    void (*make)(HandMesh &);
    bool bypassedWhenBuilt, bypassedAfterCasts;
  } rows[] = {
      {"a sheet", [](HandMesh &body) { addSheet(body, 20, 0.0); }, false, false},
      {"a fan of 12000 blades",
       [](HandMesh &body) {
         PointData *hub = body.addPoint({0, 0, 0});
         for (int i = 0; i < 12000; i++) {
           double a = i * 6.283185307179586 / 12000;
           PointData *p =
               body.addPoint({20 * std::cos(a), 20 * std::sin(a), 0.5 * std::sin(3 * a)});
           PointData *q = body.addPoint({20 * std::cos(a + 0.003), 20 * std::sin(a + 0.003), 0.4});
           body.addPoly({hub, p, q});
         }
       },
       true, true},
      {"a sheet with every face twice",
       [](HandMesh &body) {
         addSheet(body, 20, 0.0);
         addSheet(body, 20, 0.0);
       },
       false, true},
  };
  for (const Row &row : rows) {
    CastWorld world;
    row.make(world.body);
    addSheet(world.skin, 3, 2.0);
    world.body.build();
    world.skin.build();
    const CastIndex &index = world.inst->bgMesh.polyMat.castIndex;
    ASSERT_NE(index.nodes, nullptr) << row.name;
    EXPECT_EQ(index.bypassed, row.bypassedWhenBuilt) << row.name;
    int hits = 0, differing = 0;
    for (int round = 0; round < 4; round++)
      differing += countDifferingCasts(world, {-1, -1, -1}, {20, 20, 3}, &hits);
    EXPECT_EQ(differing, 0) << row.name;
    EXPECT_EQ(index.bypassed, row.bypassedAfterCasts) << row.name;
    EXPECT_GT(hits, 0) << row.name;
  }
}

// Every box of the index holds the polygons below it, to the last bit: the float boxes are
// rounded outward from the polygons' double boxes, so tiny triangles far from the origin,
// whose corners no float can tell apart, still lie inside. Checked in long double, where the
// boxes' bounds and the corners subtract exactly at these scales.
TEST(CastIndex, EveryBoxHoldsThePolygonsBelowIt) {
  struct Row {
    const char *name;
    double offset, leg;
  } rows[] = {
      {"unit triangles near the origin", 0.0, 1.0},
      {"legs of 1e-3 at 1e3", 1e3, 1e-3},
      {"legs of 1e-7 at 1e4", 1e4, 1e-7},
      {"legs of 1e-9 at 1e6", 1e6, 1e-9},
      {"legs of 1e-6 at -1e6", -1e6, 1e-6},
      // Boxes across powers of two, whose centres and halves are no floats.
      {"legs of 0.2371 across 1 and 2", 0.77, 0.2371},
      {"legs of 3.3e-4 across 1024", 1023.97, 3.3e-4},
  };
  for (const Row &row : rows) {
    HandMesh mesh;
    for (int i = 0; i < 40; i++)
      for (int j = 0; j < 40; j++) {
        double x = row.offset + i * 3.3 * row.leg, y = row.offset - j * 2.7 * row.leg;
        double z = row.offset + (i * j % 7) * row.leg * 0.61;
        mesh.addPolyAt({{x, y, z}, {x + row.leg, y, z + 0.3 * row.leg}, {x, y + row.leg, z}});
      }
    mesh.build();
    const CastIndex &index = mesh.grid().castIndex;
    ASSERT_NE(index.nodes, nullptr) << row.name;
    int checked = 0;
    // The polygons below a lane, and the check of each against the lane's float box.
    std::vector<const CastIndexPoly *> below;
    auto gather = [&](auto &self, uint32_t node, int lane) -> void {
      const CastIndexNode &n = index.nodes[node];
      for (int l = 0; l < n.childCount; l++) {
        if (lane >= 0 && l != lane) continue;
        if (n.leafCount[l]) {
          const CastIndexLeaf &leaf = index.leaves[n.child[l]];
          for (uint32_t k = 0; k < n.leafCount[l]; k++)
            below.push_back(&index.polys[leaf.firstSlot + k]);
        } else {
          self(self, n.child[l], -1);
        }
      }
    };
    for (uint32_t node = 0; node < index.nodeCount; node++) {
      const CastIndexNode &n = index.nodes[node];
      for (int lane = 0; lane < n.childCount; lane++) {
        below.clear();
        gather(gather, node, lane);
        for (const CastIndexPoly *slot : below)
          for (int c = 0; c < slot->numCorners; c++)
            for (int axis = 0; axis < 3; axis++) {
              long double centre = n.box[axis][lane], half = n.box[3 + axis][lane];
              long double at = slot->corner[c][axis];
              ASSERT_TRUE(at >= centre - half && at <= centre + half)
                  << row.name << ": node " << node << " lane " << lane << " axis " << axis;
              checked++;
            }
      }
    }
    EXPECT_GT(checked, 40 * 40 * 9) << row.name;
  }
}

}  // namespace
