// The fast walk against the module's plain walk: every hit field equal to the last bit on
// random meshes, on meshes and rays snapped to a lattice and to the grid's own box faces,
// on a tie between polygons met in different orders, on coincident faces, on crowded
// cells, on long polygons against a grid that lists them in every cell of their box, on
// degenerate rays, on a skin dragged around a body by the tool itself, and on scenes where
// floats round (tiny triangles far out or scaled down, float corners a few steps apart),
// each of which counts the casts that differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "collision/hand_mesh.h"
#include "host/app/shapes.h"
#include "support/tool_run.h"

namespace {

using handmesh::CastWalkScope;
using handmesh::CastWorld;
using handmesh::HandMesh;
using handmesh::unit;
using handmesh::Vec3;

uint64_t bitsOf(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

struct Hits {
  PolyData *frontPoly, *backPoly;
  uint64_t frontDist, backDist;
  int32_t frontSameDir, backSameDir;

  bool operator==(const Hits &o) const {
    return frontPoly == o.frontPoly && backPoly == o.backPoly && frontDist == o.frontDist &&
           backDist == o.backDist && frontSameDir == o.frontSameDir && backSameDir == o.backSameDir;
  }
};

Hits hitsOf(const InstData &inst) {
  return {inst.frontHitPoly,        inst.backHitPoly,     bitsOf(inst.frontHitDist),
          bitsOf(inst.backHitDist), inst.frontHitSameDir, inst.backHitSameDir};
}

std::string describe(const Hits &h) {
  double front, back;
  std::memcpy(&front, &h.frontDist, sizeof front);
  std::memcpy(&back, &h.backDist, sizeof back);
  char text[200];
  std::snprintf(text, sizeof text, "front %p %.17g %d, back %p %.17g %d", (void *)h.frontPoly,
                front, h.frontSameDir, (void *)h.backPoly, back, h.backSameDir);
  return text;
}

bool visitedClear(const MeshData &mesh) {
  for (const PolyData *poly = mesh.polyList; poly; poly = poly->next)
    if (poly->visited || poly->nextVisited) return false;
  return true;
}

void plainBodyCast(InstData &inst, const double p[3], const double d[3]) {
  CastWalkScope plain(kCastWalkPlain);
  getCollisionPoly(&inst, p, d);
}

// The self cast by the fast walk, then by the plain walk, with the back fields seeded with
// values that the self cast must leave alone.
void selfCastByBothWalks(InstData &inst, PointData *point, const double d[3], Hits &fast,
                         Hits &plain) {
  inst.backHitPoly = nullptr;
  inst.backHitDist = -3.25;
  inst.backHitSameDir = 7;
  getSelfCollisionPoly(&inst, point, d);
  fast = hitsOf(inst);
  CastWalkScope plainWalk(kCastWalkPlain);
  getSelfCollisionPoly(&inst, point, d);
  plain = hitsOf(inst);
}

// Counts the casts compared and fails with the row, the cast and both answers.
struct Comparer {
  int bodyCasts = 0, selfCasts = 0, bodyHits = 0, selfHits = 0;

  void body(InstData &inst, const double p[3], const double d[3], const std::string &name) {
    // Back fields seeded with junk: the reset must come from the cast itself.
    inst.backHitDist = 12345.0;
    getCollisionPoly(&inst, p, d);
    Hits fast = hitsOf(inst);
    inst.backHitDist = -777.0;
    plainBodyCast(inst, p, d);
    Hits plain = hitsOf(inst);
    ASSERT_TRUE(fast == plain) << name << "\n  fast:  " << describe(fast)
                               << "\n  plain: " << describe(plain);
    ASSERT_TRUE(visitedClear(inst.bgMesh)) << name;
    bodyCasts++;
    bodyHits += plain.frontPoly != nullptr || plain.backPoly != nullptr;
  }

  void self(InstData &inst, PointData *point, const double d[3], const std::string &name) {
    Hits fast, plain;
    selfCastByBothWalks(inst, point, d, fast, plain);
    ASSERT_TRUE(fast == plain) << name << "\n  fast:  " << describe(fast)
                               << "\n  plain: " << describe(plain);
    ASSERT_EQ(inst.backHitDist, -3.25) << name;
    ASSERT_EQ(inst.backHitSameDir, 7) << name;
    ASSERT_TRUE(visitedClear(inst.fgMesh)) << name;
    selfCasts++;
    selfHits += plain.frontPoly != nullptr;
  }
};

// Triangles and parallelograms: on a lattice of step 0.5 (shared corners, sides and planes
// everywhere, many exact ties), or anywhere in the cube (no two coordinates alike). One in
// 25 is big enough to span much of the grid.
void addRandomPolygons(HandMesh &m, std::mt19937 &rng, int count, bool lattice,
                       double shift = 0.0) {
  std::uniform_int_distribution<int> at(0, 20), step(-4, 4), bigStep(-14, 14);
  std::uniform_real_distribution<double> jitter(-0.2, 0.2);
  for (int i = 0; i < count; i++) {
    bool big = i % 25 == 0;
    Vec3 c[3];
    do {
      int o[3] = {at(rng), at(rng), at(rng)};
      for (int corner = 0; corner < 3; corner++) {
        int e[3];
        for (int &x : e) x = corner == 0 ? 0 : big ? bigStep(rng) : step(rng);
        double v[3];
        for (int k = 0; k < 3; k++)
          v[k] = shift + (o[k] + e[k]) * 0.5 + (lattice ? 0.0 : jitter(rng));
        c[corner] = {v[0], v[1], v[2]};
      }
    } while ((c[1].x - c[0].x) * (c[2].y - c[0].y) == (c[1].y - c[0].y) * (c[2].x - c[0].x) &&
             (c[1].y - c[0].y) * (c[2].z - c[0].z) == (c[1].z - c[0].z) * (c[2].y - c[0].y));
    if (rng() % 2)
      m.addPolyAt({c[0], c[1], c[2]});
    else
      m.addPolyAt({c[0],
                   c[1],
                   {c[1].x + c[2].x - c[0].x, c[1].y + c[2].y - c[0].y, c[1].z + c[2].z - c[0].z},
                   c[2]});
  }
}

// Lattice directions (axis-parallel, diagonal, knight's moves) or any direction.
Vec3 randomDirection(std::mt19937 &rng, bool lattice) {
  if (!lattice) {
    std::normal_distribution<double> n;
    return unit({n(rng), n(rng), n(rng)});
  }
  std::uniform_int_distribution<int> c(-2, 2);
  int d[3];
  do {
    for (int &x : d) x = c(rng);
  } while (d[0] == 0 && d[1] == 0 && d[2] == 0);
  return unit({(double)d[0], (double)d[1], (double)d[2]});
}

// Every node of the grid, for origins on box faces, edges and corners.
std::vector<const PolyMat3DNode *> nodesOf(const PolyMat3D &grid) {
  std::vector<const PolyMat3DNode *> nodes, work{grid.root};
  while (!work.empty()) {
    const PolyMat3DNode *node = work.back();
    work.pop_back();
    nodes.push_back(node);
    if (node->hasChildren)
      for (const PolyMat3DNode *child : node->children)
        if (child) work.push_back(child);
  }
  return nodes;
}

// An origin for a ray along d: on the lattice, anywhere, on a corner of the mesh, with
// coordinates taken from the faces of a grid box (so the ray runs in or through box faces
// and edges), or a lattice step before a polygon corner, a side's midpoint or a grid box
// corner, so that the ray passes through it.
void pickOrigin(std::mt19937 &rng, HandMesh &m, const std::vector<const PolyMat3DNode *> &nodes,
                int kind, double shift, const double d[3], double p[3]) {
  std::uniform_int_distribution<int> at(-4, 24), before(1, 8);
  std::uniform_real_distribution<double> anywhere(-2.0, 12.0);
  const PolyData &poly = m.polys[rng() % m.polys.size()];
  const PolyMat3DNode *node = nodes[rng() % nodes.size()];
  double target[3];
  switch (kind % 7) {
    case 0:
      for (int k = 0; k < 3; k++) p[k] = shift + at(rng) * 0.5;
      return;
    case 1:
      for (int k = 0; k < 3; k++) p[k] = shift + anywhere(rng);
      return;
    case 2:
      for (int k = 0; k < 3; k++) p[k] = poly.corners[0]->pos[k];
      return;
    case 3:
      for (int k = 0; k < 3; k++) {
        int pick = rng() % 3;
        p[k] = pick == 0 ? node->boxMin[k] : pick == 1 ? node->boxMax[k] : anywhere(rng);
      }
      return;
    case 4:
      for (int k = 0; k < 3; k++) target[k] = poly.corners[rng() % poly.numCorners]->pos[k];
      break;
    case 5: {
      int i = rng() % poly.numCorners, j = (i + 1) % poly.numCorners;
      for (int k = 0; k < 3; k++)
        target[k] = (poly.corners[i]->pos[k] + poly.corners[j]->pos[k]) * 0.5;
      break;
    }
    default:
      for (int k = 0; k < 3; k++) target[k] = rng() % 2 ? node->boxMin[k] : node->boxMax[k];
  }
  double steps = before(rng) * 0.5;
  for (int k = 0; k < 3; k++) p[k] = target[k] - steps * d[k];
}

TEST(RayCastEquality, BodyAndSelfCastsMatchThePlainWalkBitForBit) {
  struct Row {
    const char *name;
    bool lattice;
    int polygons;
    double shift;  // added to every coordinate: the float tests' margins grow with it
  } rows[] = {
      {"random polygons, few", false, 30, 0},
      {"random polygons, many", false, 600, 0},
      {"lattice polygons, few", true, 40, 0},
      {"lattice polygons, many", true, 700, 0},
      {"random polygons far from the origin", false, 600, 1000.3},
      {"lattice polygons far from the origin", true, 700, -4096},
  };
  for (const Row &row : rows) {
    Comparer compare;
    for (int seed = 1; seed <= 4; seed++) {
      std::mt19937 rng(seed * 7919 + row.polygons);
      CastWorld world;
      addRandomPolygons(world.body, rng, row.polygons, row.lattice, row.shift);
      addRandomPolygons(world.skin, rng, row.polygons / 2 + 3, row.lattice, row.shift);
      world.body.build();
      world.skin.build();
      std::vector<const PolyMat3DNode *> bodyNodes = nodesOf(world.body.grid());
      for (int ray = 0; ray < 400; ray++) {
        std::string name = std::string(row.name) + ", seed " + std::to_string(seed) + ", ray " +
                           std::to_string(ray);
        Vec3 dv = randomDirection(rng, row.lattice || ray % 3 == 0);
        const double d[3] = {dv.x, dv.y, dv.z};
        double p[3];
        pickOrigin(rng, world.body, bodyNodes, ray, row.shift, d, p);
        compare.body(*world.inst, p, d, name);
        PointData *point = &world.skin.points[rng() % world.skin.points.size()];
        compare.self(*world.inst, point, d, name + " (self)");
        if (testing::Test::HasFatalFailure()) return;
      }
    }
    // Enough of the casts must hit something for the comparison to mean much.
    EXPECT_GT(compare.bodyHits, compare.bodyCasts / 5) << row.name;
    EXPECT_GT(compare.selfHits, compare.selfCasts / 20) << row.name;
  }
}

TEST(RayCastEquality, DegenerateRaysMatchThePlainWalk) {
  std::mt19937 rng(5);
  CastWorld world;
  addRandomPolygons(world.body, rng, 200, true);
  addRandomPolygons(world.skin, rng, 50, true);
  world.body.build();
  world.skin.build();
  const double inf = INFINITY;
  struct Row {
    const char *name;
    Vec3 p, d;
  } rows[] = {
      {"zero direction", {5, 5, 5}, {0, 0, 0}},
      {"not a unit direction", {5, 5, -3}, {0.5, 1.5, 3}},
      {"tiny component", {5.25, 5, -3}, {1e-200, 0, 1}},
      {"origin far away", {5, 5, 1e60}, {0, 0, -1}},
      {"origin at infinity", {5, 5, inf}, {0, 0, -1}},
      {"origin not a number", {NAN, 5, 5}, {0, 0, -1}},
      {"direction not a number", {5, 5, 5}, {NAN, 0, 1}},
  };
  Comparer compare;
  for (const Row &r : rows) {
    const double p[3] = {r.p.x, r.p.y, r.p.z}, d[3] = {r.d.x, r.d.y, r.d.z};
    compare.body(*world.inst, p, d, r.name);
    PointData *point = &world.skin.points[0];
    compare.self(*world.inst, point, d, std::string(r.name) + " (self)");
  }
}

// The plain walk runs over the octree alone, the fast walk over the cast index first and
// the compact tree where the index cannot vouch: with the index and the compact tree
// emptied the fast walk finds nothing, with only the compact tree emptied the index finds
// the square, and the plain walk finds it without either. So the comparisons above really
// compare the index and the compact tree with the plain walk.
TEST(RayCastEquality, PlainWalkIsTakenWhenSelected) {
  CastWorld world;
  PolyData *square = world.body.addPolyAt({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  world.body.addPolyAt({{5, 5, 3}, {6, 5, 3}, {5, 6, 3}});
  world.body.build();
  PolyMat3D &grid = world.inst->bgMesh.polyMat;
  ASSERT_GT(grid.castNodeCount, 0u);
  ASSERT_NE(grid.castIndex.nodes, nullptr);
  CastIndexNode *const nodes = grid.castIndex.nodes;
  const uint32_t count = grid.castNodeCount;
  struct Row {
    const char *name;
    CastWalk walk;
    bool keepIndex;
    PolyData *found;
  } rows[] = {{"fast walk without index and tree", kCastWalkFast, false, nullptr},
              {"fast walk through the index alone", kCastWalkFast, true, square},
              {"plain walk", kCastWalkPlain, false, square}};
  for (const Row &r : rows) {
    CastWalkScope scope(r.walk);
    EXPECT_EQ(getCastWalk(), r.walk) << r.name;
    grid.castNodeCount = 0;
    grid.castIndex.nodes = r.keepIndex ? nodes : nullptr;
    world.castAt({0.5, 0.5, 1}, {0, 0, -1});
    grid.castNodeCount = count;
    grid.castIndex.nodes = nodes;
    EXPECT_EQ(world.inst->frontHitPoly, r.found) << r.name;
  }
  EXPECT_EQ(getCastWalk(), kCastWalkFast) << "the scope hands back the fast walk";
}

// Polygon a rises through many cells from the point where the ray meets it; polygon b,
// older and so first in the cell lists, is small and meets the ray at the same point. The
// plain walk takes high boxes first and meets a first; a walk from below, nearest first,
// meets b first, and must still report a.
TEST(RayCastEquality, TieBetweenPolygonsMetInDifferentOrdersKeepsThePlainOrder) {
  CastWorld world;
  HandMesh &m = world.body;
  // Filler away from the ray, so that the grid has many cells.
  for (int i = 0; i < 200; i++) {
    double x = 6 + (i % 10) * 0.4, y = 6 + (i / 10 % 10) * 0.4, z = (i / 100) * 4.0;
    m.addPolyAt({{x, y, z}, {x + 0.25, y, z}, {x, y + 0.25, z}});
  }
  // The cell lists run from the oldest polygon to the newest: b goes first.
  PolyData *b = m.addPolyAt({{0.25, 0.375, 0.125}, {0.75, 0.375, 0.125}, {0.5, 0.625, -0.125}});
  PolyData *a = m.addPolyAt({{0.5, 0, 0}, {1, 0, 4}, {1, 1, 4}, {0.5, 1, 0}});
  world.body.build();
  struct Row {
    const char *name;
    Vec3 p, d;
  } rows[] = {
      {"from below", {0.5, 0.5, -5}, {0, 0, 1}},
      {"from just below", {0.5, 0.5, -0.5}, {0, 0, 1}},
      {"from above, both behind", {0.5, 0.5, 2}, {0, 0, 1}},
  };
  Comparer compare;
  int ties = 0;
  for (const Row &r : rows) {
    const double p[3] = {r.p.x, r.p.y, r.p.z}, d[3] = {r.d.x, r.d.y, r.d.z};
    compare.body(*world.inst, p, d, r.name);
    // A row counts as a tie when the polygon that loses gives the same distance alone.
    InstData &inst = *world.inst;
    plainBodyCast(inst, p, d);
    bool back = inst.backHitPoly != nullptr;
    PolyData *winner = back ? inst.backHitPoly : inst.frontHitPoly;
    double best = back ? inst.backHitDist : inst.frontHitDist;
    EXPECT_EQ(winner, a) << r.name << ": the plain walk meets a first";
    if (winner != a) continue;
    a->visited = 1;  // hides a from one plain cast
    plainBodyCast(inst, p, d);
    a->visited = 0;
    if ((back ? inst.backHitPoly : inst.frontHitPoly) == b &&
        (back ? inst.backHitDist : inst.frontHitDist) == best)
      ties++;
  }
  EXPECT_EQ(ties, 3) << "every row must make the two polygons tie";
}

// A shape whose every face is there `copies` times over the same points, as in a merged
// mesh or one object in two layers; with `reverseFirst` the first copy winds the other way.
corpus::Mesh withCoincidentFaces(const host::Shape &shape, int copies, bool reverseFirst) {
  corpus::Mesh m;
  m.points = shape.points;
  for (int copy = 0; copy < copies; copy++)
    for (std::vector<int> polygon : shape.polygons) {
      if (copy == 0 && reverseFirst) std::reverse(polygon.begin(), polygon.end());
      m.polygons.push_back(polygon);
    }
  return m;
}

// Casts that meet coincident faces tie on nearly every hit: the fast walk settles each tie
// in the plain walk's order, or runs the plain walk when there are more ties than it
// keeps. Body casts from inside and outside in any direction, and the skin's self casts.
TEST(RayCastEquality, CoincidentFacesKeepThePlainWalksChoice) {
  struct Row {
    const char *name;
    host::Shape shape;
    int copies;
    bool reverseFirst;
  } rows[] = {
      {"quad sphere, every face twice", host::makeQuadSphere({0.1, 0.2, -0.3}, 1.0, 8), 2, false},
      {"quad sphere, twice, the first copy wound inward",
       host::makeQuadSphere({0.1, 0.2, -0.3}, 1.0, 8), 2, true},
      {"box of 4 x 4 faces, three times", host::makeBox({-1, -1, -1}, {1, 1, 1}, 4), 3, false},
      {"box of 2 x 2 faces, twenty times (more ties than a cast keeps)",
       host::makeBox({-1, -1, -1}, {1, 1, 1}, 2), 20, false},
  };
  for (Row &row : rows) {
    CastWorld world;
    corpus::Mesh mesh = withCoincidentFaces(row.shape, row.copies, row.reverseFirst);
    world.body.addMesh(mesh);
    world.skin.addMesh(mesh);
    world.body.build();
    world.skin.build();
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> inside(-0.9, 0.9), around(-1.6, 1.6);
    Comparer compare;
    int hits = 0, ties = 0;
    for (int ray = 0; ray < 600; ray++) {
      std::string name = std::string(row.name) + ", ray " + std::to_string(ray);
      Vec3 dv = randomDirection(rng, ray % 2 == 0);
      const double d[3] = {dv.x, dv.y, dv.z};
      std::uniform_real_distribution<double> &at = ray % 3 ? inside : around;
      const double p[3] = {at(rng), at(rng), at(rng)};
      compare.body(*world.inst, p, d, name);
      PointData *point = &world.skin.points[rng() % world.skin.points.size()];
      compare.self(*world.inst, point, d, name + " (self)");
      if (testing::Test::HasFatalFailure()) return;
      // A tie: with the winner hidden, the plain walk finds another polygon as near.
      InstData &inst = *world.inst;
      plainBodyCast(inst, p, d);
      PolyData *winner = inst.frontHitPoly;
      double best = inst.frontHitDist;
      if (!winner) continue;
      hits++;
      winner->visited = 1;
      plainBodyCast(inst, p, d);
      winner->visited = 0;
      ties += inst.frontHitPoly && inst.frontHitPoly != winner && inst.frontHitDist == best;
    }
    EXPECT_GT(hits, compare.bodyCasts / 2) << row.name;
    EXPECT_GT(ties, hits * 9 / 10) << row.name << ": the faces must tie";
  }
}

// A detailed sphere beside a floor far wider than it: the floor sizes the grid, the sphere
// lies in a few crowded cells that the casts search by halves of their lists. Body casts
// from around the sphere and the self casts of the same scene as a skin.
TEST(RayCastEquality, CrowdedCellsMatchThePlainWalk) {
  struct Row {
    const char *name;
    int copies;
  } rows[] = {{"sphere and floor", 1}, {"doubled sphere and floor", 2}};
  for (const Row &row : rows) {
    host::Shape scene = host::makeQuadSphere({0.1, 0.2, -0.3}, 1.0, 14);
    host::Shape floor;
    floor.points = {{-300, -1.5, -300}, {300, -1.5, -300}, {300, -1.5, 300}, {-300, -1.5, 300}};
    floor.polygons = {{0, 3, 2, 1}};
    corpus::Mesh mesh = withCoincidentFaces(scene, row.copies, false);
    int base = (int)mesh.points.size();
    for (const auto &p : floor.points) mesh.points.push_back(p);
    mesh.polygons.push_back({base, base + 3, base + 2, base + 1});
    CastWorld world;
    world.body.addMesh(mesh);
    world.skin.addMesh(mesh);
    world.body.build();
    world.skin.build();
    // The sphere's polygons crowd a few cells.
    const PolyMat3D &grid = world.body.grid();
    uint32_t crowded = 0;
    for (uint32_t i = 0; i < grid.castNodeCount; i++)
      if (grid.castNodes[i].node->entries) {
        uint32_t listed = 0;
        for (const PolyMat3DEntry *e = grid.castNodes[i].node->entries; e; e = e->next) listed++;
        crowded = listed > crowded ? listed : crowded;
      }
    EXPECT_GT(crowded, 200u) << row.name;
    std::mt19937 rng(29);
    std::uniform_real_distribution<double> at(-1.5, 1.5);
    Comparer compare;
    for (int ray = 0; ray < 1500; ray++) {
      std::string name = std::string(row.name) + ", ray " + std::to_string(ray);
      Vec3 dv = randomDirection(rng, ray % 2 == 0);
      const double d[3] = {dv.x, dv.y, dv.z};
      const double p[3] = {at(rng), at(rng), at(rng)};
      compare.body(*world.inst, p, d, name);
      PointData *point = &world.skin.points[rng() % world.skin.points.size()];
      compare.self(*world.inst, point, d, name + " (self)");
      if (testing::Test::HasFatalFailure()) return;
    }
    EXPECT_GT(compare.bodyHits, compare.bodyCasts / 2) << row.name;
    EXPECT_GT(compare.selfHits, compare.selfCasts / 4) << row.name;
  }
}

// A fan of thin blades round a hub on a tilted plane, as a disc or a cone cap is exported.
// A tube of long side quads turned from the x axis toward the diagonal, so that each quad's
// box reaches many cells that the quad does not.
// Small triangles strewn through the cube of side 12 give the grid fine cells.
host::Shape makeDiagonalTube(int segments) {
  host::Shape tube = host::makeCylinderX(-3, 3, 0.8, segments, 1);
  for (auto &p : tube.points) {
    double x = p[0], y = p[1], z = p[2];
    p = {0.6 * x - 0.8 * y, 0.48 * x + 0.36 * y - 0.8 * z, 0.64 * x + 0.48 * y + 0.6 * z};
  }
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> at(-6.0, 6.0);
  host::Shape filler;
  for (int i = 0; i < 3000; i++) {
    double x = at(rng), y = at(rng), z = at(rng);
    int base = (int)filler.points.size();
    filler.points.push_back({x, y, z});
    filler.points.push_back({x + 0.05, y, z});
    filler.points.push_back({x, y + 0.05, z + 0.02});
    filler.polygons.push_back({base, base + 1, base + 2});
  }
  tube.append(filler);
  return tube;
}

host::Shape makeFan(int blades, double radius) {
  host::Shape m;
  m.points.push_back({0.1, 0.2, 0.3});
  for (int i = 0; i < blades; i++) {
    double a = 2 * M_PI * i / blades;
    double x = radius * std::cos(a), y = radius * std::sin(a);
    m.points.push_back({0.1 + x, 0.2 + y, 0.3 + 0.3 * x - 0.2 * y});
  }
  for (int i = 0; i < blades; i++) m.polygons.push_back({0, 1 + i, 1 + (i + 1) % blades});
  return m;
}

// The hit fields with polygons by their place in the mesh, to compare two meshes' casts.
struct PlacedHits {
  long front, back;
  uint64_t frontDist, backDist;
  int32_t frontSameDir, backSameDir;
  bool operator==(const PlacedHits &o) const {
    return front == o.front && back == o.back && frontDist == o.frontDist &&
           backDist == o.backDist && frontSameDir == o.frontSameDir && backSameDir == o.backSameDir;
  }
};

long placeOf(const HandMesh &m, const PolyData *poly) {
  for (size_t i = 0; i < m.polys.size(); i++)
    if (&m.polys[i] == poly) return (long)i;
  return poly ? -2 : -1;
}

PlacedHits placedHitsOf(const InstData &inst, const HandMesh &body, const HandMesh &skin,
                        bool self) {
  const HandMesh &m = self ? skin : body;
  return {placeOf(m, inst.frontHitPoly), self ? -1 : placeOf(m, inst.backHitPoly),
          bitsOf(inst.frontHitDist), self ? 0 : bitsOf(inst.backHitDist), inst.frontHitSameDir,
          self ? 0 : inst.backHitSameDir};
}

// Long polygons listed only where they may meet a cell: both walks answer what the plain
// walk answers over a grid that lists every cell of each polygon's box, where it keeps
// the first hit it tests, the module's casts before long polygons were listed by hull.
TEST(RayCastEquality, LongPolygonsAnswerAsWhenListedInEveryCellOfTheirBox) {
  struct Row {
    const char *name;
    host::Shape shape;
    int copies;
    bool crowdedBigList;  // so many blades too big for the cells that they form groups
  } rows[] = {
      {"a fan of 400 blades", makeFan(400, 5.0), 1, true},
      {"a fan of 150 blades twice (every blade ties)", makeFan(150, 5.0), 2, false},
      {"a tube of long quads", makeDiagonalTube(96), 1, false},
      {"a tube of long quads twice", makeDiagonalTube(48), 2, false},
  };
  for (const Row &row : rows) {
    corpus::Mesh mesh = withCoincidentFaces(row.shape, row.copies, false);
    CastWorld byHull, byBox;
    byHull.body.addMesh(mesh);
    byHull.skin.addMesh(mesh);
    byHull.body.build();
    byHull.skin.build();
    byBox.body.addMesh(mesh);
    byBox.skin.addMesh(mesh);
    {
      handmesh::GridListingScope listing(kGridListByBox);
      byBox.body.build();
      byBox.skin.build();
    }
    // The long polygons' entries of a grid that lists by hull are outside the entry pool.
    int entriesByHull = (int)byHull.body.grid().longEntryCount, entriesByBox = 0;
    for (const PolyMat3DBlock *b = byHull.body.grid().entryBlocks; b; b = b->next) entriesByHull += b->used;
    for (const PolyMat3DBlock *b = byBox.body.grid().entryBlocks; b; b = b->next) entriesByBox += b->used;
    EXPECT_EQ(byBox.body.grid().longEntryCount, 0u) << row.name;
    EXPECT_LT(entriesByHull, entriesByBox) << row.name << ": long polygons are listed by hull";
    EXPECT_EQ(byHull.body.grid().castBigRecord != 0, row.crowdedBigList) << row.name;
    std::mt19937 rng(41);
    std::uniform_real_distribution<double> at(-6.0, 6.0);
    int hits = 0;
    for (int ray = 0; ray < 800; ray++) {
      std::string name = std::string(row.name) + ", ray " + std::to_string(ray);
      Vec3 dv = randomDirection(rng, ray % 2 == 0);
      const double d[3] = {dv.x, dv.y, dv.z};
      // Half the rays pass through the middle of a polygon of the shape, from either side.
      double p[3] = {at(rng) * 0.8, at(rng) * 0.8, at(rng) * 0.8};
      if (ray % 4 < 2) {
        const std::vector<int> &polygon = row.shape.polygons[rng() % row.shape.polygons.size()];
        double back = at(rng) * 0.5;
        for (int k = 0; k < 3; k++) {
          double middle = 0;
          for (int corner : polygon) middle += row.shape.points[corner][k] / polygon.size();
          p[k] = middle - back * d[k];
        }
      }
      size_t skinPoint = rng() % byHull.skin.points.size();
      for (bool self : {false, true}) {
        PlacedHits answers[3];
        for (int k = 0; k < 3; k++) {
          CastWorld &world = k < 2 ? byHull : byBox;
          CastWalkScope walk(k == 0 ? kCastWalkFast : kCastWalkPlain);
          if (self)
            getSelfCollisionPoly(world.inst.get(), &world.skin.points[skinPoint], d);
          else
            getCollisionPoly(world.inst.get(), p, d);
          answers[k] = placedHitsOf(*world.inst, world.body, world.skin, self);
        }
        ASSERT_TRUE(answers[0] == answers[2]) << name << (self ? " (self)" : "") << ": fast walk";
        ASSERT_TRUE(answers[1] == answers[2]) << name << (self ? " (self)" : "") << ": plain walk";
        hits += answers[2].front >= 0 || answers[2].back >= 0;
      }
    }
    EXPECT_GT(hits, 400) << row.name;
  }
}

// The reference scene in small: a skin sphere of quads and triangle caps around a body,
// dragged a few steps by the tool, then every point cast as the shrink step casts it.
TEST(RayCastEquality, DraggedSkinAroundABodyMatchesThePlainWalk) {
  struct Row {
    const char *name;
    host::Shape body;
    int rings, segments;
  } rows[] = {
      {"quad sphere body", host::makeQuadSphere({0.1, -0.05, 0.02}, 1.0, 6), 16, 24},
      {"dumbbell body", host::makeDumbbell(), 20, 28},
  };
  for (const Row &row : rows) {
    tooltest::ToolRun run;
    tooltest::addShape(*run.body, row.body);
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (const auto &p : row.body.points)
      for (int k = 0; k < 3; k++) {
        lo[k] = std::fmin(lo[k], p[k]);
        hi[k] = std::fmax(hi[k], p[k]);
      }
    std::array<double, 3> centre = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
    double radius = 0;
    for (const auto &p : row.body.points)
      radius = std::fmax(radius, std::hypot(p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]));
    tooltest::addShape(*run.skin,
                       host::makeUvSphere(centre, radius * 1.15, row.rings, row.segments));
    run.setType(kMethodWrap);
    run.tool.setPixelSize(0.01);
    run.tool.down(0, 0);
    for (int k = 1; k <= 4; k++) run.tool.move(20 * k, 0, 20.0 * k);
    InstData &inst = run.inst();
    ASSERT_EQ(inst.meshReady, 1) << row.name;
    MeshData *skin = &inst.fgMesh;
    setNormOfAllPolygons(skin);
    makePolyMat3D(skin);
    setBasePositionsAndNormals(skin);
    Comparer compare;
    for (PointData *point = skin->pointList; point; point = point->next) {
      const double d[3] = {-point->normal[0], -point->normal[1], -point->normal[2]};
      compare.body(inst, point->pos, d, std::string(row.name) + " body cast");
      compare.self(inst, point, d, std::string(row.name) + " self cast");
      if (testing::Test::HasFatalFailure()) return;
    }
    EXPECT_GT(compare.bodyHits, compare.bodyCasts / 2) << row.name;
    EXPECT_GT(compare.selfHits, compare.selfCasts / 2) << row.name;
  }
}

// Scenes where float and double rounding really happen, unlike the lattice of halves near
// the origin above, where float arithmetic is exact: patches of tiny right triangles (legs
// 1e-3 to 1e-9) 1 to 1e6 from the origin, the same patches scaled by 1e-6, and triangles
// whose corners are floats only a few float steps apart far out. Each patch is 6 x 6
// squares cut in two (72 triangles, more than a crowded cell holds, so the casts search
// it by halves down to the patch's scale), its points shared or each triangle's own (then
// every corner lies on other triangles: ties, and self hits at distance 0), in an axis
// plane or a tilted one.
struct RoundingScene {
  corpus::Mesh mesh;
  std::vector<double> legs;                // per polygon
  std::vector<std::array<Vec3, 3>> frame;  // per polygon: the patch's two axes and normal
};

double floatStepAt(double x) {
  float f = (float)std::fabs(x);
  return (double)std::nextafter(f, INFINITY) - (double)f;
}

RoundingScene makeRoundingScene(double offset, double scale, bool floatExact, int copies) {
  static const Vec3 axes[3][3] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                                  {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
                                  {{0.6, 0.8, 0}, {-0.48, 0.36, 0.8}, {0.64, -0.48, 0.6}}};
  const Vec3 towards = {0.8, -0.6, 0.36}, apart = {0.37, 0.52, -0.29};
  std::vector<double> legs = {1e-3, 1e-5, 1e-7, 1e-9};
  if (floatExact) legs = {4 * floatStepAt(offset), 16 * floatStepAt(offset), 256 * floatStepAt(offset)};
  const int n = 6;
  RoundingScene scene;
  int patch = 0;
  for (double leg : legs)
    for (const auto &axis : axes) {
      double anchor[3] = {offset * towards.x + 0.02 * patch * apart.x,
                          offset * towards.y + 0.02 * patch * apart.y,
                          offset * towards.z + 0.02 * patch * apart.z};
      const Vec3 &u = axis[0], &v = axis[1];
      auto at = [&](int i, int j) {
        corpus::Point p = {anchor[0] + (i * u.x + j * v.x) * leg,
                           anchor[1] + (i * u.y + j * v.y) * leg,
                           anchor[2] + (i * u.z + j * v.z) * leg};
        for (double &c : p) c = (floatExact ? (double)(float)c : c) * scale;
        return p;
      };
      bool shared = patch % 2 == 0;
      int base = (int)scene.mesh.points.size();
      if (shared)
        for (int j = 0; j <= n; j++)
          for (int i = 0; i <= n; i++) scene.mesh.points.push_back(at(i, j));
      auto corner = [&](int i, int j) {
        if (shared) return base + j * (n + 1) + i;
        scene.mesh.points.push_back(at(i, j));
        return (int)scene.mesh.points.size() - 1;
      };
      for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
          // The diagonal alternates, so right angles point every way.
          if ((i + j) % 2) {
            scene.mesh.polygons.push_back({corner(i, j), corner(i + 1, j), corner(i + 1, j + 1)});
            scene.mesh.polygons.push_back({corner(i, j), corner(i + 1, j + 1), corner(i, j + 1)});
          } else {
            scene.mesh.polygons.push_back({corner(i, j), corner(i + 1, j), corner(i, j + 1)});
            scene.mesh.polygons.push_back({corner(i + 1, j), corner(i + 1, j + 1), corner(i, j + 1)});
          }
          for (int k = 0; k < 2; k++) {
            scene.legs.push_back(leg * scale);
            scene.frame.push_back({axis[0], axis[1], axis[2]});
          }
        }
      patch++;
    }
  // Further copies of every triangle over the same points: every hit ties.
  const size_t made = scene.mesh.polygons.size();
  for (int copy = 1; copy < copies; copy++)
    for (size_t polygon = 0; polygon < made; polygon++) {
      scene.mesh.polygons.push_back(scene.mesh.polygons[polygon]);
      scene.legs.push_back(scene.legs[polygon]);
      scene.frame.push_back(scene.frame[polygon]);
    }
  return scene;
}

// The casts of a rounding family compared field by field, counting the casts that differ.
struct DifferenceCount {
  int casts = 0, differing = 0, hits = 0;
  std::string first;

  void note(const Hits &fast, const Hits &plain, const std::string &name) {
    casts++;
    hits += plain.frontPoly != nullptr || plain.backPoly != nullptr;
    if (fast == plain) return;
    if (differing++ == 0)
      first = name + "\n  fast:  " + describe(fast) + "\n  plain: " + describe(plain);
  }

  void body(InstData &inst, const double p[3], const double d[3], const std::string &name) {
    getCollisionPoly(&inst, p, d);
    Hits fast = hitsOf(inst);
    plainBodyCast(inst, p, d);
    note(fast, hitsOf(inst), name);
  }

  void self(InstData &inst, PointData *point, const double d[3], const std::string &name) {
    Hits fast, plain;
    selfCastByBothWalks(inst, point, d, fast, plain);
    note(fast, plain, name + " (self)");
  }
};

enum RayAim { kAimAtCorners, kAimAlongSides, kAimNearlyParallel, kAimAtGridBoxes };

// A ray of the family: its direction d and origin p, and the skin point of the self cast
// with it.
void aimRay(std::mt19937 &rng, RayAim aim, const RoundingScene &scene,
            const std::vector<const PolyMat3DNode *> &nodes, double p[3], double d[3],
            int *selfPoint) {
  std::uniform_real_distribution<double> unitRange(-1.0, 1.0);
  const int polygon = (int)(rng() % scene.mesh.polygons.size());
  const std::vector<int> &corners = scene.mesh.polygons[polygon];
  const double leg = scene.legs[polygon];
  const std::array<Vec3, 3> &frame = scene.frame[polygon];
  auto pos = [&](int i) { return scene.mesh.points[corners[i]]; };
  const int i = (int)(rng() % 3), j = (i + 1) % 3;
  *selfPoint = corners[i];
  double target[3];
  for (int k = 0; k < 3; k++) target[k] = pos(i)[k];
  Vec3 dv = randomDirection(rng, rng() % 2);
  switch (aim) {
    case kAimAtCorners:
      if (rng() % 3 == 0) dv = rng() % 2 ? frame[2] : Vec3{-frame[2].x, -frame[2].y, -frame[2].z};
      break;
    case kAimAlongSides: {
      Vec3 side = unit({pos(j)[0] - pos(i)[0], pos(j)[1] - pos(i)[1], pos(j)[2] - pos(i)[2]});
      if (rng() % 2) {
        dv = side;  // along the side's own line, in the patch's plane
      } else {
        const double t = rng() % 2 ? 0.5 : 0.25;
        for (int k = 0; k < 3; k++) target[k] = pos(i)[k] + (pos(j)[k] - pos(i)[k]) * t;
      }
      break;
    }
    case kAimNearlyParallel: {
      const double tilt = std::pow(10.0, -2.0 - (int)(rng() % 4) * 2.0) * (rng() % 2 ? 1 : -1);
      const double angle = unitRange(rng) * M_PI;
      const Vec3 &u = frame[0], &v = frame[1], &w = frame[2];
      dv = unit({std::cos(angle) * u.x + std::sin(angle) * v.x + tilt * w.x,
                 std::cos(angle) * u.y + std::sin(angle) * v.y + tilt * w.y,
                 std::cos(angle) * u.z + std::sin(angle) * v.z + tilt * w.z});
      if (rng() % 2)
        for (int k = 0; k < 3; k++) target[k] = (pos(0)[k] + pos(1)[k] + pos(2)[k]) / 3.0;
      break;
    }
    case kAimAtGridBoxes: {
      const PolyMat3DNode *node = nodes[rng() % nodes.size()];
      for (int k = 0; k < 3; k++) {
        const int pick = (int)(rng() % 3);
        target[k] = pick == 0 ? node->boxMin[k] : pick == 1 ? node->boxMax[k] : target[k];
      }
      break;
    }
  }
  d[0] = dv.x;
  d[1] = dv.y;
  d[2] = dv.z;
  // From just before the target, from farther off, from far out along the ray, or from a
  // million units away, where the frame's rounding dwarfs the triangles.
  const double before[4] = {2.5 * leg, 40 * leg, 0.3, 1e6};
  const double s = before[rng() % 4];
  for (int k = 0; k < 3; k++) p[k] = target[k] - s * d[k];
}

TEST(RayCastEquality, CastsWhereFloatsRoundMatchThePlainWalk) {
  struct Row {
    const char *name;
    RayAim aim;
    double scale;
    bool floatExact;
    int copies = 1;
  } rows[] = {
      {"tiny right triangles, rays at their corners", kAimAtCorners, 1, false},
      {"tiny right triangles, rays along and across their sides", kAimAlongSides, 1, false},
      {"tiny right triangles, rays nearly parallel to them", kAimNearlyParallel, 1, false},
      {"tiny right triangles, rays through grid box corners and faces", kAimAtGridBoxes, 1, false},
      {"tiny right triangles scaled by 1e-6, rays at their corners", kAimAtCorners, 1e-6, false},
      {"tiny right triangles scaled by 1e-6, rays along their sides", kAimAlongSides, 1e-6, false},
      {"float corners a few float steps apart, rays at their corners", kAimAtCorners, 1, true},
      {"float corners a few float steps apart, rays along their sides", kAimAlongSides, 1, true},
      {"tiny right triangles twice over (every hit ties), rays at their corners", kAimAtCorners, 1,
       false, 2},
  };
  const double offsets[] = {1, 1e2, 1e4, 1e6};
  for (const Row &row : rows) {
    DifferenceCount count;
    for (double offset : offsets) {
      RoundingScene scene = makeRoundingScene(offset, row.scale, row.floatExact, row.copies);
      CastWorld world;
      std::vector<PointData *> skinPoints = world.skin.addMesh(scene.mesh);
      world.body.addMesh(scene.mesh);
      world.body.build();
      world.skin.build();
      std::vector<const PolyMat3DNode *> nodes = nodesOf(world.body.grid());
      std::mt19937 rng(offset * 13 + row.aim + (row.copies - 1) * 7);
      for (int ray = 0; ray < 1000; ray++) {
        double p[3], d[3];
        int selfPoint;
        aimRay(rng, row.aim, scene, nodes, p, d, &selfPoint);
        std::string name = std::string(row.name) + ", offset " + std::to_string(offset) +
                           ", ray " + std::to_string(ray);
        count.body(*world.inst, p, d, name);
        count.self(*world.inst, skinPoints[selfPoint], d, name);
      }
    }
    EXPECT_EQ(count.differing, 0) << row.name << ": " << count.differing << " of " << count.casts
                                  << " casts differ; the first:\n" << count.first;
    EXPECT_GT(count.hits, count.casts / 8) << row.name;
  }
}

}  // namespace
