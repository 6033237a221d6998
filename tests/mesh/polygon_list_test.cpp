// Polygon lists: edge sharing and its direction rule, adjacency growth past the built-in
// storage, the quad rule, and the room a polygon needs before it is added.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "mesh/mesh.h"
#include "mesh/pools.h"
#include "mesh_fixture.h"

namespace {

using meshtest::addPoints;
using meshtest::AllocScope;
using meshtest::recordOf;
using meshtest::ScanRun;
using meshtest::SkinScene;

// Indices of the five points in the order addFivePoints adds them. The triangles, neighbour
// lookups and expected records below all rest on that order, so the two must change together.
enum { A, B, C, D, E };

void addFivePoints(host::Layer &layer) {
  addPoints(layer, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {-1, 1, 0}});
}

// The corner index of the side from->to in a triangle, or -1.
int sideOf(const PolyData *poly, const PointData *from, const PointData *to) {
  // The modulo closes the ring, so the last corner pairs with the first. Direction counts: in
  // triangle {C, B, D}, C -> B is side 0, while asking for B -> C gives -1.
  for (int k = 0; k < poly->numCorners; ++k)
    if (poly->corners[k] == from && poly->corners[(k + 1) % poly->numCorners] == to) return k;
  return -1;
}

// In each row the first triangle runs B -> C, which fixes the edge's direction as pointA = B and
// pointB = C. The later triangles then meet an existing edge and can only fill polyB or stay off
// it.
TEST(PolygonList, ASecondPolygonAttachesOnlyWhenItRunsTheSideBackwards) {
  struct Row {
    const char *name;
    std::vector<std::vector<int>> triangles;
    int edges;
    int polyB;                   // index of the triangle that becomes polyB of edge B-C; -1 none
    std::vector<bool> attached;  // per triangle: its B-C side has an edge entry
  };
  // A triangle that meets B-C again adds only its two other sides, attached or not: 3 + 2 = 5
  // edges with two triangles, 3 + 2 + 2 = 7 with three.
  const Row rows[] = {
      {"reverse run shares the edge", {{A, B, C}, {C, B, D}}, 5, 1, {true, true}},
      {"same direction stays unattached", {{A, B, C}, {B, C, D}}, 5, -1, {true, false}},
      {"third polygon on a full edge",
       {{A, B, C}, {C, B, D}, {C, B, E}},
       7,
       1,
       {true, true, false}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    SkinScene s;
    addFivePoints(*s.skin);
    for (const std::vector<int> &t : r.triangles) s.skin->addPolygon(t);
    ScanRun run(s.scene);
    run.scanSkin();
    const MeshData &mesh = run.inst.fgMesh;
    meshtest::expectConsistentMesh(mesh, r.name);
    EXPECT_EQ(mesh.numEdges, r.edges);
    PointData *b = recordOf(s.skin->points[B]), *c = recordOf(s.skin->points[C]);
    int j = meshtest::findNeighborIndex(b, c);
    ASSERT_GE(j, 0);
    const EdgeData *bc = b->edges[j];
    // Pool order is the order of r.triangles here, since each triangle yields one record. That
    // lets r.polyB and r.attached be used as indices into polys.
    std::vector<PolyData *> polys = meshtest::polysInScanOrder(mesh);
    EXPECT_EQ(bc->pointA, b);
    EXPECT_EQ(bc->pointB, c);
    EXPECT_EQ(bc->polyA, polys[0]);
    // In {A, B, C} the edge's pointA, B, is corner 1 and its pointB, C, is corner 2.
    EXPECT_EQ(bc->polyACornerA, 1);
    EXPECT_EQ(bc->polyACornerB, 2);
    if (r.polyB < 0) {
      EXPECT_EQ(bc->polyB, nullptr);
    } else {
      EXPECT_EQ(bc->polyB, polys[r.polyB]);
      // The second triangle {C, B, D} holds the same two points the other way round: B is its
      // corner 1 and C its corner 0.
      EXPECT_EQ(bc->polyBCornerA, 1);
      EXPECT_EQ(bc->polyBCornerB, 0);
    }
    for (size_t t = 0; t < polys.size(); ++t) {
      // A triangle may run the pair either way, so both directions are tried before the side
      // counts as missing.
      int side = sideOf(polys[t], b, c);
      if (side < 0) side = sideOf(polys[t], c, b);
      ASSERT_GE(side, 0) << "triangle " << t;
      EXPECT_EQ(polys[t]->edges[side] == bc, r.attached[t]) << "triangle " << t;
      // An unattached side must be null, not merely different from bc; expectConsistentMesh skips
      // null sides and would not tell which ones they are.
      if (!r.attached[t]) {
        EXPECT_EQ(polys[t]->edges[side], nullptr) << "triangle " << t;
      }
    }
  }
}

TEST(PolygonList, ListsRunFromNewestToOldest) {
  SkinScene s;
  addFivePoints(*s.skin);
  s.skin->addPolygon({A, B, C});
  s.skin->addPolygon({C, B, D});
  ScanRun run(s.scene);
  run.scanSkin();
  const MeshData &mesh = run.inst.fgMesh;
  EXPECT_EQ(mesh.polyList, &mesh.polyPool[1]);
  EXPECT_EQ(mesh.polyList->next, &mesh.polyPool[0]);
  // D is the only point the second triangle adds, so it heads the list, followed by C, the last
  // corner of the first triangle.
  EXPECT_EQ(mesh.pointList, recordOf(s.skin->points[D]));
  EXPECT_EQ(mesh.pointList->next, recordOf(s.skin->points[C]));
  EXPECT_EQ(mesh.edgeList->pointA, recordOf(s.skin->points[B]));  // side B -> D, made last
  EXPECT_EQ(mesh.edgeList->pointB, recordOf(s.skin->points[D]));
  // Sides are taken from (last corner -> first corner) on, so the oldest edge runs C -> A.
  EXPECT_EQ(mesh.edgePool[0].pointA, recordOf(s.skin->points[C]));
  EXPECT_EQ(mesh.edgePool[0].pointB, recordOf(s.skin->points[A]));
  EXPECT_EQ(mesh.edgePool[0].polyACornerA, 2);
  EXPECT_EQ(mesh.edgePool[0].polyACornerB, 0);
}

// Heap arrays appear past 8 polygons and 10 neighbours with room for 16 entries, move to
// arrays of twice the room when full, and the arrays they replace are freed. An open fan of k
// triangles gives its hub k polygons and k + 1 neighbours.
TEST(PolygonList, AdjacencyMovesToHeapArraysThatDoubleWhenFull) {
  struct Row {
    const char *name;
    int triangles;
    int64_t allocs, frees;  // beyond the three pools
  };
  // Each move takes two arrays, for polygons with their corner numbers or for neighbours with
  // their edges. With 100 triangles both kinds pass through four rooms: 2 * 4 * 2 = 16
  // allocations, of which the last room's 4 arrays are still held, leaving 12 frees.
  const Row rows[] = {
      {"8 polygons, 9 neighbours: all built in", 8, 0, 0},
      {"9 polygons on the heap, 10 neighbours built in", 9, 2, 0},
      {"10 polygons, 11 neighbours on the heap", 10, 4, 0},
      {"16 polygons fill their room, 17 neighbours move to room 32", 16, 6, 2},
      {"17 polygons move to room 32, 18 neighbours", 17, 8, 4},
      {"100 polygons, 101 neighbours: rooms 16, 32, 64, 128", 100, 16, 12},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    // Declared before the run so that the counters start at zero ahead of the pools and are reset
    // only after the run has released its meshes.
    AllocScope allocs;
    SkinScene s;
    meshtest::addFan(*s.skin, r.triangles, false);
    ScanRun run(s.scene);
    run.scanSkin();
    const ModuleAllocStats &stats = *moduleAllocStats();
    EXPECT_EQ(stats.allocCount - 3, r.allocs);
    EXPECT_EQ(stats.freeCount, r.frees);
    meshtest::expectConsistentMesh(run.inst.fgMesh, r.name);
    const PointData *hub = recordOf(s.skin->points[0]);
    ASSERT_EQ(hub->numPolys, r.triangles);
    ASSERT_EQ(hub->numNeighbors, r.triangles + 1);
    std::vector<PolyData *> polys = meshtest::polysInScanOrder(run.inst.fgMesh);
    for (int k = 0; k < r.triangles; ++k) {
      EXPECT_EQ(hub->polys[k], polys[k]) << k;
      EXPECT_EQ(hub->polyCorners[k], 0) << k;
    }
    // The first triangle meets the hub's sides (last -> hub) first: rim 2, then rim 1.
    for (int k = 0; k <= r.triangles; ++k) {
      // Every later triangle brings one new rim point, so entry 2 is point 3, entry 3 is point 4,
      // and so on.
      int rim = k == 0 ? 2 : k == 1 ? 1 : k + 1;
      EXPECT_EQ(hub->neighbors[k], recordOf(s.skin->points[rim])) << k;
    }
    // Released by hand so that the balance can be checked while the run still exists. The
    // destructor of ScanRun calls destroyMeshData again, so a second call on a released instance
    // has to be harmless.
    destroyMeshData(&run.inst);
    EXPECT_EQ(stats.allocCount, stats.freeCount);
  }
}

TEST(PolygonList, QuadRuleKeepsTurnsOrSplitsTheQuad) {
  struct Row {
    const char *name;
    meshtest::V3 p[4];
    // In these rows o is the dot product of the corner normals at P0 and P2, the triangles cut by
    // P1-P3, and l that at P1 and P3, cut by P0-P2. For the first kite the normals are 4 and 4,
    // then 2 and 6, giving 16 and 12.
    double o, l;
    std::vector<std::vector<int>> pieces;  // host corner indices in stored order
  };
  // The rows keep a quad when both products are positive and split it otherwise. The larger
  // product picks the diagonal: o > l turns the quad or cuts along P1-P3, and a tie stays with
  // P0-P2, as the square and the saddle show.
  const Row rows[] = {
      {"flat square keeps the host order",
       {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
       1,
       1,
       {{0, 1, 2, 3}}},
      {"saddle folds along P1-P3: two triangles along P0-P2",
       {{0, 0, 0}, {1, 0, -1}, {1, 1, 0}, {0, 1, -1}},
       -1,
       -1,
       {{0, 1, 2}, {2, 3, 0}}},
      {"kite with the better diagonal P1-P3 turns by one corner",
       {{-1, 0, 0}, {0, -1, 0}, {1, 0, 0}, {0, 3, 0}},
       16,
       12,
       {{1, 2, 3, 0}}},
      {"kite turned by one keeps the host order",
       {{0, -1, 0}, {1, 0, 0}, {0, 3, 0}, {-1, 0, 0}},
       12,
       16,
       {{0, 1, 2, 3}}},
      {"corners 3, 0 and 1 on one line (o = 0): two triangles along P0-P2",
       {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 0, 0}},
       0,
       1,
       {{0, 1, 2}, {2, 3, 0}}},
      {"dart with its dent at P1: two triangles along P1-P3",
       {{2, -2, 0}, {1, 0, 0}, {2, 2, 0}, {0, 0, 0}},
       4,
       -32,
       {{1, 2, 3}, {3, 0, 1}}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    double p[4][3];
    for (int i = 0; i < 4; ++i) {
      p[i][0] = r.p[i].x;
      p[i][1] = r.p[i].y;
      p[i][2] = r.p[i].z;
    }
    double o, l;
    getQuadDiagonalProducts(p[0], p[1], p[2], p[3], &o, &l);
    // Exact comparison works because the coordinates are small integers, whose products and sums a
    // double holds without rounding.
    EXPECT_EQ(o, r.o);
    EXPECT_EQ(l, r.l);

    SkinScene s;
    for (const meshtest::V3 &v : r.p) s.skin->addPoint(v.x, v.y, v.z);
    s.skin->addPolygon({0, 1, 2, 3});
    ScanRun run(s.scene);
    run.scanSkin();
    meshtest::expectConsistentMesh(run.inst.fgMesh, r.name);
    std::map<const PointData *, int> indexOf;
    for (int i = 0; i < 4; ++i) indexOf[recordOf(s.skin->points[i])] = i;
    std::vector<std::vector<int>> pieces;
    for (const PolyData *poly : meshtest::polysInScanOrder(run.inst.fgMesh)) {
      std::vector<int> corners;
      for (int k = 0; k < poly->numCorners; ++k) corners.push_back(indexOf.at(poly->corners[k]));
      pieces.push_back(corners);
      // Both halves of a split quad carry the host polygon's id.
      EXPECT_EQ(poly->id, run.session.polygonId(0, 0));
    }
    EXPECT_EQ(pieces, r.pieces);
    // A split adds the diagonal to the four outer sides.
    EXPECT_EQ(run.inst.fgMesh.numEdges, r.pieces.size() == 2 ? 5 : 4);
  }
}

// Polygons added straight to pools of a chosen size: a polygon is added whole when its
// records fit, else the mesh stays exactly as it was.
TEST(PolygonList, APolygonIsAddedOnlyWithRoomForAllItsRecords) {
  struct Row {
    const char *name;
    std::vector<std::vector<int>> polygons;
    int pointRoom, polyRoom, edgeRoom;
    int points, polys, edges;  // the mesh afterwards
    bool wellFormed;           // no corner repeated: the full invariants apply
  };
  // The second triangle {C, B, D} needs one point, one polygon and two edge records beyond the
  // first's 3, 1 and 3. Edge room 4 is therefore one short, and the whole triangle is refused.
  const Row rows[] = {
      {"exact room for the second triangle", {{A, B, C}, {C, B, D}}, 4, 2, 5, 4, 2, 5, true},
      {"no polygon record left", {{A, B, C}, {C, B, D}}, 4, 1, 5, 3, 1, 3, true},
      {"no point record left", {{A, B, C}, {C, B, D}}, 3, 2, 5, 3, 1, 3, true},
      {"one edge record short", {{A, B, C}, {C, B, D}}, 4, 2, 4, 3, 1, 3, true},
      {"an unknown corner", {{A, B, C}, {C, B, 99}}, 9, 9, 9, 3, 1, 3, true},
      {"a repeated corner makes one record", {{A, B, B}}, 2, 1, 2, 2, 1, 2, false},
      {"a repeated corner's own side needs its edge", {{A, B, B}}, 2, 1, 1, 0, 0, 0, false},
      {"a pair met twice in one quad makes one edge", {{A, B, A, C}}, 3, 1, 2, 3, 1, 2, false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    AllocScope allocs;
    SkinScene s;
    addFivePoints(*s.skin);
    ScanRun run(s.scene);
    MeshData &mesh = run.inst.fgMesh;
    // add1PolygonToList takes no mesh argument, and the layer scan is bypassed here, so the target
    // mesh is set by hand.
    run.inst.scanMesh = &mesh;
    ASSERT_EQ(allocateMeshPools(&mesh, r.pointRoom, r.polyRoom, r.edgeRoom), 1);
    MeshEditOp *op = run.session.op();
    // Runs before any polygon is added: the count at the end relies on points without a record
    // reading as null.
    op->pointScan(op->state, initPointUserData, &run.inst, OPLYR_PRIMARY);
    EDPolygonInfo source = {};
    source.pol = reinterpret_cast<LWPolID>(uintptr_t{7});
    std::string before;
    for (const std::vector<int> &polygon : r.polygons) {
      std::vector<LWPntID> ids;
      for (int index : polygon) ids.push_back(run.session.pointId(0, index));
      // Overwritten for each polygon, so after the loop it holds the mesh just before the last
      // one. A row that expects a refusal must therefore have it on its last polygon.
      before = meshtest::describeMesh(mesh);
      add1PolygonToList(&run.inst, &source, ids.data(), static_cast<int32_t>(ids.size()));
    }
    EXPECT_EQ(mesh.numPoints, r.points);
    EXPECT_EQ(mesh.numPolys, r.polys);
    EXPECT_EQ(mesh.numEdges, r.edges);
    if (r.wellFormed) meshtest::expectConsistentMesh(mesh, r.name);
    if (r.polys < static_cast<int>(r.polygons.size())) {
      EXPECT_EQ(meshtest::describeMesh(mesh), before);
    }
    int withRecord = 0;
    // Looks at the host's side, which describeMesh does not cover: a refused polygon must not
    // leave a record pointer in a point it touched.
    for (const host::Point &p : s.skin->points) withRecord += recordOf(p) != nullptr;
    EXPECT_EQ(withRecord, r.points);
    destroyMeshData(&run.inst);
    EXPECT_EQ(moduleAllocStats()->allocCount, moduleAllocStats()->freeCount);
  }
}

}  // namespace
