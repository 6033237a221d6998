// Layer scanning and release: counts and pool sizes per scene, the type filter, stray
// points, repeat scans, release, and what a failed allocation leaves behind.
#include <gtest/gtest.h>

#include <functional>

#include "mesh/mesh.h"
#include "mesh_fixture.h"

namespace {

using meshtest::addPoints;
using meshtest::ScanRun;
using meshtest::SkinScene;

using meshtest::AllocScope;

// Expected results of one skin scan. The capacities are estimates made from the host's counts plus
// 16 spare records, so they exceed the counts of records taken: a polygon of n >= 3 corners is
// estimated at n - 2 triangles and 2n - 3 edges, with no allowance for shared edges. The cube's
// six quads give 6 * 2 = 12 triangles and 6 * 5 = 30 edges, though only 6 polygons and 12 edges
// are taken.
struct CountRow {
  const char *name;
  std::function<void(host::Layer &)> build;
  int points, polys, edges, borderPoints;
  int pointCapacity, polyCapacity, edgeCapacity;
};

TEST(LayerScan, CountsAdjacencyAndPoolSizesPerScene) {
  const CountRow rows[] = {
      {"one triangle",
       [](host::Layer &l) {
         addPoints(l, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
         l.addPolygon({0, 1, 2});
       },
       3, 1, 3, 3, 19, 17, 19},
      {"closed cube of quads", meshtest::addCube, 8, 6, 12, 0, 8 + 16, 12 + 16, 30 + 16},
      {"square of two triangles", meshtest::addTwoTriangleSquare, 4, 2, 5, 4, 20, 18, 22},
      {"grid of four quads: only the centre is inside",
       [](host::Layer &l) {
         // Points are numbered row by row, so the quad at x, y starts at y * 3 + x and the centre
         // is point 4. It is the one point whose edges all have two polygons, which leaves 8
         // border points.
         for (int y = 0; y < 3; ++y)
           for (int x = 0; x < 3; ++x) l.addPoint(x, y, 0);
         for (int y = 0; y < 2; ++y)
           for (int x = 0; x < 2; ++x) {
             int a = y * 3 + x;
             l.addPolygon({a, a + 1, a + 4, a + 3});
           }
       },
       9, 4, 12, 8, 25, 24, 36},
      {"estimate counts every polygon, whatever its type or size",
       [](host::Layer &l) {
         addPoints(l, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 2, 0}, {3, 3, 0}, {4, 1, 0}});
         // Only this triangle is kept, yet all four polygons enter the estimate: 1 + 1 + 3 + 1 = 6
         // triangles and 3 + 2 + 7 + 1 = 13 edges, so with the spare 16 the capacities are 22 and
         // 29. The 6 host points give 22 as well.
         l.addPolygon({0, 1, 2});
         l.addPolygon({3, 4}, LWPOLTYPE_CURV);           // 2 edges, 1 triangle
         l.addPolygon({0, 1, 2, 3, 4}, LWPOLTYPE_CURV);  // 7 edges, 3 triangles
         l.addPolygon({5}, LWPOLTYPE_FACE);              // 1 edge, 1 triangle
       },
       3, 1, 3, 3, 22, 22, 29},
  };
  for (const CountRow &r : rows) {
    SCOPED_TRACE(r.name);
    SkinScene s;
    r.build(*s.skin);
    // A body point must not enter the skin's estimate: counted in, it would raise the single
    // triangle's point capacity from 19 to 20.
    s.body->addPoint(0, 0, -1);
    ScanRun run(s.scene);
    ASSERT_EQ(run.scanSkin(), 1);
    MeshData &mesh = run.inst.fgMesh;
    EXPECT_EQ(mesh.numPoints, r.points);
    EXPECT_EQ(mesh.numPolys, r.polys);
    EXPECT_EQ(mesh.numEdges, r.edges);
    EXPECT_EQ(mesh.pointCapacity, r.pointCapacity);
    EXPECT_EQ(mesh.polyCapacity, r.polyCapacity);
    EXPECT_EQ(mesh.edgeCapacity, r.edgeCapacity);
    meshtest::expectConsistentMesh(mesh, r.name);
    // Border marks are not set by the scan, so this call has to come before the border points are
    // counted.
    setEdgeLengthsAndBorders(&run.inst, &mesh);
    EXPECT_EQ(meshtest::countBorderPoints(mesh), r.borderPoints);
    EXPECT_EQ(run.inst.scanMesh, &mesh);
  }
}

