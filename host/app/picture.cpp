// The run picture: its panels laid side by side, titled, and written as a PNG through libpng.
#include "picture.h"

#if !defined(TAUTSKIN_NO_PNG)
#include <png.h>
#endif

#include <algorithm>
#include <cstring>

#include "font.h"
#include "host/files/outputfile.h"
#include "panel_drawing.h"
#include "value_panel.h"

namespace host {
namespace {

// A panel of at most this many pixels is drawn at twice its size and averaged down; a larger
// one is drawn at its size, which bounds a canvas's memory (about 40 bytes a canvas pixel).
constexpr long kMaxSupersampledPixels = 2500000;

const Rgb kGhostColour = {90, 90, 100};
const Rgb8 kTitleColour = {60, 60, 70};
const Rgb8 kDividerColour = {160, 160, 160};

// The product is taken in long and compared inclusively: a 640 x 560 panel has 358,400 pixels and
// gets factor 2, while 1600 x 1600 has 2,560,000 and gets 1.
int supersampleFactor(int width, int height) {
  return long(width) * height <= kMaxSupersampledPixels ? 2 : 1;
}

Rgb scaled(const Rgb &c, float factor) {
  return {c.r * factor, c.g * factor, c.b * factor};
}

// The skin at `positions` in `tint` over the bodies; with `ghost`, the outline of the skin
// before the drag as well.
template <typename Positions>
void drawSkinPanel(Image &image, const PixelRect &panel, const app::RunScene &scene,
                   const Camera &camera, int factor, const Positions &positions, const Rgb &tint,
                   bool ghost) {
  // Both position sets are drawn with the skin layer's one polygon list, so `positions` must be in
  // the order of the skin's points.
  const std::vector<Polygon> &polygons = scene.skin().polygons;
  Canvas canvas(camera.width, camera.height);
  // The bodies go first because their depth decides, in composeSkin and nearestDepth, where the
  // skin counts as hidden.
  drawBodies(canvas, camera, scene);
  std::vector<Projected> points = projectPoints(camera, positions);
  SkinSurface surface = rasterSkin(canvas, points, polygons, nullptr);
  // The lowest shade, 0.3, still leaves 0.55 + 0.45 * 0.3 = 0.685 of the tint, so polygons seen
  // edge-on keep their colour.
  composeSkin(
      canvas, camera, surface,
      [&](size_t i) { return scaled(tint, 0.55f + 0.45f * surface.shade[i]); }, kSkinAlpha,
      kHiddenSkinAlpha);
  SkinEdges edges = classifySkinEdges(points, polygons);
  std::vector<float> depth = nearestDepth(canvas, surface);
  Rgb lineColour = scaled(tint, 0.6f);
  // Edge lengths were measured on the enlarged canvas, so they are divided back to picture pixels:
  // a mean of 15 at factor 2 is 7.5, which gives an opacity of 0.8 * 4.5 / 9 = 0.4. Hidden inner
  // edges are not drawn.
  drawEdges(canvas, depth, camera, points, edges.inner, lineColour,
            wireAlpha(edges.meanInnerLength / factor), 0.0f);
  drawEdges(canvas, depth, camera, points, edges.outline, lineColour, 0.95f, 0.3f);
  // The silhouette depends on the projected positions, so the old skin's edges are classified
  // afresh. Equal opacities in front and behind keep the ghost even where the body or the present
  // skin covers it.
  if (ghost) {
    std::vector<Projected> before = projectPoints(camera, scene.skinBefore);
    drawEdges(canvas, depth, camera, before, classifySkinEdges(before, polygons).outline,
              kGhostColour, 0.45f, 0.45f);
  }
  downsampleInto(canvas, factor, image, panel.left);
}

// Whole-number division: a 640 x 560 panel gets scale 2, and any panel with a side under 520 gets
// 1.
int titleScale(const PixelRect &panel) {
  return std::max(1, std::min(panel.width, panel.height) / 260);
}

void drawTitle(Image &image, const PixelRect &panel, const std::string &title) {
  int s = titleScale(panel);
  drawText(image, panel, panel.left + 6 * s, panel.top + 5 * s, s, title, kTitleColour);
}

// The skin before the drag always counts; `withSkin` adds the skin as it stands, which changes
// during a drag.
Bounds sceneBounds(const app::RunScene &scene, bool withSkin) {
  Bounds bounds;
  for (const Layer &layer : scene.layers)
    if (layer.background)
      for (const Point &p : layer.points) bounds.add(p);
  for (const Point3 &p : scene.skinBefore) bounds.add(p);
  if (withSkin)
    for (const Point &p : scene.skin().points) bounds.add(p);
  return bounds;
}

// Three bytes a pixel, all black. The sizes are widened before multiplying so that the product is
// not formed in int.
Image blankImage(int width, int height) {
  Image image;
  image.width = width;
  image.height = height;
  image.rgb.assign(size_t(width) * size_t(height) * 3, 0);
  return image;
}

}  // namespace

Image renderPicture(const app::RunScene &scene, const PictureSettings &settings,
                    const PointValues *values) {
  const int panelCount = values ? 3 : 2;
  const int panelWidth = std::max(settings.panelWidth, 16);
  const int height = std::max(settings.panelHeight, 16);
  Image image = blankImage(panelWidth * panelCount, height);
  // One box serves every panel, and the panels are equal in size, so the skin keeps its scale and
  // place from one to the next.
  Bounds bounds = sceneBounds(scene, true);
  // With differing point counts the "after" panel gets its title but no drawing.
  bool skinAfter = scene.skin().points.size() == scene.skinBefore.size();
  for (int i = 0; i < panelCount; ++i) {
    PixelRect panel = {i * panelWidth, 0, panelWidth, height};
    int factor = supersampleFactor(panel.width, panel.height);
    Camera camera = frameCamera(bounds, settings.view, panel.width * factor, panel.height * factor);
    if (i == 0) {
      drawSkinPanel(image, panel, scene, camera, factor, scene.skinBefore, kSkinColourBefore,
                    false);
      drawTitle(image, panel, "before");
    } else if (i == 1) {
      if (skinAfter)
        drawSkinPanel(image, panel, scene, camera, factor, scene.skin().points, kSkinColourAfter,
                      true);
      drawTitle(image, panel, "after");
    } else {
      drawValuePanel(image, panel, scene, camera, factor, values->valuePerPoint, values->label,
                     values->marked, values->crossing);
    }
    // Drawn after the panel's own pixels, which would otherwise cover this one-pixel column.
    if (i > 0) fillRect8(image, panel, panel.left, 0, 1, height, kDividerColour);
  }
  return image;
}

// Leaving out the moving skin keeps the box, and so the camera, the same from frame to frame.
Bounds frameBounds(const app::RunScene &scene) {
  return sceneBounds(scene, false);
}

Image renderFrame(const app::RunScene &scene, const Bounds &bounds, const PictureSettings &settings,
                  const std::string &title) {
  const int width = std::max(settings.panelWidth, 16);
  const int height = std::max(settings.panelHeight, 16);
  Image image = blankImage(width, height);
  PixelRect panel = {0, 0, width, height};
  int factor = supersampleFactor(width, height);
  Camera camera = frameCamera(bounds, settings.view, width * factor, height * factor);
  if (scene.skin().points.size() == scene.skinBefore.size())
    drawSkinPanel(image, panel, scene, camera, factor, scene.skin().points, kSkinColourAfter, true);
  drawTitle(image, panel, title);
  return image;
}

bool writePng(const std::string &path, const Image &image, std::string &error) {
#if defined(TAUTSKIN_NO_PNG)
  (void)image;
  error = path + ": this build writes no pictures";
  return false;
#else
  // libpng's simplified interface expects a zeroed struct with the version set before its first
  // call.
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(image.width);
  png.height = png_uint_32(image.height);
  png.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // The first pass only finds the encoded size; the second writes into a buffer of that size. A
  // row stride of 0 means tightly packed rows, as blankImage lays them out.
  if (!png_image_write_get_memory_size(png, size, 0, image.rgb.data(), 0, nullptr)) {
    error = path + ": cannot encode PNG: " + png.message;
    png_image_free(&png);
    return false;
  }
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&png, &bytes[0], &size, 0, image.rgb.data(), 0, nullptr)) {
    error = path + ": cannot encode PNG: " + png.message;
    png_image_free(&png);
    return false;
  }
  // The write call sets `size` to the bytes it produced, so the string is cut to that before it
  // goes to the file.
  bytes.resize(size);
  return writeFileAtomically(path, bytes, error);
#endif
}

bool renderPng(const std::string &path, const app::RunScene &scene, std::string &error,
               const PictureSettings &settings, const PointValues *values) {
  return writePng(path, renderPicture(scene, settings, values), error);
}

}  // namespace host
