// The host checks' view of a surface: closed or not, wound one way or not, the sign of each
// closed part's volume, the points joined by position, and the frame's exact scaling.
#include "host/app/surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "support/mesh_corpus.h"

namespace {

// The facts of one mesh as the body of a scene, in the body's frame.
app::SurfaceFacts factsOf(const corpus::Mesh &mesh) {
  host::Scene scene;
  host::Layer &body = scene.addLayer(false, true);
  corpus::addToLayer(body, mesh, 0);
  std::vector<app::Vec3> positions = app::framePositions(app::bodyFrame(scene), body);
  return app::surfaceFacts({&body}, {&positions});
}

corpus::Mesh reversed(corpus::Mesh mesh) {
  for (auto &polygon : mesh.polygons) std::reverse(polygon.begin(), polygon.end());
  return mesh;
}

// Closed meshes say so, with every part of positive volume, and turn negative when reversed;
// meshes with a border do not. The corpus's own index-based check is the yardstick.
TEST(SurfaceFacts, ClosedAndWoundAsTheCorpusSays) {
  for (corpus::Group group :
       {corpus::Group::kClosed, corpus::Group::kOpenBorder, corpus::Group::kNgons,
        corpus::Group::kThinShells, corpus::Group::kConcave}) {
    for (const corpus::Mesh &mesh : corpus::meshesOf(group)) {
      bool closed = corpus::isClosedManifold(mesh);
      app::SurfaceFacts facts = factsOf(mesh), flipped = factsOf(reversed(mesh));
      EXPECT_EQ(facts.consistentlyWound(), closed) << mesh.name;
      EXPECT_EQ(facts.closed(), closed) << mesh.name;
      EXPECT_EQ(facts.polygons, mesh.polygons.size()) << mesh.name;
      EXPECT_EQ(flipped.consistentlyWound(), closed) << mesh.name << " reversed";
      if (!closed) {
        EXPECT_GT(facts.borderEdges, 0u) << mesh.name;
        continue;
      }
      for (const app::SurfacePart &part : facts.parts) EXPECT_GT(part.volume, 0) << mesh.name;
      for (const app::SurfacePart &part : flipped.parts)
        EXPECT_LT(part.volume, 0) << mesh.name << " reversed";
    }
  }
}

TEST(SurfaceFacts, EdgeCountsOfFaultySurfaces) {
  corpus::Mesh holed = corpus::meshNamed("box of 2 x 2 quads a face");
  holed.polygons.pop_back();  // one quad of a face gone: a hole of four sides
  // A cube whose faces have points of their own, as formats that split points per corner
  // give it: still closed, its points joined by position.
  corpus::Mesh split = corpus::cube();
  corpus::Mesh unwelded{"cube with its points split per face", {}, {}};
  for (const auto &polygon : split.polygons) {
    std::vector<int> own;
    for (int index : polygon) {
      own.push_back(int(unwelded.points.size()));
      unwelded.points.push_back(split.points[size_t(index)]);
    }
    unwelded.polygons.push_back(own);
  }
  struct Row {
    corpus::Mesh mesh;
    size_t parts, border, overused, misoriented;
    bool closed, wound;
  };
  const Row rows[] = {
      {holed, 1, 4, 0, 0, false, false},
      {unwelded, 1, 0, 0, 0, true, true},
      {corpus::meshNamed("tetrahedron with a fin"), 1, 2, 1, 0, false, false},
      {corpus::meshNamed("two triangles running their shared side the same way"), 1, 4, 0, 1, false,
       false},
      {corpus::meshNamed("two triangles touching at one point"), 1, 6, 0, 0, false, false},
      {corpus::meshNamed("cube with one quad reversed"), 1, 0, 0, 4, true, false},
      {corpus::meshNamed("two-sided square 0.001 thick"), 2, 8, 0, 0, false, false},
  };
  for (const Row &row : rows) {
    app::SurfaceFacts facts = factsOf(row.mesh);
    EXPECT_EQ(facts.parts.size(), row.parts) << row.mesh.name;
    EXPECT_EQ(facts.borderEdges, row.border) << row.mesh.name;
    EXPECT_EQ(facts.overusedEdges, row.overused) << row.mesh.name;
    EXPECT_EQ(facts.misorientedEdges, row.misoriented) << row.mesh.name;
    EXPECT_EQ(facts.closed(), row.closed) << row.mesh.name;
    EXPECT_EQ(facts.consistentlyWound(), row.wound) << row.mesh.name;
  }
}

// The unit cube's volume comes back through the frame's power-of-two scale.
TEST(SurfaceFacts, VolumeOfTheUnitCube) {
  host::Scene scene;
  corpus::addToLayer(scene.addLayer(false, true), corpus::cube(), 0);
  app::Frame frame = app::bodyFrame(scene);
  std::vector<app::Vec3> positions = app::framePositions(frame, scene.layers[0]);
  app::SurfaceFacts facts = app::surfaceFacts({&scene.layers[0]}, {&positions});
  ASSERT_EQ(facts.parts.size(), 1u);
  double cubeSide = frame.toModel(1.0);
  EXPECT_DOUBLE_EQ(facts.parts[0].volume * cubeSide * cubeSide * cubeSide, 1.0);
}

// A scene scaled by 2^k has the same frame coordinates to the bit, so every figure of the
// checks is the same at any finite scale; points without a finite position come out NaN.
TEST(Frame, SameCoordinatesAtAnyScale) {
  auto scaledScene = [](int exponent) {
    host::Scene scene;
    host::Layer &body = scene.addLayer(false, true);
    corpus::addToLayer(body, corpus::meshNamed("dumbbell"), 0);
    for (host::Point &p : body.points)
      for (double &c : p.pos) c = std::ldexp(c + 0.3, exponent);
    body.addPoint(NAN, 0, 0);
    body.addPoint(0, HUGE_VAL, 0);
    return scene;
  };
  host::Scene base = scaledScene(0);
  std::vector<app::Vec3> expected = app::framePositions(app::bodyFrame(base), base.layers[0]);
  for (int exponent : {600, -600, 1015, -900}) {
    host::Scene scene = scaledScene(exponent);
    app::Frame frame = app::bodyFrame(scene);
    std::vector<app::Vec3> positions = app::framePositions(frame, scene.layers[0]);
    ASSERT_EQ(positions.size(), expected.size());
    for (size_t i = 0; i + 2 < positions.size(); ++i)
      EXPECT_EQ(std::memcmp(positions[i].data(), expected[i].data(), sizeof(app::Vec3)), 0)
          << "2^" << exponent << " point " << i;
    EXPECT_FALSE(app::isFinite(positions[positions.size() - 2]));
    EXPECT_FALSE(app::isFinite(positions.back()));
    EXPECT_EQ(frame.toModel(1.0), std::ldexp(app::bodyFrame(base).toModel(1.0), exponent));
  }
}

}  // namespace