TEST(LayerScan, CubeEdgesAllHaveTwoPolygons) {
  SkinScene s;
  meshtest::addCube(*s.skin);
  ScanRun run(s.scene);
  run.scanSkin();
  for (const EdgeData *e = run.inst.fgMesh.edgeList; e; e = e->next) {
    EXPECT_NE(e->polyA, nullptr);
    EXPECT_NE(e->polyB, nullptr);
  }
  // All corpus cube faces are quads, hence four sides each: 6 * 4 = 24 sides fill both polygon
  // places of the 12 edges, and none may be left unattached.
  for (const PolyData *p = run.inst.fgMesh.polyList; p; p = p->next)
    for (int k = 0; k < 4; ++k) EXPECT_NE(p->edges[k], nullptr);
}

TEST(LayerScan, TakesOnlyFacePatchAndSubdivisionPolygons) {
  struct Row {
    const char *name;
    uint32_t type;
    bool taken;
  };
  const Row rows[] = {
      {"FACE", LWPOLTYPE_FACE, true},
      {"PTCH", LWPOLTYPE_PTCH, true},
      {"SUBD", LWPOLTYPE_SUBD, true},
      {"CURV", LWPOLTYPE_CURV, false},
      {"BONE", LWID_('B', 'O', 'N', 'E'), false},
      {"lower-case face", LWID_('f', 'a', 'c', 'e'), false},
  };
  for (const Row &r : rows) {
    SkinScene s;
    addPoints(*s.skin, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    // A triangle and a quad of the same type show that the filter treats both sizes alike. They
    // share corners 0 to 2, so a taken type gives 4 point records, not 7.
    s.skin->addPolygon({0, 1, 2}, r.type);
    s.skin->addPolygon({0, 1, 2, 3}, r.type);
    ScanRun run(s.scene);
    // The scan returns 1 even when the filter rejects every polygon: the result says that the
    // layer had points and polygons to read, not that the mesh received any.
    ASSERT_EQ(run.scanSkin(), 1) << r.name;
    EXPECT_EQ(run.inst.fgMesh.numPolys, r.taken ? 2 : 0) << r.name;
    EXPECT_EQ(run.inst.fgMesh.polyList != nullptr, r.taken) << r.name;
    EXPECT_EQ(run.inst.fgMesh.numPoints, r.taken ? 4 : 0) << r.name;
  }
}

TEST(LayerScan, PointsOfNoKeptPolygonGetNoRecord) {
  SkinScene s;
  addPoints(*s.skin, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {6, 6, 6}, {7, 7, 7}});
  s.skin->addPolygon({0, 1, 2});
  s.skin->addPolygon({4, 5}, LWPOLTYPE_CURV);
  s.skin->addPolygon({3, 4});  // a two-point face is no polygon either
  // Stale user data from an earlier edit must be cleared, not trusted.
  for (host::Point &p : s.skin->points) memset(p.userData, 0xAB, sizeof p.userData);
  ScanRun run(s.scene);
  run.scanSkin();
  EXPECT_EQ(run.inst.fgMesh.numPoints, 3);
  // The 0xAB fill is a non-null pointer pattern, so a null here can only come from the scan having
  // written it.
  for (int i = 3; i < 6; ++i) EXPECT_EQ(meshtest::recordOf(s.skin->points[i]), nullptr) << i;
  for (int i = 0; i < 3; ++i) {
    PointData *record = meshtest::recordOf(s.skin->points[i]);
    ASSERT_NE(record, nullptr) << i;
    EXPECT_EQ(record->id, run.session.pointId(0, i));
    EXPECT_EQ(record->pos[0], s.skin->points[i].pos[0]);
  }
}

