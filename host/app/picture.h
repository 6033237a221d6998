// A picture of a run: the body shaded, the skin as a wireframe before and after, side by side
// in two panels ("before", "after") seen by the same camera, written as a PNG.
//
// The camera looks at the union of all points from the front-right and above (a three-quarter
// view, y up), orthographic, framed so that the bounding sphere fills the panel. Everything is
// drawn at twice the size and averaged down, which smooths edges and lines. Skin lines behind
// the body show faintly. The body is every background layer of the run's scene, the skin its
// layer 0 (its polygons drawn over the positions before and after); CURV and BONE polygons
// draw as open lines, others closed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scene.h"

namespace host {

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // rows top to bottom, 3 bytes a pixel
};

// Renders the two panels, each panelWidth x panelHeight pixels (both at least 16), from the
// scene as it stands: "before" from scene.skinBefore, "after" from the skin layer. Allocates
// the image and, while drawing, a canvas of four times its size.
Image renderPicture(const app::RunScene &scene, int panelWidth, int panelHeight);

// Writes an RGB PNG through a temporary file (writeFileAtomically); false with `error` on
// failure, and then nothing is written. The build without PNG always fails.
bool writePng(const std::string &path, const Image &image, std::string &error);

// renderPicture then writePng.
bool renderPng(const std::string &path, const app::RunScene &scene, std::string &error,
               int panelWidth = 640, int panelHeight = 560);

}  // namespace host
