// A picture of a run: the body shaded, the skin as a wireframe before and after, side by side
// in two panels ("before", "after") seen by the same camera, written as a PNG.
//
// The camera looks at the union of all points from the front-right and above (a three-quarter
// view, y up), orthographic, framed so that the bounding sphere fills the panel. Everything is
// drawn at twice the size and averaged down, which smooths edges and lines. Skin lines behind
// the body show faintly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/files/meshfile.h"

namespace host {

struct PictureMesh {
  std::vector<Point3> points;
  std::vector<MeshPolygon> polygons;  // CURV and BONE draw as open lines, others closed
};

struct PictureScene {
  std::vector<PictureMesh> bodies;
  PictureMesh skinBefore;
  std::vector<Point3> skinAfter;  // the skin's points after the run; same polygons as before
};

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // rows top to bottom, 3 bytes a pixel
};

// Renders the two panels, each panelWidth x panelHeight pixels (both at least 16).
Image renderPicture(const PictureScene &scene, int panelWidth, int panelHeight);

// Writes an RGB PNG through a temporary file; false with `error` on failure.
bool writePng(const std::string &path, const Image &image, std::string &error);

// renderPicture then writePng.
bool renderPng(const std::string &path, const PictureScene &scene, std::string &error,
               int panelWidth = 640, int panelHeight = 560);

}  // namespace host
