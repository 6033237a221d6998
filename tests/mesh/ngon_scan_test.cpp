// The n-gon cut through the host's layers: pieces of the worked examples, plane normals
// at straight first corners, skipped polygons, memory failures and the workspace's life.
#include <gtest/gtest.h>

#include <algorithm>

#include "mesh/mesh_fixture.h"
#include "triangulation/polygon_fixture.h"

namespace {

using tri::Corners;
using tri::Polygon;

const Polygon kConvexPentagon = {{0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {1, 3, 0}, {-1, 1, 0}};
const Polygon kLHexagon = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
const Polygon kStraightFirstCorner = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 1, 0}, {-1, 0, 0}};
const Polygon kRaisedSecondPoint = {{0, 0, 0}, {1, 0, 1e-9}, {1, 1, 0}, {-1, 1, 0}, {-1, 0, 0}};
const Polygon kCollinear = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};

// Adds the polygon's points (selected) and the polygon to the layer; answers its index.
int addPolygon(host::Layer &layer, const Polygon &poly) {
  std::vector<int> indices;
  for (const tri::P3 &p : poly) indices.push_back(layer.addPoint(p.x, p.y, p.z, EDDF_SELECT));
  return layer.addPolygon(indices);
}

// The mesh's polygons as point indices of the skin layer, turned to start at their
// smallest index so that cyclic orders compare equal.
std::vector<Corners> meshPieces(const meshtest::ScanRun &run, const MeshData &mesh, int firstPoint,
                                LWPolID onlyFrom = nullptr) {
  std::vector<Corners> out;
  for (const PolyData *poly = mesh.polyList; poly; poly = poly->next) {
    if (onlyFrom && poly->id != onlyFrom) continue;
    Corners c;
    for (int k = 0; k < poly->numCorners; k++)
      c.push_back(int(reinterpret_cast<uintptr_t>(poly->corners[k]->id)) - 1 - firstPoint);
    std::rotate(c.begin(), std::min_element(c.begin(), c.end()), c.end());
    out.push_back(c);
  }
  (void)run;
  std::sort(out.begin(), out.end());
  return out;
}

Corners turned(Corners c) {
  std::rotate(c.begin(), std::min_element(c.begin(), c.end()), c.end());
  return c;
}

struct CutRow {
  const char *name;
  Polygon poly;
  std::vector<Corners> pieces;  // as cycles; empty: check the cover only
};

TEST(NgonCut, PiecesEnterTheMeshWithTheSourceWinding) {
  const CutRow rows[] = {
      {"convex pentagon: quad 3,4,0,1 and triangle 2,3,1",
       kConvexPentagon,
       {turned({3, 4, 0, 1}), turned({2, 3, 1})}},
      {"L-hexagon: quads 5,0,3,4 and 3,0,1,2",
       kLHexagon,
       {turned({5, 0, 3, 4}), turned({3, 0, 1, 2})}},
      {"pentagon with a straight first corner", kStraightFirstCorner, {}},
      {"pentagon with a first corner straight up to rounding", kRaisedSecondPoint, {}},
      {"star of 12 spikes that stops at the flip limit", tri::star(12, 0.9, 1), {}},
      {"tilted comb", tri::tilted(tri::comb(4)), {}},
      // So small and dense that every corner turns by less than the absolute straight-corner
      // tolerance: the cut tries them again with the tolerance scaled to their size.
      {"circle of 2000 points, radius 0.01", tri::regularPolygon(2000, 0.01), {}},
      {"circle of 64 points, radius 1e-4", tri::regularPolygon(64, 1e-4), {}},
      {"circle of 64 points, radius 1e-7", tri::regularPolygon(64, 1e-7), {}},
      {"tilted circle of 300 points, radius 1e-3", tri::tilted(tri::regularPolygon(300, 1e-3)), {}},
      {"star of 300 spikes, radius 1e-4", tri::star(300, 0.99e-4, 1e-4), {}},
      {"wavy circle of 1000 points, radius 1e-3", tri::wavyCircle(1000, 1e-3, 7, 1e-4), {}},
  };
  for (const CutRow &r : rows)
    for (bool reverse : {false, true}) {
      Polygon poly = reverse ? tri::reversed(r.poly) : r.poly;
      std::string name = std::string(r.name) + (reverse ? " reversed" : "");
      meshtest::SkinScene scene;
      addPolygon(*scene.skin, poly);
      meshtest::ScanRun run(scene.scene);
      ASSERT_EQ(run.scanSkin(), 1) << name;
      const MeshData &mesh = run.inst.fgMesh;
      meshtest::expectConsistentMesh(mesh, name);
      std::vector<Corners> pieces = meshPieces(run, mesh, 0);
      if (pieces.empty()) {
        ADD_FAILURE() << name << ": polygon lost";
        continue;
      }
      if (!r.pieces.empty() && !reverse) {
        std::vector<Corners> want = r.pieces;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(tri::describe(pieces), tri::describe(want)) << name;
      }
      tri::expectCoverWithOneWinding(poly, pieces, name);
      EXPECT_EQ(mesh.numPoints, int32_t(poly.size())) << name << ": every point used";
    }
}

