// Drawing a run's layers into a panel's canvas: the body shaded and opaque, the skin as a
// shaded surface laid half-transparent over it, its outline (silhouette and border edges) and
// a wireframe that fades out as the skin's polygons get small on the screen, so that a dense
// skin reads as a surface instead of a block of lines.
#pragma once

#include <utility>
#include <vector>

#include "raster.h"

namespace host {

// The body's colour, before shading.
constexpr Rgb kBodyColour = {196, 186, 170};

// Every background layer of the scene, Lambert-shaded from both sides (a polygon's colour is
// kBodyColour times 0.3 to 1), into the canvas's colour and depth.
void drawBodies(Canvas &canvas, const Camera &camera, const Scene &scene);

// The skin's nearest surface per canvas pixel, kept apart from the canvas so that it can be
// laid over the body with a chosen opacity.
struct SkinSurface {
  std::vector<float> depth;  // +infinity where no skin polygon covers the pixel
  std::vector<float> shade;  // lighting of the polygon there, from 0.3 to 1
  std::vector<float> value;  // the per-point values interpolated there; empty without values
};

// Rasterises the skin's polygons (fan-split; curves and bones left out) at the projected
// positions. `values`, when given, holds one value per point (NaN for none) and fills
// SkinSurface::value.
SkinSurface rasterSkin(const Canvas &canvas, const std::vector<Projected> &points,
                       const std::vector<Polygon> &polygons, const std::vector<double> *values);

// Lays the surface over the canvas: colourAt(pixel) (shade applied by the caller) mixed in by
// frontAlpha where the skin lies in front of the body, by hiddenAlpha where the body hides it.
// The canvas's depth is left as the body's.
template <typename ColourAt>
void composeSkin(Canvas &canvas, const Camera &camera, const SkinSurface &surface,
                 ColourAt colourAt, float frontAlpha, float hiddenAlpha) {
  for (size_t i = 0; i < surface.depth.size(); ++i) {
    if (surface.depth[i] == INFINITY) continue;
    float mix = surface.depth[i] <= canvas.depth[i] + camera.depthBias ? frontAlpha : hiddenAlpha;
    Rgb colour = colourAt(i);
    Rgb &c = canvas.colour[i];
    c = {c.r + (colour.r - c.r) * mix, c.g + (colour.g - c.g) * mix, c.b + (colour.b - c.b) * mix};
  }
}

// The skin's edges, each once: the outline (border edges, edges between a polygon that faces
// the viewer and one that faces away, and open lines) and the inner edges.
struct SkinEdges {
  std::vector<std::pair<int, int>> outline;
  std::vector<std::pair<int, int>> inner;
  double meanInnerLength = 0;  // in canvas pixels; 0 without inner edges
};

SkinEdges classifySkinEdges(const std::vector<Projected> &points,
                            const std::vector<Polygon> &polygons);

// The nearer of the body's and the skin's depth per pixel: what hides a line.
std::vector<float> nearestDepth(const Canvas &canvas, const SkinSurface &surface);

// Draws the edges as lines, depth-tested against `depth` (alpha in front, hiddenAlpha behind).
void drawEdges(Canvas &canvas, const std::vector<float> &depth, const Camera &camera,
               const std::vector<Projected> &points, const std::vector<std::pair<int, int>> &edges,
               const Rgb &colour, float alpha, float hiddenAlpha);

// The opacity of the inner wireframe for edges of that mean length on the canvas (pixels at
// the picture's size): none below 3 pixels, where a wireframe would cover the surface, full
// from 12.
float wireAlpha(double meanEdgePixels);

}  // namespace host