TEST(LayerScan, PointRecordsCopyTheHostPoint) {
  SkinScene s;
  s.skin->addPoint(1, 2, 3, EDDF_SELECT);
  s.skin->addPoint(4, 5, 6, 0);
  s.skin->addPoint(7, 8, 9, 0x10);  // only bit 0 is the selection
  s.skin->addPolygon({0, 1, 2});
  ScanRun run(s.scene);
  run.scanSkin();
  const uint8_t selected[] = {1, 0, 0};
  for (int i = 0; i < 3; ++i) {
    const PointData *p = meshtest::recordOf(s.skin->points[i]);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->selected, selected[i]) << i;
    // A lone triangle's points do lie on a border, but the mark and the normal stay zero until the
    // later passes over the mesh fill them in.
    EXPECT_EQ(p->onBorder, 0) << i;
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(p->origPos[k], s.skin->points[i].pos[k]);
      EXPECT_EQ(p->pos[k], s.skin->points[i].pos[k]);
      EXPECT_EQ(p->normal[k], 0.0);
    }
  }
}

// The two flags of addLayer put a layer in the skin set, the body set or neither. Both body layers
// end up in one mesh, so its counts are sums: 6 + 1 polygons, 8 + 3 points and 12 + 3 edges. The
// layer in neither set gets no records.
TEST(LayerScan, SelectorsReadTheirOwnLayerSets) {
  host::Scene scene;
  host::Layer &skin = scene.addLayer(true, false);
  host::Layer &bodyA = scene.addLayer(false, true);
  host::Layer &hidden = scene.addLayer(false, false);
  host::Layer &bodyB = scene.addLayer(false, true);
  meshtest::addTwoTriangleSquare(skin);
  meshtest::addCube(bodyA);
  meshtest::addTwoTriangleSquare(hidden);
  addPoints(bodyB, {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}});
  bodyB.addPolygon({0, 1, 2});
  ScanRun run(scene);
  run.scanSkin();
  run.scanBody();
  EXPECT_EQ(run.inst.fgMesh.numPolys, 2);
  EXPECT_EQ(run.inst.bgMesh.numPolys, 7);
  EXPECT_EQ(run.inst.bgMesh.numPoints, 11);
  EXPECT_EQ(run.inst.bgMesh.numEdges, 15);
  meshtest::expectConsistentMesh(run.inst.bgMesh, "two background layers");
  EXPECT_EQ(meshtest::recordOf(hidden.points[0]), nullptr);
}

TEST(LayerScan, EmptyLayerSetsAreNotScanned) {
  struct Row {
    const char *name;
    std::function<void(host::Layer &)> build;
  };
  const Row rows[] = {
      {"no points", [](host::Layer &) {}},
      {"points but no polygons",
       [](host::Layer &l) {
         addPoints(l, {{0, 0, 0}, {1, 1, 1}});
       }},
  };
  for (const Row &r : rows) {
    // Declared before the ScanRun so that it is destroyed after it: the run's release still counts
    // in this scope, and the counters are reset last.
    AllocScope allocs;
    SkinScene s;
    r.build(*s.skin);
    ScanRun run(s.scene);
    EXPECT_EQ(run.scanSkin(), 0) << r.name;
    const MeshData &mesh = run.inst.fgMesh;
    EXPECT_EQ(mesh.pointPool, nullptr) << r.name;
    EXPECT_EQ(mesh.polyList, nullptr) << r.name;
    EXPECT_EQ(mesh.numPoints, 0) << r.name;
    EXPECT_EQ(mesh.numPolys, 0) << r.name;
    // An empty set has to be recognised from its counts alone, before a pool is requested or the
    // polygons are walked.
    EXPECT_EQ(moduleAllocStats()->attempts, 0) << r.name;
    EXPECT_EQ(run.session.counters().polyScans, 0) << r.name;
  }
}

TEST(LayerScan, RepeatScansGiveIdenticalMeshes) {
  SkinScene s;
  meshtest::addCube(*s.skin);
  meshtest::addFan(*s.skin, 12, true);
  addPoints(*s.skin, {{0, 0, 3}, {1, 0, 3}, {1, 1, 3.5}, {0, 1, 3}});
  // The cube takes points 0 to 7 and the fan's hub and 12 rim points take 8 to 20, so the quad's
  // corners start at 21.
  s.skin->addPolygon({21, 22, 23, 24});
  ScanRun first(s.scene);
  first.scanSkin();
  std::string before = meshtest::describeMesh(first.inst.fgMesh);
  // The first mesh is released before its instance is scanned again. The text form names records
  // by host identifiers and not by address, so pools that land elsewhere in memory still compare
  // equal.
  destroyMeshData(&first.inst);
  first.scanSkin();
  EXPECT_EQ(meshtest::describeMesh(first.inst.fgMesh), before);
  ScanRun second(s.scene);
  second.scanSkin();
  EXPECT_EQ(meshtest::describeMesh(second.inst.fgMesh), before);
}