TEST(NgonCut, PlaneNormalFallsBackAtStraightCorners) {
  const struct {
    const char *name;
    Polygon poly;
    double normal[3];  // the workspace's, the reverse of the plane normal
  } rows[] = {
      {"plain first corner", kConvexPentagon, {0, 0, -1}},
      {"straight first corner: taken at corner 1", kStraightFirstCorner, {0, 0, -1}},
      {"second point raised by 1e-9: the first corner counts as straight",
       kRaisedSecondPoint,
       {0, 0, -1}},
      {"all points on one line: (0, 0, -1) reversed", kCollinear, {0, 0, 1}},
  };
  for (const auto &r : rows) {
    meshtest::SkinScene scene;
    addPolygon(*scene.skin, r.poly);
    meshtest::ScanRun run(scene.scene);
    run.scanSkin();
    const double *n = run.inst.triangulation.normal;
    EXPECT_NEAR(n[0], r.normal[0], 1e-8) << r.name;
    EXPECT_NEAR(n[1], r.normal[1], 1e-8) << r.name;
    EXPECT_NEAR(n[2], r.normal[2], 1e-8) << r.name;
  }
}

// A polygon that cannot be cut adds nothing, and the scan goes on with the next one.
TEST(NgonCut, UncuttablePolygonsAreSkipped) {
  const struct {
    const char *name;
    Polygon poly;
  } rows[] = {
      {"all points on one line", kCollinear},
      {"a NaN coordinate", {{0, 0, 0}, {2, 0, 0}, {3, NAN, 0}, {1, 3, 0}, {-1, 1, 0}}},
      {"an infinite coordinate", {{0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {1, 3, INFINITY}, {-1, 1, 0}}},
      {"bow tie", {{0, 0, 0}, {2, 2, 0}, {4, 0, 0}, {4, 2, 0}, {2, 0, 0}, {0, 2, 0}}},
  };
  for (const auto &r : rows) {
    meshtest::SkinScene scene;
    int bad = addPolygon(*scene.skin, r.poly);
    int good = addPolygon(*scene.skin, tri::rotated(kLHexagon, 2));
    meshtest::ScanRun run(scene.scene);
    ASSERT_EQ(run.scanSkin(), 1) << r.name;
    EXPECT_TRUE(meshPieces(run, run.inst.fgMesh, 0, run.session.polygonId(0, bad)).empty())
        << r.name;
    EXPECT_FALSE(meshPieces(run, run.inst.fgMesh, 0, run.session.polygonId(0, good)).empty())
        << r.name;
    meshtest::expectConsistentMesh(run.inst.fgMesh, r.name);
  }
}

// The host record of a polygon over skin points, for a direct call of the cut.
struct PolygonRecord {
  std::vector<LWPntID> ids;
  EDPolygonInfo info = {};
  PolygonRecord(meshtest::ScanRun &run, const std::vector<int> &points, LWPolID pol) {
    for (int p : points) ids.push_back(run.session.pointId(0, p));
    info.pol = pol;
    info.numPnts = int32_t(ids.size());
    info.points = ids.data();
    info.type = LWPOLTYPE_FACE;
  }
};

TEST(NgonCut, FailedAllocationSkipsThePolygonOnly) {
  // Failing attempt 1: the positions; 2 to 4: the workspace pools of a first n-gon.
  for (int failing = 1; failing <= 4; failing++) {
    meshtest::AllocScope scope;
    meshtest::SkinScene scene;
    addPolygon(*scene.skin, {{5, 5, 0}, {6, 5, 0}, {5, 6, 0}});
    std::vector<int> pentagon;  // points of the skin, in no polygon of the scene
    for (const tri::P3 &p : kConvexPentagon)
      pentagon.push_back(scene.skin->addPoint(p.x, p.y, p.z, EDDF_SELECT));
    meshtest::ScanRun run(scene.scene);
    ASSERT_EQ(run.scanSkin(), 1);
    ASSERT_EQ(run.inst.fgMesh.numPolys, 1);
    PolygonRecord record(run, pentagon, run.session.polygonId(0, 0));

    ModuleAllocStats *stats = moduleAllocStats();
    int64_t allocs = stats->allocCount, frees = stats->freeCount;
    stats->failAt = stats->attempts + failing;
    cutNgonIntoMesh(&run.inst, &record.info);
    stats->failAt = 0;
    EXPECT_EQ(run.inst.fgMesh.numPolys, 1) << "failing allocation " << failing;
    EXPECT_EQ(stats->allocCount - allocs, stats->freeCount - frees)
        << "failing allocation " << failing << ": nothing kept";
    EXPECT_EQ(run.inst.triangulation.capacity, 0) << "failing allocation " << failing;

    cutNgonIntoMesh(&run.inst, &record.info);
    EXPECT_GE(run.inst.fgMesh.numPolys, 3) << "the same polygon with memory, " << failing;
    EXPECT_EQ(run.inst.triangulation.capacity, 5) << failing;
    meshtest::expectConsistentMesh(run.inst.fgMesh, "after the retry");
  }
}

TEST(NgonCut, WorkspaceGrowsToTheLargestPolygonAndGoesWithTheMeshes) {
  meshtest::SkinScene scene;
  addPolygon(*scene.skin, kConvexPentagon);
  addPolygon(*scene.skin, tri::regularPolygon(9, 1));
  addPolygon(*scene.skin, kLHexagon);
  meshtest::ScanRun run(scene.scene);
  ASSERT_EQ(run.scanSkin(), 1);
  EXPECT_EQ(run.inst.triangulation.capacity, 9);
  meshtest::expectConsistentMesh(run.inst.fgMesh, "three n-gons");
  destroyMeshData(&run.inst);
  EXPECT_EQ(run.inst.triangulation.capacity, 0);
  EXPECT_EQ(run.inst.triangulation.vertexPool, nullptr);
  ASSERT_EQ(run.scanSkin(), 1);
  EXPECT_EQ(run.inst.triangulation.capacity, 9) << "fresh pools for the next scan";
}

}  // namespace
