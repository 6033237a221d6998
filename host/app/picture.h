// A picture of a run: the body shaded, the skin before and after the drag side by side in two
// panels ("before", "after") seen by the same camera, and optionally a third panel with the
// skin coloured by one value per point (value_panel.h); written as a PNG.
//
// The skin is drawn as a shaded surface laid half-transparent over the body, with its outline
// (silhouette and border edges) and a wireframe that fades out as its polygons get small on the
// screen, so that a skin of many thousand points still reads; the "after" panel also outlines
// the skin as it was before. The camera frames every point of the scene from the chosen view,
// orthographic, so that the bounding sphere fills a panel. Panels of up to 2.5 million pixels
// are drawn at twice the size and averaged down, which smooths edges and lines. The body is
// every background layer of the run's scene, the skin its layer 0 (its polygons drawn over the
// positions before and after); CURV and BONE polygons draw as open lines. The same scene and
// settings give the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"
#include "raster.h"
#include "scene.h"

namespace host {

// A panel's size when none is given, and the limits of a given size.
constexpr int kPanelWidth = 640, kPanelHeight = 560;
constexpr int kMinPanelSide = 64, kMaxPanelSide = 4096;

// The skin's colours before and after the drag, before shading (the surface takes 0.55 to 1
// of them), and the surface's opacity where it lies in front of the body and where the body
// hides it.
constexpr Rgb kSkinColourBefore = {30, 80, 200};
constexpr Rgb kSkinColourAfter = {225, 80, 20};
constexpr float kSkinAlpha = 0.5f, kHiddenSkinAlpha = 0.12f;

struct PictureSettings {
  View view = View::Iso;
  int panelWidth = kPanelWidth;  // each panel's size, and each frame's
  int panelHeight = kPanelHeight;
};

// The third panel's figure: one value per skin point (NaN: none, drawn grey), what the values
// are, and the points to ring as problems (one flag per skin point, or empty).
struct PointValues {
  std::string label;
  std::vector<double> valuePerPoint;
  std::vector<uint8_t> marked;
  std::vector<uint8_t> crossing;  // per skin polygon: non-zero where it crosses another
};

// Renders the panels side by side from the scene as it stands: "before" from
// scene.skinBefore, "after" from the skin layer, then the figure's panel when `values` is
// given. Each panel is settings.panelWidth x settings.panelHeight (at least 16 x 16).
// Allocates the image and, while drawing, a canvas of up to four times a panel's size.
Image renderPicture(const app::RunScene &scene, const PictureSettings &settings,
                    const PointValues *values = nullptr);

// The box a run's frames are framed on: the bodies and the skin before the drag (the skin
// shrinks inside it; a point that moves out of it leaves the frame).
Bounds frameBounds(const app::RunScene &scene);

// One panel of the skin as it stands (drawn like the "after" panel), framed on `bounds`, with
// `title` in its corner: a frame of the drag's animation, one panel of the settings' size.
Image renderFrame(const app::RunScene &scene, const Bounds &bounds, const PictureSettings &settings,
                  const std::string &title);

// Writes an RGB PNG through a temporary file (writeFileAtomically); false with `error` on
// failure, and then nothing is written. The build without PNG always fails.
bool writePng(const std::string &path, const Image &image, std::string &error);

// renderPicture then writePng.
bool renderPng(const std::string &path, const app::RunScene &scene, std::string &error,
               const PictureSettings &settings = PictureSettings(),
               const PointValues *values = nullptr);

}  // namespace host