TEST(LayerScan, ReleaseFreesExactlyWhatTheScanAllocatedAndRepeats) {
  AllocScope allocs;
  SkinScene s;
  meshtest::addFan(*s.skin, 14, true);  // hub with 14 polygons and 14 neighbours
  meshtest::addFan(*s.body, 9, false);  // hub with 9 polygons and 10 neighbours
  ScanRun run(s.scene);
  run.scanSkin();
  run.scanBody();
  const ModuleAllocStats &stats = *moduleAllocStats();
  // Each mesh has a point, a polygon and an edge pool. Both hubs have more than 8 polygons, which
  // no longer fit in the record's inline arrays, so the count must exceed six.
  EXPECT_GT(stats.allocCount, 6);  // six pools and the hubs' heap arrays
  destroyMeshData(&run.inst);
  EXPECT_EQ(stats.allocCount, stats.freeCount);
  MeshData empty;
  memset(&empty, 0, sizeof empty);
  for (const MeshData *mesh : {&run.inst.fgMesh, &run.inst.bgMesh}) {
    EXPECT_EQ(mesh->pointList, nullptr);
    EXPECT_EQ(mesh->polyPool, nullptr);
    EXPECT_EQ(mesh->edgePool, nullptr);
    EXPECT_EQ(mesh->numPoints + mesh->numPolys + mesh->numEdges, 0);
    EXPECT_EQ(mesh->polyCapacity, 0);
  }
  int64_t frees = stats.freeCount;
  // A second release must find nothing left to free. ScanRun's destructor relies on this, since it
  // releases the same instance once more after the test has done so.
  destroyMeshData(&run.inst);
  EXPECT_EQ(stats.freeCount, frees);
  EXPECT_EQ(memcmp(&run.inst.fgMesh, &empty, sizeof empty), 0);
}

TEST(LayerScan, ReleaseAlsoFreesTheTriangulationWorkspace) {
  AllocScope allocs;
  InstData inst;
  memset(&inst, 0, sizeof inst);
  // The workspace is taken from moduleAlloc so that its release shows in the counters. No mesh was
  // scanned, so the single free expected below also shows that null pools are not counted as
  // frees.
  inst.triangulation.vertexPool = (TCDVertex *)moduleAlloc(sizeof(TCDVertex) * 8);
  inst.triangulation.capacity = 8;
  destroyMeshData(&inst);
  EXPECT_EQ(inst.triangulation.vertexPool, nullptr);
  EXPECT_EQ(inst.triangulation.capacity, 0);
  EXPECT_EQ(moduleAllocStats()->freeCount, 1);
}

