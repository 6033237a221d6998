// The quality report: every figure on scenes where it is known exactly, the same figures in
// the summary lines and in the JSON, and the hierarchy's answers against plain loops over
// every triangle (and the corpus's winding number and distance) on seeded scenes.
#include "host/app/quality.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <set>

#include "host/app/quality_report.h"
#include "host/app/shapes.h"
#include "host/app/triangle_geometry.h"
#include "support/mesh_corpus.h"

namespace {

using app::Vec3;

// A run's scene: the skin with its positions before and after the drag, then the body.
struct SceneMaker {
  // The scene owns both layers, and `skin` and `body` only point into it. The pointers are taken
  // as the layers are added, so adding the body must leave the skin layer where it is.
  app::RunScene scene;
  host::Layer *skin;
  host::Layer *body;

  SceneMaker() {
    skin = &scene.addLayer(true, false);
    body = &scene.addLayer(false, true);
  }
  // A skin point that moved from `before` to `after`; answers its index.
  int point(const Vec3 &before, const Vec3 &after) {
    // Keeps `skinBefore` in step with the skin layer: entry i is where skin point i started. A
    // point added to the skin directly would shift every later pair of before and after.
    scene.skinBefore.push_back(before);
    return skin->addPoint(after[0], after[1], after[2]);
  }
  // A point that did not move, so an edge between two such points has the ratio 1.
  int point(const Vec3 &at) { return point(at, at); }
  void polygon(std::vector<int> corners) { skin->addPolygon(std::move(corners)); }
  void bodyShape(const host::Shape &shape) { corpus::addToLayer(*body, shape, 0); }
};

// The body of most rows: the box [-1, 1]^3 of six quads.
host::Shape unitBox() {
  return host::makeBox({-1, -1, -1}, {1, 1, 1}, 1);
}

// The box without its faces at +1 on the given axes.
host::Shape openBox(std::vector<int> openAxes) {
  host::Shape box = unitBox();
  // With one quad per side, only the face at +1 on the axis has all four corners there; the four
  // faces next to it have two such corners each. The points of a removed face stay in the shape.
  for (int axis : openAxes)
    for (size_t p = 0; p < box.polygons.size(); ++p) {
      bool open = true;
      for (int i : box.polygons[p]) open = open && box.points[size_t(i)][size_t(axis)] == 1;
      // The erase uses the old p and the decrement makes the loop look at the same index again,
      // where the next polygon has moved in. At p = 0 the unsigned value wraps round and the
      // loop's ++p brings it back to 0.
      if (open) box.polygons.erase(box.polygons.begin() + long(p--));
    }
  return box;
}

// The defaults describe a scene where nothing is wrong, so each row sets only the figures that
// differ from that.
struct Expected {
  size_t checked = 0, inside = 0, onSurface = 0;
  bool meaningful = true;
  // Compared only through the summary's "not closed" line, so it has no effect while `meaningful`
  // is true.
  size_t borderEdges = 0;
  std::optional<app::Spread> distance;  // unset: not checked
  size_t compared = 0, flipped = 0;
  app::Spread edgeRatio;  // count 0: no edges
  size_t crossingPairs = 0, cutting = 0;
  // Indices in ascending order, as flagged() returns them.
  std::vector<int> insidePoints, flippedPolygons, crossingPolygons, cuttingPolygons;
};

// `make` fills a fresh SceneMaker, so the point and polygon indices in `expected` start at 0 for
// each row.
struct Row {
  const char *name;
  std::function<void(SceneMaker &)> make;
  Expected expected;
};

app::Spread spread(size_t count, double min, double median, double p95, double max) {
  app::Spread s;
  s.count = count;
  s.min = min;
  s.median = median;
  s.p95 = p95;
  s.max = max;
  return s;
}

std::vector<Row> knownRows() {
  // The distance from (3, y, 3) to the box's side at x = 1, z = 1: 2 across and 2 up, so sqrt(4 +
  // 4).
  const double r8 = std::sqrt(8.0);
  std::vector<Row> rows;
  {
    Expected e;
    e.checked = 3;
    e.inside = 1;
    e.insidePoints = {0};
    // The corner at the centre is 1 from the faces, and (3, 0, 0) and (0, 3, 0) are 2 from theirs.
    // The distance carries no sign, so the inside point counts as +1.
    e.distance = spread(3, 1, 2, 2, 2);
    e.compared = 1;
    e.edgeRatio = spread(3, 1, 1, 1, 1);
    e.cutting = 1;
    e.cuttingPolygons = {0};
    rows.push_back({"skin point exactly inside a closed box",
                    [](SceneMaker &m) {
                      m.bodyShape(unitBox());
                      // The calls inside the braces run from left to right, so the centre point
                      // gets index 0, the one named in `insidePoints`.
                      m.polygon({m.point({0, 0, 0}), m.point({3, 0, 0}), m.point({0, 3, 0})});
                    },
                    e});
    // With the box's faces split 2 x 2 the triangle meets the body's triangles only at their
    // corners and along their sides; its corner inside still makes it cut the body.
    rows.push_back({"skin polygon into the body only through the body's corners and sides",
                    [](SceneMaker &m) {
                      m.bodyShape(host::makeBox({-1, -1, -1}, {1, 1, 1}, 2));
                      m.polygon({m.point({0, 0, 0}), m.point({3, 0, 0}), m.point({0, 3, 0})});
                    },
                    e});
  }
  {
    Expected e;
    e.checked = 8;
    // After the drag the first quad's four points lie 2 above the top face. The second's lie at x
    // = 2 and x = 3, giving sqrt(5) twice and sqrt(8) twice. Sorted, rank 4 of 8 is 2 and rank 8
    // is sqrt(8).
    e.distance = spread(8, 2, 2, r8, r8);
    e.compared = 2;
    e.flipped = 1;
    e.flippedPolygons = {1};
    // Trading places keeps the length of every side, so a flip leaves the edge ratios at 1.
    e.edgeRatio = spread(8, 1, 1, 1, 1);
    rows.push_back({"flipped quad: one of two quads mirrored in its own plane",
                    [](SceneMaker &m) {
                      m.bodyShape(unitBox());
                      m.polygon({m.point({-0.5, -0.5, 3}), m.point({0.5, -0.5, 3}),
                                 m.point({0.5, 0.5, 3}), m.point({-0.5, 0.5, 3})});
                      // corners trade places across x = 2.5: the same square, wound the other way
                      m.polygon(
                          {m.point({2, -0.5, 3}, {3, -0.5, 3}), m.point({3, -0.5, 3}, {2, -0.5, 3}),
                           m.point({3, 0.5, 3}, {2, 0.5, 3}), m.point({2, 0.5, 3}, {3, 0.5, 3})});
                    },
                    e});
  }
  {
    Expected e;
    e.checked = 9;
    e.compared = 4;
    // Four triangles have 12 sides, and the side from a to b belongs to two of them, which leaves
    // 11 edges.
    e.edgeRatio = spread(11, 1, 1, 1, 1);
    e.crossingPairs = 1;
    e.crossingPolygons = {0, 1};
    rows.push_back(
        {"two crossing triangles, beside triangles sharing a corner and a side",
         [](SceneMaker &m) {
           m.bodyShape(unitBox());
           int a = m.point({0, 0, 5}), b = m.point({2, 0, 5}), c = m.point({0, 2, 5});
           m.polygon({a, b, c});
           // Its first side runs straight up through z = 5 at (0.5, 0.5), inside the triangle a,
           // b, c since 0.5 + 0.5 < 2. The two triangles below only touch the first one at a, or
           // along a and b, which must not count as crossing.
           m.polygon({m.point({0.5, 0.5, 4}), m.point({0.5, 0.5, 6}), m.point({1.5, 0.2, 5.2})});
           m.polygon({a, m.point({-1, -1, 6}), m.point({-1, 0, 6})});
           m.polygon({b, a, m.point({1, -1, 6})});
         },
         e});
  }
  {
    Expected e;
    e.checked = 6;
    e.onSurface = 1;
    // Sorted, the distances are 0, 0.25, 0.5, 1, 2, 4: the median is rank 3 of 6 and the 95%
    // figure rank 6. The point at 0 counts as on the surface and not as inside.
    e.distance = spread(6, 0, 0.5, 4, 4);
    rows.push_back({"known distances above a face, one point on it",
                    [](SceneMaker &m) {
                      m.bodyShape(unitBox());
                      for (double d : {0.25, 4.0, 0.5, 0.0, 1.0, 2.0}) m.point({0.25, -0.5, 1 + d});
                    },
                    e});
  }
  {
    Expected e;
    e.checked = 1;
    e.inside = 1;
    e.insidePoints = {0};
    // The count is still made for an open body and only marked as not meaningful. With one face
    // gone the centre is expected inside; with two gone, in the next row, it is not.
    e.meaningful = false;
    e.borderEdges = 4;
    e.distance = spread(1, 1, 1, 1, 1);
    rows.push_back({"body with a hole: not closed, the count not meaningful",
                    [](SceneMaker &m) {
                      m.bodyShape(openBox({2}));
                      m.point({0, 0, 0});
                    },
                    e});
  }
  {
    Expected e;
    e.checked = 1;
    e.meaningful = false;
    // Each hole has four sides, and the shared one drops out of both: 4 + 4 - 2 = 6.
    e.borderEdges = 6;  // the edge the two holes share has no polygon left
    e.distance = spread(1, 1, 1, 1, 1);
    rows.push_back({"body with two holes: two of the point's three rays leave through them",
                    [](SceneMaker &m) {
                      m.bodyShape(openBox({1, 2}));
                      m.point({0, 0, 0});
                    },
                    e});
  }
  {
    Expected e;
    host::Shape sphere = host::makeQuadSphere({0, 0, 0}, 3, 2);
    e.checked = sphere.points.size();
    e.distance = std::nullopt;
    e.compared = sphere.polygons.size();
    // Each quad has four sides and each side of the closed sphere belongs to two quads, so there
    // are 4 / 2 = 2 edges per quad.
    e.edgeRatio = spread(2 * sphere.polygons.size(), 1.5, 1.5, 1.5, 1.5);
    rows.push_back({"stretch of a skin scaled by 1.5",
                    [sphere](SceneMaker &m) {
                      m.bodyShape(unitBox());
                      // The points go into an empty skin in the shape's own order, so the shape's
                      // polygon indices can be used for the skin unchanged.
                      for (const auto &p : sphere.points)
                        m.point({p[0], p[1], p[2]}, {1.5 * p[0], 1.5 * p[1], 1.5 * p[2]});
                      for (const auto &polygon : sphere.polygons) m.polygon(polygon);
                    },
                    e});
  }
  return rows;
}

// The summary's number as printed, for matching the lines.
std::string shortNumber(double value) {
  char text[32];
  // Has to match the format of the summary lines, since the result is searched for as text:
  // sqrt(8) becomes 2.82843.
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

void expectSpread(const app::Spread &got, const app::Spread &want, const std::string &what) {
  EXPECT_EQ(got.count, want.count) << what;
  // Without values there are no figures to compare; spreadOf() gives NaN for the median then, and
  // NaN is near nothing.
  if (want.count == 0) return;
  EXPECT_NEAR(got.min, want.min, 1e-12) << what;
  EXPECT_NEAR(got.median, want.median, 1e-12) << what;
  EXPECT_NEAR(got.p95, want.p95, 1e-12) << what;
  EXPECT_NEAR(got.max, want.max, 1e-12) << what;
}

std::vector<int> flagged(const std::vector<uint8_t> &flags) {
  std::vector<int> indices;
  for (size_t i = 0; i < flags.size(); ++i)
    if (flags[i]) indices.push_back(int(i));
  return indices;
}

// A plan whose skin is the scene's layer, for the JSON's layer name.
app::RunPlan planFor(const SceneMaker &m) {
  app::RunPlan plan;
  host::MeshFile file;
  file.path = "scene.obj";
  file.layers.emplace_back();
  // The file's layer holds the skin as it was before the drag, not the moved points of the scene's
  // layer.
  file.layers[0].points = m.scene.skinBefore;
  plan.inputs.files.push_back(file);
  return plan;
}

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

TEST(QualityReport, FiguresWhereTheyAreKnown) {
  for (const Row &row : knownRows()) {
    SceneMaker m;
    row.make(m);
    app::QualityChecker checker(m.scene);
    // A failed ASSERT leaves the whole test, so the rows after this one are not run either.
    ASSERT_TRUE(checker.available()) << row.name;
    // The expected distance line below spells this value out as "(offset 0.25)", so the two must
    // change together.
    const double offset = 0.25;
    app::QualityReport r = checker.measure(m.scene, offset);
    const Expected &e = row.expected;
    ASSERT_TRUE(r.available) << row.name;
    EXPECT_EQ(r.checkedPoints, e.checked) << row.name;
    EXPECT_EQ(r.insidePoints, e.inside) << row.name;
    EXPECT_EQ(r.onSurfacePoints, e.onSurface) << row.name;
    EXPECT_EQ(r.insideMeaningful, e.meaningful) << row.name;
    if (e.distance) expectSpread(r.distance, *e.distance, std::string(row.name) + ": distance");
    EXPECT_EQ(r.comparedPolygons, e.compared) << row.name;
    EXPECT_EQ(r.flippedPolygons, e.flipped) << row.name;
    expectSpread(r.edgeRatio, e.edgeRatio, std::string(row.name) + ": edge ratio");
    EXPECT_EQ(r.crossingPairs, e.crossingPairs) << row.name;
    EXPECT_EQ(r.cuttingPolygons, e.cutting) << row.name;
    EXPECT_EQ(flagged(r.pointInside), e.insidePoints) << row.name;
    EXPECT_EQ(flagged(r.polygonFlipped), e.flippedPolygons) << row.name;
    EXPECT_EQ(flagged(r.polygonCrossesSkin), e.crossingPolygons) << row.name;
    EXPECT_EQ(flagged(r.polygonCutsBody), e.cuttingPolygons) << row.name;
    // Every point is held to the largest edge ratio, which works because all edges within a row
    // have the same ratio. A row with mixed ratios would need its own figures per point. Points
    // whose stretch is NaN are passed over.
    for (size_t i = 0; i < r.pointStretch.size(); ++i) {
      if (e.edgeRatio.count == 0 || std::isnan(r.pointStretch[i])) continue;
      EXPECT_NEAR(r.pointStretch[i], e.edgeRatio.max, 1e-12) << row.name << " point " << i;
    }

    // The same figures in the summary lines and in the JSON.
    std::string lines;
    for (const std::string &line : app::qualityLines(r)) lines += line + "\n";
    app::RunRecord record;
    record.offset = offset;
    std::string json = app::reportJson(planFor(m), m.scene, record, r, app::SettleOutcome());
    // Pieces of lines and not whole ones: each is searched for in the joined text, down to the
    // double spaces after the labels.
    std::vector<std::string> inLines = {
        "inside " + std::to_string(e.inside) + " of " + std::to_string(e.checked) +
            " skin points inside the body" + (e.meaningful ? " (closed; " : ", not meaningful"),
        "flips  " + std::to_string(e.flipped) + " of " + std::to_string(e.compared) +
            " skin polygons",
        e.edgeRatio.count == 0 ? "edges  no skin edge to measure"
                               : "(" + std::to_string(e.edgeRatio.count) + " edges)",
        "cross  " + std::to_string(e.crossingPairs) + " pairs of skin polygons cross each other; " +
            std::to_string(e.cutting) + " skin polygons cut the body"};
    // The JSON read back by its own parser: the same counts, and every double to the bit.
    nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
    // The parser is called with exceptions off, so malformed text comes back as a discarded value,
    // which must be caught before anything is looked up in it.
    ASSERT_FALSE(doc.is_discarded()) << row.name << "\n" << json;
    const nlohmann::json &q = doc["quality"];
    EXPECT_EQ(q["inside"]["points"], e.inside) << row.name;
    EXPECT_EQ(q["inside"]["of"], e.checked) << row.name;
    EXPECT_EQ(q["inside"]["meaningful"], e.meaningful) << row.name;
    EXPECT_EQ(q["inside"]["onSurface"], e.onSurface) << row.name;
    EXPECT_EQ(q["flipped"]["polygons"], e.flipped) << row.name;
    EXPECT_EQ(q["flipped"]["of"], e.compared) << row.name;
    EXPECT_EQ(q["crossingPairs"], e.crossingPairs) << row.name;
    EXPECT_EQ(q["cuttingPolygons"], e.cutting) << row.name;
    if (e.distance) {
      const app::Spread &d = *e.distance;
      inLines.push_back("skin points to the body: min " + shortNumber(d.min) + ", median " +
                        shortNumber(d.median) + ", 95% " + shortNumber(d.p95) + ", max " +
                        shortNumber(d.max) + " (offset 0.25)");
      // Compared with the report and not with the row: the JSON has to give back the very same
      // double, while the row's figure is only within rounding of it.
      EXPECT_EQ(q["distance"]["min"].get<double>(), r.distance.min) << row.name;
      EXPECT_EQ(q["distance"]["median"].get<double>(), r.distance.median) << row.name;
      EXPECT_NEAR(r.distance.median, d.median, 1e-12) << row.name;
    }
    // With no edges there are no figures to look up, and the text "no skin edge to measure" above
    // covers the summary.
    if (e.edgeRatio.count > 0) {
      inLines.push_back("length over scanned length: min " + shortNumber(e.edgeRatio.min) +
                        ", median " + shortNumber(e.edgeRatio.median) + ", max " +
                        shortNumber(e.edgeRatio.max));
      EXPECT_EQ(q["edgeRatio"]["min"].get<double>(), r.edgeRatio.min) << row.name;
      EXPECT_EQ(q["edgeRatio"]["edges"], e.edgeRatio.count) << row.name;
    }
    if (!e.meaningful)
      inLines.push_back("the body is not closed (" + std::to_string(e.borderEdges) +
                        " border edges");
    for (const std::string &text : inLines)
      EXPECT_TRUE(contains(lines, text)) << row.name << ": " << text << "\n" << lines;
  }
}

// Random triangles of a crumpled skin around the dumbbell: the hierarchy's crossing pairs and
// cutting polygons are those of a loop over every pair (a polygon cuts the body when it
// crosses a body triangle or has a corner inside, by the winding number), and stay the same
// when the whole scene is scaled by a power of two.
TEST(QualityReport, CrossingsAgreeWithEveryPair) {
  corpus::Mesh dumbbell = corpus::meshNamed("dumbbell");
  auto make = [&](int exponent) {
    SceneMaker m;
    corpus::Mesh body = dumbbell;
    // ldexp changes only the exponent of a coordinate, so the body keeps its exact shape at each
    // of the scales used here.
    for (auto &p : body.points)
      for (double &c : p) c = std::ldexp(c, exponent);
    corpus::addToLayer(*m.body, body, 0);
    // Seeded inside the function, so each call draws the same triangles whatever the exponent.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> centre(-1.4, 1.4), corner(-0.3, 0.3);
    for (int t = 0; t < 300; ++t) {
      // Centres reach 1.4 along x but only 0.7 along y and z. The braces fix the order of the
      // draws, which the repeatable scene depends on.
      Vec3 c = {centre(random), centre(random) * 0.5, centre(random) * 0.5};
      std::vector<int> corners;
      // Each corner is summed at scale 1 and scaled afterwards, so the rounding of the sum is the
      // same for every exponent. The triangles share no points, so none are neighbours.
      for (int k = 0; k < 3; ++k)
        corners.push_back(m.point({std::ldexp(c[0] + corner(random), exponent),
                                   std::ldexp(c[1] + corner(random), exponent),
                                   std::ldexp(c[2] + corner(random), exponent)}));
      m.polygon(corners);
    }
    return m;
  };
  SceneMaker base = make(0);
  auto corners = [](const host::Layer &layer, const host::Polygon &p) {
    app::TriangleCorners t;
    // Reads just the first three corners, which is enough because every skin polygon here is a
    // triangle.
    for (int k = 0; k < 3; ++k) {
      const double *q = layer.points[size_t(p.points[size_t(k)])].pos;
      t[size_t(k)] = {q[0], q[1], q[2]};
    }
    return t;
  };
  size_t pairs = 0, cutting = 0;
  const host::Layer &skin = *base.skin;
  for (size_t i = 0; i < skin.polygons.size(); ++i) {
    // Starting at i + 1 counts each pair once and never tests a triangle against itself.
    for (size_t j = i + 1; j < skin.polygons.size(); ++j)
      pairs +=
          app::trianglesCross(corners(skin, skin.polygons[i]), corners(skin, skin.polygons[j]));
    bool cuts = false;
    for (int index : skin.polygons[i].points) {
      const double *q = skin.points[size_t(index)].pos;
      // The winding number is near 1 inside the closed body and near 0 outside, so 0.5 separates
      // the two.
      cuts = cuts || corpus::windingNumber(dumbbell, {q[0], q[1], q[2]}) > 0.5;
    }
    // Each body polygon is split into a fan from its corner 0: for a quad, k = 1 gives corners 0,
    // 1, 2 and k = 2 gives 0, 2, 3. Once `cuts` is true the inner loop no longer runs, so a later
    // triangle cannot set it back to false.
    for (const host::Polygon &b : base.body->polygons)
      for (size_t k = 1; k + 1 < b.points.size() && !cuts; ++k) {
        app::TriangleCorners t;
        for (size_t c = 0; c < 3; ++c) {
          const double *q = base.body->points[size_t(b.points[c == 0 ? 0 : k + c - 1])].pos;
          t[c] = {q[0], q[1], q[2]};
        }
        cuts = app::trianglesCross(corners(skin, skin.polygons[i]), t);
      }
    cutting += cuts;
  }
  // Keeps the comparison from passing on a scene where hardly anything crosses.
  ASSERT_GT(pairs, 20u);
  ASSERT_GT(cutting, 20u);
  // At 2^500 a product of three coordinates lies beyond the largest double, and at 2^-500 it
  // vanishes to zero, so the counts hold only if the crossing test copes with such scales.
  for (int exponent : {0, 500, -500}) {
    SceneMaker m = make(exponent);
    app::QualityChecker checker(m.scene);
    app::QualityReport r = checker.measure(m.scene, 0);
    EXPECT_EQ(r.crossingPairs, pairs) << "2^" << exponent;
    EXPECT_EQ(r.cuttingPolygons, cutting) << "2^" << exponent;
    // trend() is given just the skin layer and must arrive at the same count as the full report.
    EXPECT_EQ(checker.trend(*m.skin).crossingPairs, pairs) << "2^" << exponent;
  }
}

// Lattice points around concave closed bodies and n-gon bodies: inside where the generalised
// winding number says so, and the distance of the plain loop over every triangle.
TEST(QualityReport, InsideAndDistanceAgreeWithTheCorpusOracles) {
  for (const char *name :
       {"dumbbell", "star prism", "drum of 24 sides", "tetrahedron split 4 x 4", "L prism"}) {
    corpus::Mesh body = corpus::meshNamed(name);
    ASSERT_FALSE(body.polygons.empty()) << name;
    SceneMaker m;
    corpus::addToLayer(*m.body, body, 0);
    std::vector<Vec3> points;
    for (int x = -8; x <= 8; ++x)
      for (int y = -8; y <= 8; ++y)
        for (int z = -5; z <= 5; ++z) {
          // The shifts, different on each axis, keep the lattice off the planes x = 0, y = 0 and z
          // = 0.
          Vec3 p = {x * 0.19 + 0.011, y * 0.19 + 0.007, z * 0.21 + 0.003};
          // This close to the surface, inside or outside would hang on rounding. A skipped point
          // goes into neither list, so points[i] stays skin point i.
          if (corpus::distanceToSurface(body, p) < 1e-6) continue;
          points.push_back(p);
          m.point(p);
        }
    app::QualityChecker checker(m.scene);
    app::QualityReport r = checker.measure(m.scene, 0);
    size_t inside = 0;
    for (size_t i = 0; i < points.size(); ++i) {
      bool expected = corpus::windingNumber(body, points[i]) > 0.5;
      inside += expected;
      EXPECT_EQ(r.pointInside[i] != 0, expected) << name << " point " << i;
      EXPECT_NEAR(r.pointDistance[i], corpus::distanceToSurface(body, points[i]), 1e-12)
          << name << " point " << i;
    }
    // Makes sure the lattice reaches into the body, so that agreement is not just "outside"
    // everywhere.
    EXPECT_GT(inside, 10u) << name;
    EXPECT_EQ(r.insidePoints, inside) << name;
    EXPECT_EQ(checker.trend(*m.skin).insidePoints, inside) << name;
  }
}

TEST(Spread, NearestRanks) {
  struct Row {
    std::vector<double> values;
    double min, median, p95, max;
  };
  // The rank is the share of the count rounded up, and the figure is the value at that rank, with
  // nothing interpolated. For four values the median is rank 2 and the 95% figure rank 4 (3.8
  // rounded up); for twenty they are ranks 10 and 19. The values come unsorted.
  const Row rows[] = {
      {{5}, 5, 5, 5, 5},
      {{4, 1, 3, 2}, 1, 2, 4, 4},
      {{10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, 1, 10, 19, 20},
  };
  for (const Row &row : rows) {
    app::Spread s = app::spreadOf(row.values);
    EXPECT_EQ(s.count, row.values.size());
    // Exact comparison is right here, as each figure is one of the given values.
    EXPECT_EQ(s.min, row.min);
    EXPECT_EQ(s.median, row.median);
    EXPECT_EQ(s.p95, row.p95);
    EXPECT_EQ(s.max, row.max);
  }
  // An empty list has no rank to pick from, so the median is NaN and not 0, which would read as a
  // real distance.
  EXPECT_TRUE(std::isnan(app::spreadOf({}).median));
}

}  // namespace
