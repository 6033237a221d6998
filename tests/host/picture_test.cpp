// The run picture: a valid PNG of two panels (three with a figure), the body drawn over the
// background, the skin laid half-transparent over it in its before and after colours, the
// views and sizes asked for, the figure panel's colours, legend and rings, the same bytes for
// the same scene, nothing written on failure.
#include "host/app/picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "host/app/font.h"
#include "host/app/panel_drawing.h"
#include "host/app/point_figures.h"
#include "host/app/shapes.h"
#include "host/app/value_panel.h"
#include "host/temp_dir.h"
#include "support/png_read.h"

namespace {

using app::RunScene;
using host::Point3;

// A closed quad sphere of the given radius (latitude-longitude, triangles at the poles).
void addSphere(host::Layer &layer, double radius, int rings, int segments) {
  layer.addPoint(0, radius, 0);
  for (int r = 1; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      double theta = M_PI * r / rings, phi = 2 * M_PI * s / segments;
      layer.addPoint(radius * std::sin(theta) * std::cos(phi), radius * std::cos(theta),
                     radius * std::sin(theta) * std::sin(phi));
    }
  layer.addPoint(0, -radius, 0);
  auto ring = [&](int r, int s) { return 1 + (r - 1) * segments + (s % segments); };
  int south = int(layer.points.size() - 1);
  for (int s = 0; s < segments; ++s) {
    layer.addPolygon({0, ring(1, s + 1), ring(1, s)});
    for (int r = 1; r + 1 < rings; ++r)
      layer.addPolygon({ring(r, s), ring(r, s + 1), ring(r + 1, s + 1), ring(r + 1, s)});
    layer.addPolygon({south, ring(rings - 1, s), ring(rings - 1, s + 1)});
  }
}

host::PictureSettings panelSize(int width, int height, host::View view = host::View::Iso) {
  host::PictureSettings settings;
  settings.view = view;
  settings.panelWidth = width;
  settings.panelHeight = height;
  return settings;
}

// The skin's positions as they stand, taken as the "before" snapshot.
void snapshotSkin(RunScene &scene) {
  scene.skinBefore.clear();
  for (const host::Point &p : scene.skin().points)
    scene.skinBefore.push_back({p.pos[0], p.pos[1], p.pos[2]});
}

// A sphere body inside a sphere skin that shrinks around it.
RunScene spheres() {
  RunScene scene;
  addSphere(scene.addLayer(true, false), 2.0, 6, 8);
  addSphere(scene.addLayer(false, true), 1.0, 8, 12);
  snapshotSkin(scene);
  for (host::Point &p : scene.skin().points)
    for (double &c : p.pos) c *= 0.55;
  return scene;
}

TEST(Picture, WritesTwoPanelsWithBodyAndSkin) {
  RunScene scene = spheres();

  host_test::TempDir dir;
  std::string path = dir.file("run.png"), error;
  ASSERT_TRUE(host::renderPng(path, scene, error, panelSize(160, 120))) << error;
  pngtest::ReadPng png = pngtest::readPng(path);
  ASSERT_TRUE(png.ok);
  ASSERT_EQ(png.width, 320);
  ASSERT_EQ(png.height, 120);
  auto pixel = [&](int x, int y) {
    const uint8_t *p = &png.rgb[(size_t(y) * png.width + x) * 3];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  // The body sits in the middle of each panel; the far corner is background.
  for (int left : {0, 160}) {
    std::array<int, 3> centre = pixel(left + 80, 60), corner = pixel(left + 155, 115);
    int difference = 0;
    for (int k = 0; k < 3; ++k) difference += std::abs(centre[k] - corner[k]);
    EXPECT_GT(difference, 30) << "panel at " << left << ": the body does not show";
  }
  // Blue lines in the first panel, orange ones in the second, and not the other way round.
  auto countPixels = [&](int left, bool orange) {
    int count = 0;
    for (int y = 0; y < 120; ++y)
      for (int x = left; x < left + 160; ++x) {
        std::array<int, 3> c = pixel(x, y);
        if (orange ? c[0] > c[2] + 80 : c[2] > c[0] + 80) ++count;
      }
    return count;
  };
  EXPECT_GT(countPixels(0, false), 50);
  EXPECT_EQ(countPixels(0, true), 0);
  EXPECT_GT(countPixels(160, true), 50);
  EXPECT_EQ(countPixels(160, false), 0);
  EXPECT_EQ(dir.entryCount(), 1u);

  EXPECT_FALSE(host::renderPng(dir.file("no/such/folder.png"), scene, error, panelSize(32, 32)));
  EXPECT_NE(error.find("no/such/folder.png"), std::string::npos) << error;
}

TEST(Picture, EmptyAndDegenerateScenesStillDraw) {
  RunScene empty;  // a skin layer without points, no body
  empty.addLayer(true, false);
  host::Image image = host::renderPicture(empty, panelSize(20, 20));
  EXPECT_EQ(image.width, 40);
  EXPECT_EQ(image.rgb.size(), size_t(40 * 20 * 3));
  host::PointValues none;  // no values at all: a grey skin and an empty legend
  image = host::renderPicture(empty, panelSize(20, 20), &none);
  EXPECT_EQ(image.width, 60);

  RunScene flat;  // every point in one spot, and a polygon naming a missing point
  for (bool skin : {true, false}) {
    host::Layer &layer = flat.addLayer(skin, !skin);
    for (int i = 0; i < 3; ++i) layer.addPoint(1, 1, 1);
    layer.addPolygon({0, 1, 2});
    layer.addPolygon({0, 7, 2});
  }
  snapshotSkin(flat);
  image = host::renderPicture(flat, panelSize(24, 24));
  EXPECT_EQ(image.height, 24);
  host::PointValues values = {"flat", {1.0, NAN, 2.0}, {1, 0, 1}, {}};
  image = host::renderPicture(flat, panelSize(24, 24), &values);
  EXPECT_EQ(image.width, 72);
  image = host::renderFrame(flat, host::frameBounds(flat), panelSize(24, 24), "build 1");
  EXPECT_EQ(image.width, 24);
}

// The picture frames the scene in long double: scaled by a power of two to either end of a
// double's range it is the same picture, pixel for pixel; and a point without a finite
// position (with the polygons that use it) is left out rather than spoiling the frame.
TEST(Picture, SamePictureAtAnyFiniteScaleAndWithoutUnplaceablePoints) {
  const RunScene base = spheres();
  const host::Image expected = host::renderPicture(base, panelSize(96, 80));

  auto scaled = [&](int exponent) {
    RunScene scene = base;
    for (host::Layer &layer : scene.layers)
      for (host::Point &p : layer.points)
        for (double &c : p.pos) c = std::ldexp(c, exponent);
    for (Point3 &p : scene.skinBefore)
      for (double &c : p) c = std::ldexp(c, exponent);
    return scene;
  };
  auto withUnplaceable = [&](Point3 where, bool inBody) {
    RunScene scene = base;
    host::Layer &layer = scene.layers[inBody ? 1 : 0];
    int added = layer.addPoint(where[0], where[1], where[2]);
    layer.addPolygon({0, 1, added});
    if (!inBody) scene.skinBefore.push_back(where);
    return scene;
  };
  const double kNaN = std::nan("");
  const struct {
    const char *name;
    RunScene scene;
  } rows[] = {
      {"scaled by 2^1021", scaled(1021)},
      {"scaled by 2^-1021", scaled(-1021)},
      {"skin point at NaN", withUnplaceable({kNaN, 0, 0}, false)},
      {"body point at infinity", withUnplaceable({0, -HUGE_VAL, 0}, true)},
  };
  for (const auto &row : rows) {
    host::Image image = host::renderPicture(row.scene, panelSize(96, 80));
    EXPECT_TRUE(image.rgb == expected.rgb) << row.name;
  }
}

using host::Image;

std::array<int, 3> pixelAt(const Image &image, int x, int y) {
  const uint8_t *p = &image.rgb[(size_t(y) * image.width + x) * 3];
  return {p[0], p[1], p[2]};
}

// A square of side 2 * half in the plane z = depth, facing +z.
void addSquare(host::Layer &layer, double half, double depth) {
  int a = layer.addPoint(-half, -half, depth), b = layer.addPoint(half, -half, depth);
  int c = layer.addPoint(half, half, depth), d = layer.addPoint(-half, half, depth);
  layer.addPolygon({a, b, c, d});
}

void addShape(host::Layer &layer, const host::Shape &shape) {
  int first = int(layer.points.size());
  for (const auto &p : shape.points) layer.addPoint(p[0], p[1], p[2]);
  for (std::vector<int> polygon : shape.polygons) {
    for (int &i : polygon) i += first;
    layer.addPolygon(polygon);
  }
}

// Where a model point lands in a panel (pixels from the panel's corner), framed as the picture
// frames the scene: on every point of it, at twice the panel's size.
std::array<int, 2> panelPixel(const RunScene &scene, const host::PictureSettings &settings,
                              const Point3 &p) {
  host::Bounds bounds;
  for (const host::Layer &layer : scene.layers)
    for (const host::Point &q : layer.points) bounds.add(q);
  for (const Point3 &q : scene.skinBefore) bounds.add(q);
  host::Camera camera =
      host::frameCamera(bounds, settings.view, settings.panelWidth * 2, settings.panelHeight * 2);
  host::Projected at = host::project(camera, p);
  return {int(at.x / 2), int(at.y / 2)};
}

// Seen from the front, a flat body square and a smaller skin square parallel to it: the body
// shows its own colour, lit; the skin its colour, shaded, mixed into the body's by the
// surface's opacity in front of the body, and faintly where the body hides it.
TEST(Picture, SkinLiesHalfTransparentOverTheBody) {
  const struct {
    const char *name;
    double skinDepth;
    float alpha;
  } rows[] = {
      {"skin in front of the body", 0.5, host::kSkinAlpha},
      {"skin behind the body", -0.5, host::kHiddenSkinAlpha},
  };
  for (const auto &row : rows) {
    RunScene scene;
    addSquare(scene.addLayer(true, false), 0.4, row.skinDepth);
    addSquare(scene.addLayer(false, true), 1.0, 0.0);
    snapshotSkin(scene);
    const host::PictureSettings settings = panelSize(200, 200, host::View::Front);
    Image image = host::renderPicture(scene, settings);
    std::array<int, 2> bodyAt = panelPixel(scene, settings, {0.75, 0.75, 0});
    std::array<int, 2> skinAt = panelPixel(scene, settings, {0, 0, row.skinDepth});
    for (int panel : {0, 1}) {
      const host::Rgb &t = panel == 0 ? host::kSkinColourBefore : host::kSkinColourAfter;
      const double tint[3] = {t.r, t.g, t.b};
      const double bodyColour[3] = {host::kBodyColour.r, host::kBodyColour.g, host::kBodyColour.b};
      std::array<int, 3> body = pixelAt(image, panel * 200 + bodyAt[0], bodyAt[1]);
      std::array<int, 3> skin = pixelAt(image, panel * 200 + skinAt[0], skinAt[1]);
      std::string where = std::string(row.name) + (panel == 0 ? ", before" : ", after");

      double light = body[0] / bodyColour[0];
      EXPECT_TRUE(light >= 0.3 && light <= 1.0) << where << ": body light " << light;
      for (int k = 1; k < 3; ++k)
        EXPECT_NEAR(body[k], light * bodyColour[k], 1.5) << where << ": body channel " << k;

      // The shading, solved from the tint's strongest channel, must explain the other two.
      int strongest = tint[0] > tint[2] ? 0 : 2;
      double shade =
          (skin[strongest] - (1 - row.alpha) * body[strongest]) / (row.alpha * tint[strongest]);
      EXPECT_TRUE(shade >= 0.55 - 0.02 && shade <= 1.02) << where << ": skin shade " << shade;
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(skin[k], row.alpha * shade * tint[k] + (1 - row.alpha) * body[k], 2.0)
            << where << ": skin channel " << k;
    }
  }
}

// A body box long in x, middling in y and thin in z, seen from each side, at the panel size
// asked for: its extent on the screen has the proportions that side shows.
TEST(Picture, ViewsSeeTheSceneFromTheirSideAtTheSizeAskedFor) {
  RunScene scene;
  addShape(scene.addLayer(true, false), host::makeBox({-0.5, -0.15, -0.05}, {0.5, 0.15, 0.05}, 1));
  addShape(scene.addLayer(false, true), host::makeBox({-1, -0.3, -0.1}, {1, 0.3, 0.1}, 2));
  snapshotSkin(scene);
  const struct {
    host::View view;
    double lowRatio, highRatio;  // the body's width on the screen over its height
  } rows[] = {
      {host::View::Front, 2.8, 3.8},   // 2 across, 0.6 up
      {host::View::Side, 0.25, 0.45},  // 0.2 across, 0.6 up
      {host::View::Top, 6.5, 12},      // 2 across, 0.2 up
      {host::View::Iso, 0, 1e9},       // only different from the front
  };
  const int width = 180, height = 140;
  Image front;
  for (const auto &row : rows) {
    const char *name = host::viewName(row.view);
    Image image = host::renderPicture(scene, panelSize(width, height, row.view));
    ASSERT_EQ(image.width, 2 * width) << name;
    ASSERT_EQ(image.height, height) << name;
    // What differs from the background (the left column holds only background; the title's
    // rows are left out) in the first panel.
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 20; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        std::array<int, 3> c = pixelAt(image, x, y), background = pixelAt(image, 0, y);
        if (std::abs(c[0] - background[0]) + std::abs(c[1] - background[1]) +
                std::abs(c[2] - background[2]) <=
            12)
          continue;
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    ASSERT_GE(right, left) << name << ": nothing drawn";
    double ratio = double(right - left + 1) / double(bottom - top + 1);
    EXPECT_TRUE(ratio >= row.lowRatio && ratio <= row.highRatio) << name << ": ratio " << ratio;
    if (row.view == host::View::Front) front = image;
    if (row.view == host::View::Iso) {
      EXPECT_FALSE(image.rgb == front.rgb) << name;
    }
  }
  // A frame is one panel of the size; a panel past 2.5 million pixels is drawn without
  // supersampling, at its size all the same.
  Image frame = host::renderFrame(scene, host::frameBounds(scene),
                                  panelSize(100, 70, host::View::Side), "build 3");
  EXPECT_EQ(frame.width, 100);
  EXPECT_EQ(frame.height, 70);
  Image large = host::renderPicture(scene, panelSize(1700, 1600, host::View::Front));
  EXPECT_EQ(large.width, 3400);
  EXPECT_EQ(large.rgb.size(), size_t(3400) * 1600 * 3);
}

bool isRingRed(const std::array<int, 3> &c) {
  return c[0] > 200 && c[1] < 90 && c[2] < 120;
}

// The third panel colours the skin by its values relative to their range, with a legend (the
// label, a colour bar from the lowest value's colour to the highest's, the two values) and a
// red ring around each marked point.
TEST(Picture, FigurePanelColoursTheSkinWithALegendAndRingsMarkedPoints) {
  const RunScene scene = spheres();
  const host::PictureSettings settings = panelSize(240, 200, host::View::Front);
  const size_t count = scene.skin().points.size();
  host::PointValues figure = {"height", {}, {}, {}};
  for (const host::Point &p : scene.skin().points) figure.valuePerPoint.push_back(p.pos[1] + 2);
  host::PointValues doubled = figure;
  for (double &v : doubled.valuePerPoint) v *= 2;
  Image image = host::renderPicture(scene, settings, &figure);
  Image doubledImage = host::renderPicture(scene, settings, &doubled);
  ASSERT_EQ(image.width, 3 * 240);

  const host::PixelRect panel = {480, 0, 240, 200};
  const host::ValueLegendLayout legend = host::valueLegendLayout(panel);
  const int lineHeight = host::glyphHeight(legend.scale);
  auto inNumbersLine = [&](int y) {
    return y >= legend.numbersTop && y < legend.numbersTop + lineHeight;
  };
  size_t differOutside = 0, differInNumbers = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (pixelAt(image, x, y) != pixelAt(doubledImage, x, y))
        ++(inNumbersLine(y) && panel.contains(x, y) ? differInNumbers : differOutside);
  EXPECT_EQ(differOutside, 0u) << "doubling the values changed more than the legend's numbers";
  EXPECT_GT(differInNumbers, 10u) << "the legend shows no numbers";

  for (double t : {0.0, 0.5, 1.0}) {
    int x = legend.bar.left + int(std::lround(t * (legend.bar.width - 1)));
    std::array<int, 3> c = pixelAt(image, x, legend.bar.top + legend.bar.height / 2);
    host::Rgb want = host::valueColour(t);
    EXPECT_NEAR(c[0], want.r, 1.0) << "bar at " << t;
    EXPECT_NEAR(c[1], want.g, 1.0) << "bar at " << t;
    EXPECT_NEAR(c[2], want.b, 1.0) << "bar at " << t;
  }
  int labelInk = 0;
  for (int y = legend.labelTop; y < legend.labelTop + lineHeight; ++y)
    for (int x = legend.bar.left; x < legend.bar.left + host::textWidth("height", legend.scale);
         ++x) {
      std::array<int, 3> c = pixelAt(image, x, y);
      labelInk += c[0] + c[1] + c[2] < 300;
    }
  EXPECT_GT(labelInk, 20) << "the legend shows no label";

  // Mark the skin point nearest the viewer: rings appear around it and nowhere else outside
  // the legend, and the legend counts it.
  size_t front = 0;
  for (size_t i = 0; i < count; ++i)
    if (scene.skin().points[i].pos[2] > scene.skin().points[front].pos[2]) front = i;
  host::PointValues marked = figure;
  marked.marked.assign(count, 0);
  marked.marked[front] = 1;
  Image markedImage = host::renderPicture(scene, settings, &marked);
  const double *p = scene.skin().points[front].pos;
  std::array<int, 2> at = panelPixel(scene, settings, {p[0], p[1], p[2]});
  int ringPixels = 0, strayPixels = 0, unmarkedRingPixels = 0;
  for (int y = 0; y < panel.height; ++y)
    for (int x = panel.left; x < panel.left + panel.width; ++x) {
      if (legend.box.contains(x, y)) continue;
      unmarkedRingPixels += isRingRed(pixelAt(image, x, y));
      if (!isRingRed(pixelAt(markedImage, x, y))) continue;
      bool near = std::hypot(x - panel.left - at[0], y - at[1]) <= 3.0 * legend.scale + 4;
      ++(near ? ringPixels : strayPixels);
    }
  EXPECT_EQ(unmarkedRingPixels, 0);
  EXPECT_GT(ringPixels, 6);
  EXPECT_EQ(strayPixels, 0);
  bool legendChanged = false;
  for (int y = legend.labelTop; y < legend.labelTop + lineHeight; ++y)
    for (int x = legend.box.left; x < legend.box.left + legend.box.width; ++x)
      legendChanged = legendChanged || pixelAt(image, x, y) != pixelAt(markedImage, x, y);
  EXPECT_TRUE(legendChanged) << "the legend does not count the marked point";

  // A crossing polygon at that point is outlined in orange, and nothing else is.
  host::PointValues crossed = figure;
  crossed.crossing.assign(scene.skin().polygons.size(), 0);
  for (size_t p = 0; p < scene.skin().polygons.size(); ++p)
    for (int corner : scene.skin().polygons[p].points)
      if (size_t(corner) == front) crossed.crossing[p] = 1;
  Image crossedImage = host::renderPicture(scene, settings, &crossed);
  auto isOrange = [](const std::array<int, 3> &c) {
    return c[0] > 220 && c[1] > 100 && c[1] < 180 && c[2] < 70;
  };
  int orange = 0, orangeBefore = 0;
  for (int y = 0; y < panel.height; ++y)
    for (int x = panel.left; x < panel.left + panel.width; ++x) {
      if (legend.box.contains(x, y)) continue;
      orange += isOrange(pixelAt(crossedImage, x, y));
      orangeBefore += isOrange(pixelAt(image, x, y));
    }
  EXPECT_EQ(orangeBefore, 0);
  EXPECT_GT(orange, 10) << "the crossing polygons are not outlined";
}

// Marked points share a mark where their rings would overlap: one mark a cell of the grid,
// at the mean of its points, standing for all of them; lone points keep a ring at their place.
TEST(Picture, MarkedPointsShareMarksWhereTheyCrowd) {
  const double cell = 24;
  struct Row {
    const char *name;
    std::vector<std::array<double, 2>> at;
    std::vector<host::MarkCluster> want;
  };
  const Row rows[] = {
      {"apart", {{5, 5}, {100.5, 7.25}}, {{5, 5, 1}, {100.5, 7.25, 1}}},
      {"one cell", {{1, 2}, {3, 4}, {23, 0}}, {{9, 2, 3}}},
      {"either side of a cell's edge",
       {{23.999, 1}, {24.001, 1}},
       {{23.999, 1, 1}, {24.001, 1, 1}}},
      {"far from the origin", {{-1e6 - 1, 3e5}, {-1e6 - 2, 3e5 + 1}}, {{-1e6 - 1.5, 3e5 + 0.5, 2}}},
      {"not finite", {{NAN, 1}, {2, INFINITY}, {7, 7}}, {{7, 7, 1}}},
  };
  for (const Row &row : rows) {
    std::vector<host::MarkCluster> got = host::clusterMarks(row.at, cell);
    ASSERT_EQ(got.size(), row.want.size()) << row.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_DOUBLE_EQ(got[i].x, row.want[i].x) << row.name;
      EXPECT_DOUBLE_EQ(got[i].y, row.want[i].y) << row.name;
      EXPECT_EQ(got[i].count, row.want[i].count) << row.name;
    }
  }

  // Ten thousand points over a 240 x 200 panel: at most a mark a cell, every point counted.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> x(0, 240), y(0, 200);
  std::vector<std::array<double, 2>> crowd;
  for (int i = 0; i < 10000; ++i) crowd.push_back({x(random), y(random)});
  std::vector<host::MarkCluster> marks = host::clusterMarks(crowd, cell);
  size_t counted = 0;
  for (const host::MarkCluster &m : marks) counted += m.count;
  EXPECT_EQ(counted, crowd.size());
  EXPECT_LE(marks.size(), size_t(10 * 9));

  struct Text {
    size_t marked, marks, crossing;
    const char *want;
  };
  const Text texts[] = {{0, 0, 0, ""},
                        {1, 1, 0, "1 marked"},
                        {6081, 212, 0, "6081 marked in 212 spots"},
                        {3, 3, 61612, "3 marked, 61612 crossing (orange)"},
                        {0, 0, 2, "2 crossing (orange)"}};
  for (const Text &t : texts)
    EXPECT_EQ(host::markedCountText(t.marked, t.marks, t.crossing), t.want) << t.want;
}

// A dense skin with every point marked still reads: its marks cover a small part of the
// skin instead of one ring a point turning the figure into one pink blob.
TEST(Picture, EveryPointMarkedLeavesTheSkinVisible) {
  RunScene scene;
  addSphere(scene.addLayer(true, false), 1.0, 60, 80);
  addSphere(scene.addLayer(false, true), 0.4, 6, 8);
  snapshotSkin(scene);
  const size_t count = scene.skin().points.size();
  host::PointValues plain = {"height", {}, {}, {}};
  for (const host::Point &p : scene.skin().points) plain.valuePerPoint.push_back(p.pos[1]);
  host::PointValues marked = plain;
  marked.marked.assign(count, 1);
  const host::PictureSettings settings = panelSize(320, 260, host::View::Front);
  Image image = host::renderPicture(scene, settings, &plain);
  Image markedImage = host::renderPicture(scene, settings, &marked);
  const host::PixelRect panel = {640, 0, 320, 260};
  const host::ValueLegendLayout legend = host::valueLegendLayout(panel);
  // Pixels the marks changed, of the panel's: one ring a point changes about every pixel of
  // the skin and around it (27 % of the panel here), the shared rings about 10 %.
  size_t changed = 0, red = 0, all = 0;
  for (int y = 0; y < panel.height; ++y)
    for (int x = panel.left; x < panel.left + panel.width; ++x) {
      if (legend.box.contains(x, y)) continue;
      ++all;
      std::array<int, 3> before = pixelAt(image, x, y), after = pixelAt(markedImage, x, y);
      int change = 0;
      for (int k = 0; k < 3; ++k) change += std::abs(before[k] - after[k]);
      changed += change > 30;
      red += isRingRed(after);
    }
  EXPECT_GT(red, 200u) << "no marks";
  EXPECT_LT(double(changed), 0.15 * double(all))
      << changed << " of " << all << " pixels changed by the marks";
}

// The colour scale runs from the 5th to the 95th percentile: one far value (an edge stretched
// 13 times) leaves the other values spread over the colours, and the ends say that values lie
// beyond them.
TEST(Picture, ColourScaleFromThe5thToThe95thPercentile) {
  std::vector<double> oneFar;
  for (int i = 0; i < 99; ++i) oneFar.push_back(1 + 0.01 * i);
  oneFar.push_back(13);
  struct Row {
    const char *name;
    std::vector<double> values;
    bool any;
    double low, high;
    bool below, above;
  };
  const Row rows[] = {
      {"one far value among a hundred", oneFar, true, 1.05, 1.94, true, true},
      {"all alike", {2, 2, 2}, true, 2, 2, false, false},
      {"two values and a NaN", {NAN, 1, 2}, true, 1, 2, false, false},
      {"no finite value", {NAN, INFINITY}, false, 0, 0, false, false},
  };
  for (const Row &row : rows) {
    host::ValueRange range = host::valueRange(row.values);
    EXPECT_EQ(range.any, row.any) << row.name;
    EXPECT_DOUBLE_EQ(range.low, row.low) << row.name;
    EXPECT_DOUBLE_EQ(range.high, row.high) << row.name;
    EXPECT_EQ(range.below, row.below) << row.name;
    EXPECT_EQ(range.above, row.above) << row.name;
  }
}

// The legend's texts never overlap, for every figure's label and any panel size, count of
// marked points and values: each lies inside the backdrop (inside the panel), apart from the
// others, the colour bar and the ring; where there is room the label is whole.
TEST(Picture, LegendTextsNeverOverlap) {
  struct Box {
    double left, top, right, bottom;
    bool overlaps(const Box &o) const {
      return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
    bool inside(const Box &o) const {
      return left >= o.left && right <= o.right && top >= o.top && bottom <= o.bottom;
    }
  };
  auto boxOf = [](const host::PixelRect &r) {
    return Box{double(r.left), double(r.top), double(r.left + r.width), double(r.top + r.height)};
  };
  const std::pair<int, int> sizes[] = {{64, 64},   {100, 80},  {240, 200},  {300, 300},
                                       {640, 560}, {640, 480}, {1000, 700}, {4096, 4096},
                                       {4096, 64}, {64, 4096}};
  const char *const markedCounts[] = {"", "1 marked", "61612 marked"};
  const std::pair<const char *, const char *> values[] = {
      {"0", "1"}, {"1.234e-05", "9.877e+04"}, {"no values", ""}, {"-0.0001234", "-1.235e+05"}};
  std::vector<std::string> labels = {"height"};
  for (const char *name : {"move", "distance", "stretch"})
    labels.push_back(app::findPointFigure(name)->label);
  for (const std::string &label : labels)
    for (const auto &size : sizes)
      for (const char *marked : markedCounts)
        for (const auto &value : values) {
          const host::PixelRect panel = {2 * size.first, 0, size.first, size.second};
          host::ValueLegendLayout l =
              host::valueLegendLayout(panel, label, marked, value.first, value.second);
          std::string name = label + " " + std::to_string(size.first) + "x" +
                             std::to_string(size.second) + " \"" + marked + "\" " + value.first;
          const int line = host::glyphHeight(l.scale);
          Box box = boxOf(l.box), bar = boxOf(l.bar);
          EXPECT_TRUE(box.inside(boxOf(panel))) << name;
          EXPECT_TRUE(bar.inside(box)) << name;
          std::vector<Box> taken = {bar};
          if (l.ring) {
            double reach = l.ringRadius + 2;
            taken.push_back({l.ringX - reach, l.ringY - reach, l.ringX + reach, l.ringY + reach});
            EXPECT_TRUE(taken.back().inside(box)) << name << ": the ring";
          }
          std::string labelText;
          bool wholeCount = false;
          for (const host::LegendText &t : l.texts) {
            wholeCount = wholeCount || t.text == marked;
            Box b = {double(t.left), double(t.top),
                     double(t.left + host::textWidth(t.text, l.scale)), double(t.top + line)};
            EXPECT_TRUE(b.inside(box)) << name << ": \"" << t.text << "\"";
            for (const Box &other : taken)
              EXPECT_FALSE(b.overlaps(other)) << name << ": \"" << t.text << "\"";
            taken.push_back(b);
            if (t.top < l.bar.top && t.text.find("marked") == std::string::npos)
              labelText += (labelText.empty() ? "" : " ") + t.text;
          }
          if (size.first >= 240 && size.second >= 200 && *marked) {
            EXPECT_TRUE(wholeCount && l.ring) << name << ": the count of marked points";
          }
          if (size.first >= 640 && size.second >= 480) {
            EXPECT_EQ(labelText, label) << name;
          }
        }
}

// Two runs of the same scene write the same bytes, figure panel and frames included.
TEST(Picture, SameSceneGivesTheSameBytes) {
  host_test::TempDir dir;
  std::vector<std::string> files;
  for (int run = 0; run < 2; ++run) {
    RunScene scene = spheres();
    host::PointValues values = {"height", {}, {}, {}};
    for (const host::Point &p : scene.skin().points) {
      values.valuePerPoint.push_back(p.pos[1]);
      values.marked.push_back(p.pos[0] > 0.5);
    }
    std::string error, path = dir.file("run" + std::to_string(run) + ".png");
    ASSERT_TRUE(host::renderPng(path, scene, error, panelSize(150, 110), &values)) << error;
    std::string frame = dir.file("frame" + std::to_string(run) + ".png");
    ASSERT_TRUE(host::writePng(
        frame, host::renderFrame(scene, host::frameBounds(scene), panelSize(90, 80), "build 7"),
        error))
        << error;
    files.push_back(host_test::readAll(path) + host_test::readAll(frame));
  }
  EXPECT_GT(files[0].size(), 1000u);
  EXPECT_TRUE(files[0] == files[1]);
}

}  // namespace
