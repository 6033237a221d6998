// The warnings before a run: each likely mistake on a small scene that has it, and none on a
// scene that has none.
#include "host/app/run_warnings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "host/app/shapes.h"

namespace {

// Reversing a polygon's point order turns its facing round while every position stays the same, so
// an inward layer differs from the plain one only in winding.
host::MeshLayer layerOf(const host::Shape &shape, bool inward) {
  host::MeshLayer layer = host::layerOfShape(shape);
  if (inward)
    for (host::MeshPolygon &polygon : layer.polygons)
      std::reverse(polygon.points.begin(), polygon.points.end());
  return layer;
}

// A flat sheet of 3 x 3 quads facing +z over x, y in [-1.5, 1.5] at height z: its points sit
// at -1.5, -0.5, 0.5 and 1.5 on both axes.
host::Shape sheet(double z) {
  host::Shape shape;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) shape.points.push_back({i - 1.5, j - 1.5, z});
  // Points are numbered along x first, so point (i, j) has index j * 4 + i. The first quad is 0,
  // 1, 5, 4, which runs counterclockwise seen from above and so faces +z.
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i)
      shape.polygons.push_back({j * 4 + i, j * 4 + i + 1, (j + 1) * 4 + i + 1, (j + 1) * 4 + i});
  return shape;
}

// One case: the two shapes and the settings of the run. The defaults are meant to give no warning,
// so a case changes only what its mistake needs. The drag's amount comes to steps * 4 pixels *
// pixelSize, by default 10 * 4 * 0.01 = 0.4.
struct Row {
  const char *name = "";
  host::Shape skin, body;
  bool skinInward = false, bodyInward = false;
  int32_t type = 1;  // the panel's choices: 0 Normal, 1 Wrap, 2 Belt, 3 Stick
  double offset = 0.02;
  int32_t steps = 10;
  double pixelSize = 0.01;
  bool selectHalf = false;
  std::vector<std::string> expected;  // the start of each warning, in order
};

Row row(const char *name, const host::Shape &skin, const host::Shape &body) {
  Row r;
  r.name = name;
  r.skin = skin;
  r.body = body;
  return r;
}

std::vector<Row> rows() {
  host::Shape box = host::makeBox({-1, -1, -1}, {1, 1, 1}, 2);  // diagonal 3.4641
  host::Shape sphere = host::makeQuadSphere({0, 0, 0}, 2, 3);   // 56 points, around the box
  host::Shape farBox = host::makeBox({999, 999, 999}, {1001, 1001, 1001}, 1);
  host::Shape farSphere = host::makeQuadSphere({1000, 1000, 1000}, 2, 3);
  std::vector<Row> list;
  list.push_back(row("sphere around an outward box: nothing to say", sphere, box));
  {
    Row r = row("body wound inward", sphere, box);
    r.bodyInward = true;
    r.expected = {
        "the body is wound inward (a closed surface whose polygons face into it): the "
        "skin would pass straight through; flip its polygons"};
    list.push_back(r);
  }
  {
    Row r = row("skin wound inward", sphere, box);
    r.skinInward = true;
    r.expected = {"the skin is wound inward"};
    list.push_back(r);
  }
  {
    Row r = row("skin inside the body", host::makeQuadSphere({0, 0, 0}, 0.5, 3), box);
    r.expected = {"56 skin points start inside the body (of 56)"};
    list.push_back(r);
  }
  {
    Row r = row("offset larger than the body", sphere, box);
    r.offset = 5;
    r.expected = {"the offset 5 is larger than the body (its diagonal is 3.4641)"};
    list.push_back(r);
  }
  {
    Row r =
        row("offset below the float resolution of a body far from the origin", farSphere, farBox);
    r.offset = 1e-5;
    r.expected = {
        "the offset 1e-05 is below the float resolution of the body's coordinates "
        "(0.000119328 at their largest)"};
    list.push_back(r);
  }
  {
    Row r = row("a selection with a type that moves every point", sphere, box);
    r.selectHalf = true;
    r.expected = {"--select is given, but \"wrap\" moves every skin point, selected or not"};
    list.push_back(r);
  }
  {
    Row r = row("a selection with \"normal\": nothing to say", sphere, box);
    r.selectHalf = true;
    r.type = 0;
    list.push_back(r);
  }
  {
    Row r =
        row("\"normal\" rays past the body: a sheet wider than the box below it", sheet(3), box);
    r.type = 0;
    r.expected = {
        "12 selected skin points look past the body along their normals (of 16): "
        "\"normal\" moves them the whole drag amount (0.4)"};
    list.push_back(r);
  }
  {
    Row r = row("a drag far longer than the way to the body", sphere, box);
    r.steps = 100;
    r.expected = {
        "the drag's amount 4 (100 moves) is over 2 times the farthest skin point's distance to "
        "the body (0.809068)"};
    list.push_back(r);
  }
  {
    // Longer than the body is large, but the skin starts 9 away from it: the drag is needed.
    Row r = row("a drag as long as the way from a far skin: nothing to say",
                host::makeQuadSphere({0, 0, 0}, 10, 3), box);
    r.steps = 200;
    list.push_back(r);
  }
  // Outside the scale the tool holds: the whole scene scaled past 1e76, or down until its
  // edges come near the tool's zero length; and an offset the tool clamps.
  auto scaled = [](host::Shape shape, double by) {
    for (auto &p : shape.points)
      for (double &c : p) c *= by;
    return shape;
  };
  {
    Row r = row("scene scaled by 2^258", scaled(sphere, std::ldexp(1, 258)),
                scaled(box, std::ldexp(1, 258)));
    r.offset = 0;
    r.pixelSize = std::ldexp(0.01, 258);
    r.expected = {"the scene spans 2.90258e+78 model units, beyond the 1e+76 within which the tool "
                  "keeps its polygons' normals"};
    list.push_back(r);
  }
  {
    Row r = row("scene scaled by 1e-6", scaled(sphere, 1e-6), scaled(box, 1e-6));
    r.offset = 0;
    r.pixelSize = 1e-8;
    r.expected = {"the scene's edges are 9.17663e-07 long (their median), below the 1e-05 above "
                  "which"};
    list.push_back(r);
  }
  {
    Row r = row("offset the tool clamps", scaled(sphere, 1e7), scaled(box, 1e7));
    r.offset = 2e6;
    r.pixelSize = 1e5;
    r.expected = {"the offset 2e+06 is above 1e+06, the most the tool takes: it runs with 1e+06"};
    list.push_back(r);
  }
  {
    Row r = row("negative offset, which the tool takes as 0", sphere, box);
    r.offset = -1;
    r.expected = {"the offset -1 is below 0, the least the tool takes: it runs with 0"};
    list.push_back(r);
  }
  {
    // One line, naming the value used, not a second one about the value given.
    Row r = row("offset clamped and still larger than the body", sphere, box);
    r.offset = 1e9;
    r.expected = {
        "the offset 1e+09 is above 1e+06, the most the tool takes: it runs with 1e+06, "
        "which is larger than the body (its diagonal is 3.4641)"};
    list.push_back(r);
  }
  return list;
}

