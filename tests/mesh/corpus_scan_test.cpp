// Scan invariants run over every group of the mesh corpus, as skin and as body: the
// adjacency is consistent from both ends of every link, every record copies its host point,
// rest lengths and polygon normals are finite, and for the groups whose edges are
// well-defined the topology does not depend on the order of the host's polygons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "mesh/mesh_fixture.h"
#include "support/mesh_corpus.h"

namespace {

using corpus::Group;
using meshtest::ScanRun;
using meshtest::SkinScene;

bool isFinite3(const double v[3]) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Every host point with a record: the record copies its position and selection, keeps it
// finite, and takes part in a polygon.
void expectRecordsCopyTheLayer(const host::Layer &layer, const MeshData &mesh) {
  int withRecord = 0;
  for (size_t i = 0; i < layer.points.size(); ++i) {
    const PointData *p = meshtest::recordOf(layer.points[i]);
    if (!p) continue;
    ++withRecord;
    EXPECT_TRUE(isFinite3(p->pos) && isFinite3(p->origPos)) << "point " << i;
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(p->pos[k], layer.points[i].pos[k]) << "point " << i;
      EXPECT_EQ(p->origPos[k], layer.points[i].pos[k]) << "point " << i;
    }
    EXPECT_EQ(p->selected, layer.points[i].flags & EDDF_SELECT) << "point " << i;
    EXPECT_GE(p->numPolys, 1) << "point " << i << " has a record but no polygon";
  }
  EXPECT_EQ(withRecord, mesh.numPoints);
}

// Normals unit or zero, boxes around their corners.
void expectPolygonNormalsAndBoxes(const MeshData &mesh) {
  for (const PolyData *poly = mesh.polyList; poly; poly = poly->next) {
    ASSERT_TRUE(isFinite3(poly->normal));
    double length =
        std::sqrt(poly->normal[0] * poly->normal[0] + poly->normal[1] * poly->normal[1] +
                  poly->normal[2] * poly->normal[2]);
    EXPECT_TRUE(length == 0.0 || std::fabs(length - 1.0) < 1e-12) << "normal of length " << length;
    for (int c = 0; c < poly->numCorners; ++c)
      for (int k = 0; k < 3; ++k) {
        EXPECT_LE(poly->bboxMin[k], poly->corners[c]->pos[k]);
        EXPECT_GE(poly->bboxMax[k], poly->corners[c]->pos[k]);
      }
  }
}

