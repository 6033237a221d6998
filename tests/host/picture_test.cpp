// The run picture: a valid PNG of two panels, the body drawn over the background, the skin's
// wireframe in its before and after colours, nothing written on failure.
#include "host/app/picture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstring>

#include "host/temp_dir.h"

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

// The skin's positions as they stand, taken as the "before" snapshot.
void snapshotSkin(RunScene &scene) {
  scene.skinBefore.clear();
  for (const host::Point &p : scene.skin().points)
    scene.skinBefore.push_back({p.pos[0], p.pos[1], p.pos[2]});
}

struct ReadPng {
  bool ok = false;
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

ReadPng readPng(const std::string &path) {
  ReadPng out;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  image.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  out.ok = png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
  out.width = int(image.width);
  out.height = int(image.height);
  return out;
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
  ASSERT_TRUE(host::renderPng(path, scene, error, 160, 120)) << error;
  ReadPng png = readPng(path);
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

  EXPECT_FALSE(host::renderPng(dir.file("no/such/folder.png"), scene, error, 32, 32));
  EXPECT_NE(error.find("no/such/folder.png"), std::string::npos) << error;
}

TEST(Picture, EmptyAndDegenerateScenesStillDraw) {
  RunScene empty;  // a skin layer without points, no body
  empty.addLayer(true, false);
  host::Image image = host::renderPicture(empty, 20, 20);
  EXPECT_EQ(image.width, 40);
  EXPECT_EQ(image.rgb.size(), size_t(40 * 20 * 3));

  RunScene flat;  // every point in one spot, and a polygon naming a missing point
  for (bool skin : {true, false}) {
    host::Layer &layer = flat.addLayer(skin, !skin);
    for (int i = 0; i < 3; ++i) layer.addPoint(1, 1, 1);
    layer.addPolygon({0, 1, 2});
    layer.addPolygon({0, 7, 2});
  }
  snapshotSkin(flat);
  image = host::renderPicture(flat, 24, 24);
  EXPECT_EQ(image.height, 24);
}

// The picture frames the scene in long double: scaled by a power of two to either end of a
// double's range it is the same picture, pixel for pixel; and a point without a finite
// position (with the polygons that use it) is left out rather than spoiling the frame.
TEST(Picture, SamePictureAtAnyFiniteScaleAndWithoutUnplaceablePoints) {
  const RunScene base = spheres();
  const host::Image expected = host::renderPicture(base, 96, 80);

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
    host::Image image = host::renderPicture(row.scene, 96, 80);
    EXPECT_TRUE(image.rgb == expected.rgb) << row.name;
  }
}

}  // namespace
