// The corpus itself: each group holds what its name promises, names are unique, and the
// inside judge the build battery relies on answers known points right.
#include "support/mesh_corpus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace {

using corpus::Group;

// How many polygons run each undirected edge.
std::map<std::pair<int, int>, int> edgeUses(const corpus::Mesh &mesh) {
  std::map<std::pair<int, int>, int> uses;
  for (const std::vector<int> &polygon : mesh.polygons)
    for (size_t k = 0; k < polygon.size(); ++k) {
      // The modulo pairs the last corner with the first, so a polygon of n corners adds n edges.
      int a = polygon[k], b = polygon[(k + 1) % polygon.size()];
      // The lower index goes first, so 3-7 and 7-3 count as one edge. Where two polygons meet the
      // count is 2.
      ++uses[{std::min(a, b), std::max(a, b)}];
    }
  return uses;
}

TEST(MeshCorpus, EveryGroupHoldsItsProperty) {
  // The set outlives the group loop, so a name used again in another group fails too.
  std::set<std::string> names;
  for (Group group : corpus::allGroups()) {
    std::vector<corpus::Mesh> meshes = corpus::meshesOf(group);
    EXPECT_GE(meshes.size(), 3u) << corpus::groupName(group);
    for (const corpus::Mesh &mesh : meshes) {
      SCOPED_TRACE(std::string(corpus::groupName(group)) + ": " + mesh.name);
      EXPECT_TRUE(names.insert(mesh.name).second) << "a second mesh of this name";
      // Checked before any geometry: a bad index ends the test here, before code that looks points
      // up by it.
      for (const std::vector<int> &polygon : mesh.polygons)
        for (int index : polygon) ASSERT_TRUE(index >= 0 && index < int(mesh.points.size()));
      auto uses = edgeUses(mesh);
      bool border = false, thirdPolygon = false, ngon = false;
      for (const auto &use : uses) {
        border = border || use.second == 1;
        thirdPolygon = thirdPolygon || use.second > 2;
      }
      for (const std::vector<int> &polygon : mesh.polygons) ngon = ngon || polygon.size() >= 5;
      // Four groups have a property tested here. A mesh of another group is held only to the name
      // and index checks above.
      switch (group) {
        case Group::kClosed: EXPECT_TRUE(corpus::isClosedManifold(mesh)); break;
        case Group::kOpenBorder: EXPECT_TRUE(border && !thirdPolygon); break;
        case Group::kNgons: EXPECT_TRUE(ngon); break;
        case Group::kNonManifold: EXPECT_FALSE(corpus::isClosedManifold(mesh)); break;
        default: break;
      }
    }
  }
}

TEST(MeshCorpus, InsideJudgeKnowsKnownPoints) {
  // Winding is 1 inside and 0 outside. The point (1.5, 1.5, 0.5) is nearest to the cube's edge at
  // (1, 1, 0.5), so its distance is sqrt(0.25 + 0.25) = sqrt(0.5).
  struct Row {
    const char *mesh;
    corpus::Point p;
    double winding, distance;
  } rows[] = {
      {"unit cube of quads", {0.5, 0.5, 0.5}, 1, 0.5},
      {"unit cube of quads", {2, 0.5, 0.5}, 0, 1},
      {"unit cube of quads", {1.5, 1.5, 0.5}, 0, std::sqrt(0.5)},
      {"L prism", {0.5, 1.5, 0}, 1, 0.5},
      {"L prism", {1.5, 1.5, 0}, 0, 0.5},                      // in the notch
      {"star prism", {0, 0, 0}, 1, 0.4},                       // its inner corners
      {"dumbbell", {0, 0, 0}, 1, 0.12 * std::cos(M_PI / 16)},  // in the rod (16 sides)
      {"dumbbell", {-0.75, 0, 0}, 1, 0.25},                    // the rod's cap, inside the ball
      {"dumbbell", {0, 0.3, 0}, 0, 0.18},                      // beside the waist
  };
  for (const Row &r : rows) {
    corpus::Mesh mesh = corpus::meshNamed(r.mesh);
    // A mesh without points ends the test before the judges are asked about it.
    ASSERT_FALSE(mesh.points.empty()) << r.mesh;
    SCOPED_TRACE(std::string(r.mesh) + " at (" + std::to_string(r.p[0]) + ", " +
                 std::to_string(r.p[1]) + ", " + std::to_string(r.p[2]) + ")");
    EXPECT_NEAR(corpus::windingNumber(mesh, r.p), r.winding, 1e-9);
    // The distance has far more slack than the winding: a wanted 0.4 accepts 0.38 to 0.42.
    EXPECT_NEAR(corpus::distanceToSurface(mesh, r.p), r.distance, 0.02);
  }
}

}  // namespace