// Allocation attempts of a skin fan of 11 triangles: 1-3 the pools; the ninth triangle
// moves the hub's polygons to the heap (4, 5); the tenth moves them again (6, 7) and the
// hub's neighbours (8, 9); the eleventh moves both again (10-13).
TEST(LayerScan, FailedAllocationsLeaveAnEmptyMeshOrSkipOnePolygon) {
  struct Row {
    const char *name;
    // failAt is the number of the first attempt to fail, starting at 1. With failEvery at 0 only
    // that attempt fails; with 1 every later attempt fails too.
    int64_t failAt, failEvery;
    int polys;  // -1: the mesh is empty
    int hubPolys;
    int hubNeighbors;
  };
  const Row rows[] = {
      {"point pool", 1, 0, -1, 0, 0},
      {"polygon pool", 2, 0, -1, 0, 0},
      {"edge pool", 3, 0, -1, 0, 0},
      {"ninth polygon's first array", 4, 0, 10, 10, 12},
      {"ninth polygon's second array", 5, 0, 10, 10, 12},
      {"tenth polygon's neighbour array", 6, 0, 10, 10, 12},
      {"tenth polygon's edge array", 7, 0, 10, 10, 12},
      {"every growth from the ninth polygon on", 4, 1, 8, 8, 9},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    AllocScope allocs;
    SkinScene s;
    meshtest::addFan(*s.skin, 11, false);
    ScanRun run(s.scene);
    // Failures are set just before the scan, with the attempt counter still at zero, so that
    // attempt 1 is the point pool.
    moduleAllocStats()->failAt = r.failAt;
    moduleAllocStats()->failEvery = r.failEvery;
    // The result is 1 even when a pool could not be allocated, so a caller has to look at the mesh
    // itself to learn that it is empty.
    EXPECT_EQ(run.scanSkin(), 1);
    const MeshData &mesh = run.inst.fgMesh;
    if (r.polys < 0) {
      EXPECT_EQ(mesh.pointPool, nullptr);
      EXPECT_EQ(mesh.polyPool, nullptr);
      EXPECT_EQ(mesh.edgePool, nullptr);
      EXPECT_EQ(mesh.polyList, nullptr);
      EXPECT_EQ(mesh.numPoints + mesh.numPolys + mesh.numEdges, 0);
      EXPECT_EQ(mesh.pointCapacity + mesh.polyCapacity + mesh.edgeCapacity, 0);
      // Checked before destroyMeshData runs: when the second or third pool fails, the scan itself
      // must give back the pools it already holds.
      EXPECT_EQ(moduleAllocStats()->allocCount, moduleAllocStats()->freeCount);
    } else {
      EXPECT_EQ(mesh.numPolys, r.polys);
      meshtest::expectConsistentMesh(mesh, r.name);
      const PointData *hub = meshtest::recordOf(s.skin->points[0]);
      ASSERT_NE(hub, nullptr);
      EXPECT_EQ(hub->numPolys, r.hubPolys);
      EXPECT_EQ(hub->numNeighbors, r.hubNeighbors);
    }
    destroyMeshData(&run.inst);
    // Covers a growth that fails halfway: when attempt 5 fails, the array from attempt 4 must
    // still be freed exactly once.
    EXPECT_EQ(moduleAllocStats()->allocCount, moduleAllocStats()->freeCount);
  }
}

// A point without a finite position would turn every normal and kernel result around it
// into NaN: its polygons stay out of the mesh, and so does the point.
TEST(LayerScan, NonFiniteCornersKeepTheirPolygonsOut) {
  SkinScene s;
  addPoints(*s.skin, {{0, 0, 0}, {NAN, 0, 0}, {0, INFINITY, 0}, {1, 1, 0}, {2, 0, 0}});
  // This quad uses both non-finite points and is dropped whole. Its corners 0 and 3 still get
  // records through the finite triangle, which gives 3 points in all.
  s.skin->addPolygon({0, 1, 2, 3});
  s.skin->addPolygon({0, 4, 3});
  ScanRun run(s.scene);
  run.scanSkin();
  ASSERT_EQ(run.inst.fgMesh.numPolys, 1);
  EXPECT_EQ(run.inst.fgMesh.numPoints, 3);
  EXPECT_EQ(meshtest::recordOf(s.skin->points[1]), nullptr);
  EXPECT_EQ(meshtest::recordOf(s.skin->points[2]), nullptr);
  meshtest::expectConsistentMesh(run.inst.fgMesh, "finite triangle only");
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
namespace {

// The untaken part of a pool is poisoned: a read past the last taken record is caught.
TEST(LayerScanDeathTest, ReadingPastTheTakenRecordsIsCaught) {
  meshtest::SkinScene s;
  meshtest::addTwoTriangleSquare(*s.skin);
  meshtest::ScanRun run(s.scene);
  run.scanSkin();
  // Volatile keeps the compiler from dropping the read whose value is thrown away in the death
  // test.
  volatile const PointData *pool = run.inst.fgMesh.pointPool;
  int32_t taken = run.inst.fgMesh.numPoints;
  EXPECT_EQ(pool[taken - 1].numPolys, 1);  // the last point taken lies on one triangle
  // The pool has room for 20 points and 4 are taken, so this read stays inside the allocation;
  // only the poisoning of the unused part lets the sanitizer report it.
  EXPECT_DEATH({ (void)pool[taken].numPolys; }, "use-after-poison");
}

}  // namespace
#endif
