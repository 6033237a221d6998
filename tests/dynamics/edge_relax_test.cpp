// Edge-length relaxation in both forms: shapes at rest stay, the worked tetrahedron, order
// independence, and finite results where a fit has no finite value.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <random>

#include "geometry/geometry.h"
#include "kernel_fixture.h"

namespace {

using kerneltest::KernelSkin;

const EdgeLengthForm kForms[] = {kEdgeRatio, kEdgeDifference};

TEST(EdgeRelax, FlatGridAtRestDoesNotMove) {
  for (EdgeLengthForm form : kForms) {
    KernelSkin skin;
    kerneltest::addFlatGrid(*skin.scene.skin, 3);
    skin.scan();
    auto before = skin.positions();
    relaxByEdgeLengths(skin.inst(), form);
    EXPECT_LT(skin.largestMoveFrom(before), 1e-14) << "form " << form;
    // The snapshot holds the positions at entry.
    skin.forEachPoint([](PointData *p) { EXPECT_EQ(memcmp(p->basePos, p->origPos, 24), 0); });
  }
}

TEST(EdgeRelax, ShrunkTetrahedronSettlesOnTheOppositeCentroids) {
  for (EdgeLengthForm form : kForms) {
    SCOPED_TRACE(form);
    KernelSkin skin;
    kerneltest::addTetrahedron(*skin.scene.skin);
    skin.scan();
    skin.place([](const double *rest, double *pos) {
      for (int k = 0; k < 3; ++k) pos[k] = 0.9 * rest[k];
    });
    relaxByEdgeLengths(skin.inst(), form);
    skin.forEachPoint([](PointData *p) {
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(p->pos[k], -0.3 * p->origPos[k], 1e-14);
    });
  }
}

using Position = std::array<double, 3>;

// A second, plain implementation of the kernel, written from its description rather than
// from the module: every point from the same snapshot, a start and the edges that count for
// the maximum by the point's case, eight rounds of fits, their maximum and the mean of the
// edges' proposals. Positions in point-list order.
std::vector<Position> plainEdgeRelax(KernelSkin &skin, EdgeLengthForm form) {
  std::map<const PointData *, Position> snapshot;
  skin.forEachPoint([&](PointData *p) { snapshot[p] = {p->pos[0], p->pos[1], p->pos[2]}; });
  const bool ratio = form == kEdgeRatio;
  std::vector<Position> out;
  skin.forEachPoint([&](PointData *p) {
    const int n = p->numNeighbors;
    // Border point in more than one polygon: its border edges count, the others keep rest.
    const bool borderOnly = p->onBorder && p->numPolys != 1;
    auto counts = [&](int k) { return !borderOnly || p->edges[k]->polyB == nullptr; };
    Position x = {0, 0, 0};
    if (p->onBorder && p->numPolys == 1) {
      x = snapshot[p];
    } else {
      int terms = 0;
      for (int k = 0; k < n; ++k)
        if (counts(k)) {
          for (int c = 0; c < 3; ++c) x[c] += snapshot[p->neighbors[k]][c];
          ++terms;
        }
      for (int c = 0; c < 3; ++c) x[c] /= terms;
    }
    for (int round = 0; round < 8; ++round) {
      std::vector<Position> along(n);
      double largest = ratio ? 0.0 : -1e200;
      for (int k = 0; k < n; ++k) {
        const Position &q = snapshot[p->neighbors[k]];
        double d[3] = {x[0] - q[0], x[1] - q[1], x[2] - q[2]};
        double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (int c = 0; c < 3; ++c) along[k][c] = length < 1e-11 ? 0.0 : d[c] / length;
        if (length < 1e-11) length = 0;
        double rest = p->edges[k]->restLength;
        double fit = ratio ? rest / length : rest - length;
        if (counts(k)) largest = std::max(largest, fit);
      }
      Position sum = {0, 0, 0};
      for (int k = 0; k < n; ++k) {
        double rest = p->edges[k]->restLength;
        double distance = !counts(k) ? rest : ratio ? rest / largest : rest - largest;
        for (int c = 0; c < 3; ++c) sum[c] += snapshot[p->neighbors[k]][c] + along[k][c] * distance;
      }
      for (int c = 0; c < 3; ++c) x[c] = sum[c] / n;
    }
    out.push_back(x);
  });
  return out;
}

// One row of unit quads along x: every point on the border, the middle ones in two quads.
corpus::Mesh strip(int quads) {
  corpus::Mesh mesh{"strip", {}, {}};
  for (int j = 0; j <= 1; ++j)
    for (int i = 0; i <= quads; ++i) mesh.points.push_back({double(i), double(j), 0});
  for (int i = 0; i < quads; ++i) mesh.polygons.push_back({i, i + 1, i + quads + 2, i + quads + 1});
  return mesh;
}

// Shapes whose estimates keep moving through all eight rounds: the kernel must end where the
// plain implementation does, in both forms.
TEST(EdgeRelax, SeveralRoundsEndWhereAPlainImplementationDoes) {
  std::vector<kerneltest::PlacedShape> shapes = kerneltest::unsettledShapes();
  // Every edge longer than at rest: in the difference form every fit is negative.
  shapes.push_back({"stretched strip", strip(4), [](const double *rest, double *pos) {
                      pos[0] = 1.5 * rest[0] + 0.1 * rest[0] * rest[0];
                      pos[1] = 1.3 * rest[1];
                      pos[2] = 0.2 * rest[0] * rest[1];
                    }});
  for (const kerneltest::PlacedShape &shape : shapes)
    for (EdgeLengthForm form : kForms) {
      SCOPED_TRACE(std::string(shape.name) + (form == kEdgeRatio ? " (ratio)" : " (difference)"));
      KernelSkin skin;
      shape.scanInto(skin);
      std::vector<Position> want = plainEdgeRelax(skin, form);
      relaxByEdgeLengths(skin.inst(), form);
      std::vector<Position> got = skin.positions();
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < got.size(); ++i)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[i][c], want[i][c], 1e-12) << "point " << i;
    }
}