// Each row must give exactly its expected warnings, in order, so an extra warning fails a row just
// as a lost one does.
TEST(RunWarnings, LikelyMistakes) {
  app::ToolPanel panel;
  panel.typeChoices = {"Normal", "Wrap", "Belt", "Stick"};
  for (const Row &row : rows()) {
    app::RunPlan plan;
    host::MeshFile file;
    file.path = "scene.obj";
    // The skin goes in as layer 0 and the body as layer 1; the index pairs set below rely on this
    // order.
    file.layers = {layerOf(row.skin, row.skinInward), layerOf(row.body, row.bodyInward)};
    plan.inputs.files.push_back(file);
    plan.inputs.skin = {0, 0};
    plan.inputs.bodies = {{0, 1}};
    if (row.selectHalf) {
      plan.selectAll = false;
      // Takes the first half of the point indices: for the sphere's 56 points, 0 to 27.
      for (uint32_t i = 0; i < row.skin.points.size() / 2; ++i) plan.selection.push_back(i);
    }
    host::PlainDrag drag;
    drag.setType = drag.setOffset = true;
    drag.type = row.type;
    drag.offset = row.offset;
    drag.steps = row.steps;
    drag.stepPixels = 4;
    drag.pixelSize = row.pixelSize;
    plan.events = host::makePlainDrag(drag);
    app::RunScene scene;
    // The scene has to be filled before the checker is constructed from it.
    app::buildScene(plan, scene);
    app::QualityChecker checker(scene);
    // No panel values are passed in, so the type and offset have to come from the drag's own
    // events.
    app::DragFacts facts = app::dragFacts(plan.events, false, 0, false, 0);
    std::vector<std::string> warnings = app::runWarnings(plan, scene, checker, facts, panel, true);

    std::string all;
    for (const std::string &w : warnings) all += "\n  " + w;
    // The loop below indexes the expected list by warning, so a differing count must end the test
    // here. The joined text shows which warnings came instead.
    ASSERT_EQ(warnings.size(), row.expected.size()) << row.name << all;
    for (size_t i = 0; i < warnings.size(); ++i)
      EXPECT_EQ(warnings[i].rfind(row.expected[i], 0), 0u) << row.name << all;
  }
}

// What the drag will set, from its events and the panel's values before them.
TEST(RunWarnings, DragFactsFollowTheEvents) {
  std::vector<host::DragEvent> events;
  std::string error;
  ASSERT_TRUE(host::parseDragScript("d.txt",
                                    "offset 0.5\ndown 0 0\nmove 1 0 0.25\ntype 3\n"
                                    "offset 0.75\nmove 2 0 1.5\nmove 3 0 -4\nup 3 0\n",
                                    events, error))
      << error;
  // The panel starts with type 1 and offset 0.1. The script's offset 0.5 replaces the latter
  // before the first move, while type 3 and offset 0.75 come only after it. Moves two and three
  // both run with type 3, which is listed once. The largest amount is taken with its sign, so -4
  // does not beat 1.5.
  app::DragFacts facts = app::dragFacts(events, true, 1, true, 0.1);
  EXPECT_EQ(facts.moves, 3);
  EXPECT_EQ(facts.typesAtMoves, (std::vector<int32_t>{1, 3}));
  EXPECT_TRUE(facts.hasOffset);
  EXPECT_EQ(facts.offset, 0.5);  // in force at the first move
  EXPECT_EQ(facts.largestAmount, 1.5);

  app::DragFacts bare = app::dragFacts(events, false, 0, false, 0);
  EXPECT_EQ(bare.typesAtMoves, (std::vector<int32_t>{3}));  // no type known before "type 3"
}

}  // namespace
