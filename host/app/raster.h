// The software rasteriser the pictures are drawn with: an orthographic camera for each view,
// projection into canvas pixels, a canvas with a depth buffer, filled triangles, depth-tested
// lines, and the average down to the picture's pixels.
//
// Canvas axes: x right, y down, z away from the viewer (larger z is farther). Points are
// framed in long double, so that a scene of any finite size (points near +-1e308, or all
// within 1e-300) fills the canvas; everything after framing is in canvas pixels, where no
// product overflows. Nothing here depends on the order of threads or on addresses: the same
// scene gives the same pixels.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "host/files/meshfile.h"
#include "host/plugin/layers.h"
#include "image.h"
#include "view.h"

namespace host {

struct Rgb {
  float r, g, b;
};

// The box around the finite points added to it.
struct Bounds {
  Point3 low = {0, 0, 0}, high = {0, 0, 0};
  bool any = false;

  void add(const Point3 &p);
  void add(const Point &p) { add(Point3{p.pos[0], p.pos[1], p.pos[2]}); }
};

struct Camera {
  Point3 centre;
  Point3 right, up, forward;  // forward points away from the viewer
  long double scale;          // canvas pixels per model unit
  double depthBias;           // in pixels; lets lines lying on a surface win against it
  int width, height;          // canvas size
};

// Frames the box's bounding sphere so that it fills the canvas (width x height pixels) as
// seen from `view`. An empty or one-point box is framed as a unit sphere.
Camera frameCamera(const Bounds &bounds, View view, int width, int height);

// A point in canvas pixels, depth included; a point without a finite position is not drawn.
struct Projected {
  double x, y, z;
  bool drawn;
};

Projected project(const Camera &camera, const Point3 &p);
std::vector<Projected> projectPoints(const Camera &camera, const std::vector<Point> &points);
std::vector<Projected> projectPoints(const Camera &camera, const std::vector<Point3> &points);

// Colour and the depth of the nearest opaque surface per pixel (+infinity where none),
// filled with the pictures' background (a vertical gradient).
struct Canvas {
  int width = 0, height = 0;
  std::vector<Rgb> colour;
  std::vector<float> depth;

  Canvas(int width, int height);
};

// Calls visit(pixelIndex, depth, wa, wb, wc) for every pixel whose centre lies inside the
// triangle (or on its edge), with the barycentric weights of a, b, c there. Triangles
// without area visit nothing.
template <typename Visit>
void rasterTriangle(int width, int height, const Projected &a, const Projected &b,
                    const Projected &c, Visit visit) {
  double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  // A non-finite area means a corner far off any canvas (or none there at all).
  if (!(std::fabs(area) >= 1e-12) || !std::isfinite(area)) return;
  double lowX = std::floor(std::min({a.x, b.x, c.x})), highX = std::ceil(std::max({a.x, b.x, c.x}));
  double lowY = std::floor(std::min({a.y, b.y, c.y})), highY = std::ceil(std::max({a.y, b.y, c.y}));
  if (highX < 0 || highY < 0 || lowX >= width || lowY >= height) return;
  // Clamped as doubles: the corners may lie far beyond what an int holds.
  int x0 = int(std::max(0.0, lowX)), x1 = int(std::min(width - 1.0, highX));
  int y0 = int(std::max(0.0, lowY)), y1 = int(std::min(height - 1.0, highY));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      double px = x + 0.5, py = y + 0.5;
      double wa = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) / area;
      double wb = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) / area;
      double wc = 1 - wa - wb;
      if (wa < 0 || wb < 0 || wc < 0) continue;
      visit(size_t(y) * size_t(width) + size_t(x), float(wa * a.z + wb * b.z + wc * c.z), wa, wb,
            wc);
    }
}

// The unit normal of a polygon by Newell's method, good for concave and slightly non-planar
// polygons, in canvas axes; zero for a polygon without area.
Point3 polygonNormal(const std::vector<Projected> &points, const Polygon &polygon);

// Curves and bones are open lines; other polygons are closed.
bool isOpenLine(const Polygon &polygon);

// Every corner names a projected point that is drawn.
bool isDrawable(const std::vector<Projected> &points, const Polygon &polygon);

// A line two canvas pixels wide mixed into the canvas: by `alpha` where it lies in front of
// `depth` (plus the camera's bias), by `hiddenAlpha` behind it.
void drawLine(Canvas &canvas, const std::vector<float> &depth, const Camera &camera,
              const Projected &a, const Projected &b, const Rgb &colour, float alpha,
              float hiddenAlpha);

// Averages the canvas's `factor` x `factor` blocks into the image's pixels, the canvas's
// top-left block at (left, 0).
void downsampleInto(const Canvas &canvas, int factor, Image &image, int left);

}  // namespace host