TEST(EdgeRelax, PointOrderDoesNotChangeTheResult) {
  for (EdgeLengthForm form : kForms) {
    std::vector<std::vector<std::array<double, 3>>> results;
    for (bool reversed : {false, true}) {
      KernelSkin skin;
      kerneltest::addFlatGrid(*skin.scene.skin, 4);
      // Remove one corner square so the border has a concave corner.
      skin.scene.skin->polygons.pop_back();
      skin.scan();
      std::mt19937 random(7);
      std::uniform_real_distribution<double> jitter(-0.2, 0.2);
      std::vector<PointData *> points;
      skin.forEachPoint([&](PointData *p) { points.push_back(p); });
      std::sort(points.begin(), points.end());  // pool order: the same in both runs
      for (PointData *p : points)
        for (int k = 0; k < 3; ++k) p->pos[k] = p->origPos[k] * 0.8 + jitter(random);
      if (reversed) {
        PointData *head = nullptr;
        for (PointData *p : points) {
          p->next = head;
          head = p;
        }
        skin.mesh().pointList = head;
      } else {
        for (size_t i = 0; i < points.size(); ++i)
          points[i]->next = i + 1 < points.size() ? points[i + 1] : nullptr;
        skin.mesh().pointList = points[0];
      }
      relaxByEdgeLengths(skin.inst(), form);
      std::vector<std::array<double, 3>> out;
      for (PointData *p : points) out.push_back({p->pos[0], p->pos[1], p->pos[2]});
      results.push_back(out);
    }
    EXPECT_EQ(memcmp(results[0].data(), results[1].data(), results[0].size() * 24), 0)
        << "form " << form;
  }
}

// Skins where the ratio form meets an edge of zero current length or a zero maximum.
TEST(EdgeRelax, DegenerateFitsLeaveFinitePositions) {
  struct Row {
    const char *mesh;  // in the corpus; the fin leaves one point exactly one border edge
    double shrink;     // pos = rest * shrink before the kernel
  } rows[] = {
      {"tetrahedron with a fin", 0.9},
      {"repeated point in a triangle", 0.7},
      {"coincident points", 1.0},
      {"every rest length zero", 0.5},
  };
  for (const Row &r : rows) {
    for (EdgeLengthForm form : kForms) {
      SCOPED_TRACE(std::string(r.mesh) + (form == kEdgeRatio ? " (ratio)" : " (difference)"));
      KernelSkin skin;
      const corpus::Mesh mesh = corpus::meshNamed(r.mesh);
      ASSERT_FALSE(mesh.points.empty());
      corpus::addToLayer(*skin.scene.skin, mesh);
      skin.scan();
      double shrink = r.shrink;
      skin.place([shrink](const double *rest, double *pos) {
        for (int k = 0; k < 3; ++k) pos[k] = rest[k] * shrink;
      });
      relaxByEdgeLengths(skin.inst(), form);
      EXPECT_TRUE(skin.allFinite());
    }
  }
}

TEST(EdgeRelax, FinPointStartsOnItsOnlyBorderNeighbour) {
  // The fin point has one border edge: its estimate starts on that neighbour, which
  // proposes itself; the other edges keep their rest lengths. The result is finite and
  // pulled between the fin tip and the rest of the point's neighbourhood.
  KernelSkin skin;
  kerneltest::addTetrahedron(*skin.scene.skin);
  int x = skin.scene.skin->addPoint(2, 2, 0, 1);
  skin.scene.skin->addPolygon({0, 1, x});
  skin.scan();
  PointData *hub = meshtest::recordOf(skin.scene.skin->points[0]);
  ASSERT_EQ(hub->onBorder, 1);
  int borderEdges = 0;
  for (int k = 0; k < hub->numNeighbors; ++k) borderEdges += hub->edges[k]->polyB == nullptr;
  ASSERT_EQ(borderEdges, 1);
  relaxByEdgeLengths(skin.inst(), kEdgeRatio);
  EXPECT_TRUE(skin.allFinite());
  double tip[3] = {2, 2, 0};
  EXPECT_LT(dist3D(hub->pos, tip), dist3D(hub->origPos, tip) + 1e-12);
}

}  // namespace