// Rest lengths are the edges' lengths; a closed mesh has no border point, an open one some.
void expectRestLengthsAndBorders(const MeshData &mesh, const corpus::Mesh &source, Group group) {
  for (const EdgeData *e = mesh.edgeList; e; e = e->next) {
    double d[3];
    for (int k = 0; k < 3; ++k) d[k] = e->pointA->pos[k] - e->pointB->pos[k];
    EXPECT_EQ(e->restLength, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
  }
  if (corpus::isClosedManifold(source)) {
    EXPECT_EQ(meshtest::countBorderPoints(mesh), 0) << "a closed mesh has no border";
  }
  if (group == Group::kOpenBorder) {
    EXPECT_GT(meshtest::countBorderPoints(mesh), 0) << "an open mesh has a border";
  }
}

TEST(CorpusScan, EveryMeshScansToConsistentFiniteRecords) {
  for (Group group : corpus::allGroups()) {
    for (const corpus::Mesh &mesh : corpus::meshesOf(group)) {
      for (bool asSkin : {true, false}) {
        std::string name = std::string(corpus::groupName(group)) + ": " + mesh.name +
                           (asSkin ? " (skin)" : " (body)");
        SCOPED_TRACE(name);
        SkinScene s;
        host::Layer &layer = asSkin ? *s.skin : *s.body;
        corpus::addToLayer(layer, mesh);
        ScanRun run(s.scene);
        MeshData &scanned = asSkin ? run.inst.fgMesh : run.inst.bgMesh;
        ASSERT_EQ(asSkin ? run.scanSkin() : run.scanBody(), 1);
        EXPECT_GT(scanned.numPolys, 0) << "every corpus mesh keeps a polygon";
        meshtest::expectConsistentMesh(scanned, name);
        expectRecordsCopyTheLayer(layer, scanned);
        setNormOfAllPolygons(&scanned);
        expectPolygonNormalsAndBoxes(scanned);
        if (asSkin) {
          setEdgeLengthsAndBorders(&run.inst, &scanned);
          expectRestLengthsAndBorders(scanned, mesh, group);
        }
      }
    }
  }
}

// The scanned skin in host point indices, independent of record and list order: each
// point's border mark, polygon count and sorted neighbours; each edge with its polygon count;
// each kept polygon as its sorted corners.
std::string describeTopology(const host::Layer &layer, const MeshData &mesh) {
  std::map<const PointData *, int> index;
  for (size_t i = 0; i < layer.points.size(); ++i)
    if (const PointData *p = meshtest::recordOf(layer.points[i])) index[p] = static_cast<int>(i);
  std::ostringstream out;
  for (size_t i = 0; i < layer.points.size(); ++i) {
    const PointData *p = meshtest::recordOf(layer.points[i]);
    if (!p) continue;
    std::vector<int> neighbours;
    for (int32_t k = 0; k < p->numNeighbors; ++k) neighbours.push_back(index.at(p->neighbors[k]));
    std::sort(neighbours.begin(), neighbours.end());
    out << "P" << i << " b" << int(p->onBorder) << " f" << p->numPolys << " n";
    for (int n : neighbours) out << " " << n;
    out << "\n";
  }
  std::multiset<std::string> edges, polys;
  for (const EdgeData *e = mesh.edgeList; e; e = e->next) {
    int a = index.at(e->pointA), b = index.at(e->pointB);
    edges.insert("E" + std::to_string(std::min(a, b)) + "-" + std::to_string(std::max(a, b)) +
                 (e->polyB ? " two" : " one"));
  }
  for (const PolyData *poly = mesh.polyList; poly; poly = poly->next) {
    std::vector<int> corners;
    for (int c = 0; c < poly->numCorners; ++c) corners.push_back(index.at(poly->corners[c]));
    std::sort(corners.begin(), corners.end());
    std::string text = "F";
    for (int c : corners) text += " " + std::to_string(c);
    polys.insert(text);
  }
  for (const std::string &e : edges) out << e << "\n";
  for (const std::string &f : polys) out << f << "\n";
  return out.str();
}

// Which polygons an edge keeps depends on the order only where an edge has a third polygon
// or two polygons running it the same way ("the edge keeps its first two polygons"): the
// non-manifold group, and the degenerate one, whose repeated corners make such edges. Every
// other group must scan to the same topology whatever order the host lists its polygons in.
TEST(CorpusScan, PolygonOrderDoesNotChangeTheTopology) {
  for (Group group :
       {Group::kClosed, Group::kOpenBorder, Group::kNgons, Group::kThinShells, Group::kConcave}) {
    for (const corpus::Mesh &mesh : corpus::meshesOf(group)) {
      std::string name = std::string(corpus::groupName(group)) + ": " + mesh.name;
      std::vector<std::string> orders = {"as listed", "reversed", "rotated by half"};
      std::string first;
      for (const std::string &order : orders) {
        SCOPED_TRACE(name + ", polygons " + order);
        corpus::Mesh permuted = mesh;
        if (order == "reversed") std::reverse(permuted.polygons.begin(), permuted.polygons.end());
        if (order == "rotated by half")
          std::rotate(permuted.polygons.begin(),
                      permuted.polygons.begin() + permuted.polygons.size() / 2,
                      permuted.polygons.end());
        SkinScene s;
        corpus::addToLayer(*s.skin, permuted);
        ScanRun run(s.scene);
        ASSERT_EQ(run.scanSkin(), 1);
        setEdgeLengthsAndBorders(&run.inst, &run.inst.fgMesh);
        std::string topology = describeTopology(*s.skin, run.inst.fgMesh);
        if (first.empty())
          first = topology;
        else
          EXPECT_EQ(topology, first);
      }
    }
  }
}

}  // namespace
