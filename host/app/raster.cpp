// The pictures' rasteriser: camera framing, projection, canvas, normals, lines, averaging down.
#include "raster.h"

#include <cstddef>

namespace host {
namespace {

// Channels run from 0 to 255 but stay floats, so that blending lines and averaging blocks lose
// nothing before downsampleInto rounds them to bytes.
const Rgb kBackgroundTop = {247, 248, 251};
const Rgb kBackgroundBottom = {214, 220, 230};

double dot(const Point3 &a, const Point3 &b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Point3 cross(const Point3 &a, const Point3 &b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Point3 normalized(const Point3 &a) {
  double length = std::sqrt(dot(a, a));
  // Written as a negated comparison so that a NaN length also gives the zero vector, where a plain
  // "less than" would let it through.
  if (!(length >= 1e-300)) return {0, 0, 0};
  return {a[0] / length, a[1] / length, a[2] / length};
}

bool isFinitePoint(const Point3 &p) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// The direction towards the viewer, and the model direction that is up on the screen.
void viewAxes(View view, Point3 &toViewer, Point3 &screenUp) {
  screenUp = {0, 1, 0};
  switch (view) {
    case View::Front: toViewer = {0, 0, 1}; break;
    case View::Side: toViewer = {1, 0, 0}; break;
    case View::Top:
      toViewer = {0, 1, 0};
      // Looking straight down y, the usual up direction would be parallel to the view and its
      // cross product zero. With -z as up, x still points right on the screen.
      screenUp = {0, 0, -1};
      break;
    case View::Iso: {
      const double kPi = 3.14159265358979323846;
      // The azimuth turns from +z towards +x and the elevation lifts towards +y, giving a unit
      // vector of about (0.52, 0.42, 0.74).
      const double azimuth = 35 * kPi / 180, elevation = 25 * kPi / 180;
      toViewer = {std::sin(azimuth) * std::cos(elevation), std::sin(elevation),
                  std::cos(azimuth) * std::cos(elevation)};
      break;
    }
  }
}

}  // namespace

void Bounds::add(const Point3 &p) {
  // A single NaN or infinite coordinate would otherwise spoil the frame for the whole scene.
  if (!isFinitePoint(p)) return;
  for (int axis = 0; axis < 3; ++axis) {
    // The first point replaces the initial zeros; comparing with them would pull the origin into
    // the box.
    low[axis] = any ? std::min(low[axis], p[axis]) : p[axis];
    high[axis] = any ? std::max(high[axis], p[axis]) : p[axis];
  }
  any = true;
}

Camera frameCamera(const Bounds &bounds, View view, int width, int height) {
  Camera camera;
  camera.width = width;
  camera.height = height;
  long double squared = 0;
  for (int axis = 0; axis < 3; ++axis) {
    // Each bound is halved before adding, as the sum of two values near 1e308 would overflow a
    // double.
    camera.centre[axis] = 0.5 * bounds.low[axis] + 0.5 * bounds.high[axis];
    long double side = (long double)bounds.high[axis] - bounds.low[axis];
    squared += side * side;
  }
  long double radius = 0.5L * std::sqrt(squared);
  // An empty or one-point box has radius 0, which would make the scale infinite.
  if (!(radius > 0)) radius = 1;
  Point3 toViewer = {0, 0, 1}, screenUp = {0, 1, 0};
  viewAxes(view, toViewer, screenUp);
  camera.forward = {-toViewer[0], -toViewer[1], -toViewer[2]};
  // Needs normalising because up and forward are not perpendicular in the Iso view. The next cross
  // product does not: right and forward are perpendicular unit vectors.
  camera.right = normalized(cross(camera.forward, screenUp));
  camera.up = cross(camera.right, camera.forward);
  // The sphere's diameter takes 92% of the shorter side. On a 1000 x 800 canvas its radius is 368
  // pixels and the depth bias 3.68, whatever the model's size.
  camera.scale = 0.46L * std::min(width, height) / radius;
  camera.depthBias = double(0.01L * radius * camera.scale);
  return camera;
}

Projected project(const Camera &camera, const Point3 &p) {
  if (!isFinitePoint(p)) return {0, 0, 0, false};
  long double d[3];
  for (int axis = 0; axis < 3; ++axis)
    d[axis] = ((long double)p[axis] - camera.centre[axis]) * camera.scale;
  auto along = [&](const Point3 &axis) {
    return double(d[0] * axis[0] + d[1] * axis[1] + d[2] * axis[2]);
  };
  // The box's centre lands in the middle of the canvas at depth 0, with nearer points negative. Up
  // is subtracted because y grows downwards.
  return {0.5 * camera.width + along(camera.right), 0.5 * camera.height - along(camera.up),
          along(camera.forward), true};
}

// Points that cannot be drawn keep their place in the result, so that the polygons' point indices
// stay valid for it.
std::vector<Projected> projectPoints(const Camera &camera, const std::vector<Point> &points) {
  std::vector<Projected> projected;
  projected.reserve(points.size());
  for (const Point &p : points)
    projected.push_back(project(camera, {p.pos[0], p.pos[1], p.pos[2]}));
  return projected;
}

std::vector<Projected> projectPoints(const Camera &camera, const std::vector<Point3> &points) {
  std::vector<Projected> projected;
  projected.reserve(points.size());
  for (const Point3 &p : points) projected.push_back(project(camera, p));
  return projected;
}

// Depth starts at infinity so that whatever is drawn first counts as nearer.
Canvas::Canvas(int w, int h)
    : width(w), height(h), colour(size_t(w) * size_t(h)), depth(size_t(w) * size_t(h), INFINITY) {
  for (int y = 0; y < height; ++y) {
    // The test avoids dividing by zero on a canvas one row high. With 5 rows, the middle one has t
    // = 0.5 and the colour (230.5, 234, 240.5).
    float t = height > 1 ? float(y) / float(height - 1) : 0.0f;
    Rgb c = {kBackgroundTop.r + (kBackgroundBottom.r - kBackgroundTop.r) * t,
             kBackgroundTop.g + (kBackgroundBottom.g - kBackgroundTop.g) * t,
             kBackgroundTop.b + (kBackgroundBottom.b - kBackgroundTop.b) * t};
    std::fill_n(&colour[size_t(y) * size_t(width)], width, c);
  }
}

// The indices are not checked here, so isDrawable has to hold first. Corners running clockwise on
// the screen give a normal along +z, away from the viewer.
Point3 polygonNormal(const std::vector<Projected> &points, const Polygon &polygon) {
  Point3 n = {0, 0, 0};
  size_t count = polygon.points.size();
  for (size_t i = 0; i < count; ++i) {
    const Projected &p = points[size_t(polygon.points[i])];
    const Projected &q = points[size_t(polygon.points[(i + 1) % count])];
    n[0] += (p.y - q.y) * (p.z + q.z);
    n[1] += (p.z - q.z) * (p.x + q.x);
    n[2] += (p.x - q.x) * (p.y + q.y);
  }
  return normalized(n);
}

bool isOpenLine(const Polygon &polygon) {
  return polygon.type == kTypeCurve || polygon.type == kTypeBone;
}

bool isDrawable(const std::vector<Projected> &points, const Polygon &polygon) {
  for (int index : polygon.points)
    if (index < 0 || size_t(index) >= points.size() || !points[size_t(index)].drawn) return false;
  return true;
}

void drawLine(Canvas &canvas, const std::vector<float> &depth, const Camera &camera,
              const Projected &a, const Projected &b, const Rgb &colour, float alpha,
              float hiddenAlpha) {
  double dx = b.x - a.x, dy = b.y - a.y;
  // One step per pixel along the longer axis leaves no gaps in the line.
  double span = std::ceil(std::max(std::fabs(dx), std::fabs(dy)));
  if (!(span <= 4.0 * (canvas.width + canvas.height))) return;  // far off screen; not worth it
  int steps = int(span);
  for (int s = 0; s <= steps; ++s) {
    // Ends that coincide give no steps, and the line is then a single dot at a.
    double t = steps ? double(s) / steps : 0;
    double x = a.x + dx * t, y = a.y + dy * t;
    float z = float(a.z + (b.z - a.z) * t);
    // Pixel centres lie at halves, so this finds the 2 x 2 block whose centres surround the point:
    // x = 10.2 gives columns 9 and 10.
    double fx = std::floor(x - 0.5), fy = std::floor(y - 0.5);
    // Tested as doubles because converting a value beyond int's range is undefined. A block
    // starting at -1 passes, as its second column or row is still on the canvas.
    if (!(fx > -2 && fy > -2 && fx < canvas.width && fy < canvas.height)) continue;
    int ix = int(fx), iy = int(fy);
    for (int oy = 0; oy < 2; ++oy)
      for (int ox = 0; ox < 2; ++ox) {
        int px = ix + ox, py = iy + oy;
        if (px < 0 || py < 0 || px >= canvas.width || py >= canvas.height) continue;
        size_t at = size_t(py) * size_t(canvas.width) + size_t(px);
        // With a depth of 100 and a bias of 3.68, a line at 103 is mixed by alpha and one at 104
        // by hiddenAlpha. The depth is only read, so lines do not hide one another.
        float mix = z <= depth[at] + camera.depthBias ? alpha : hiddenAlpha;
        Rgb &c = canvas.colour[at];
        // Blocks of successive steps overlap, so a pixel can be mixed more than once: two mixes at
        // 0.5 leave 75% of the line's colour.
        c = {c.r + (colour.r - c.r) * mix, c.g + (colour.g - c.g) * mix,
             c.b + (colour.b - c.b) * mix};
      }
  }
}

void downsampleInto(const Canvas &canvas, int factor, Image &image, int left) {
  // Clipped to what the image has right of left; canvas columns that do not fill a whole block are
  // dropped.
  int width = std::min(canvas.width / factor, image.width - left);
  int height = std::min(canvas.height / factor, image.height);
  float n = float(factor * factor);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      Rgb sum = {0, 0, 0};
      for (int sy = 0; sy < factor; ++sy)
        for (int sx = 0; sx < factor; ++sx) {
          const Rgb &c =
              canvas
                  .colour[size_t(y * factor + sy) * size_t(canvas.width) + size_t(x * factor + sx)];
          sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
        }
      uint8_t *out = &image.rgb[(size_t(y) * size_t(image.width) + size_t(left + x)) * 3];
      // The cast cuts off the fraction, so adding 0.5 first rounds to the nearest value: 230.5
      // becomes 231. The clamp keeps the sum within what a byte holds.
      out[0] = uint8_t(std::clamp(sum.r / n + 0.5f, 0.0f, 255.0f));
      out[1] = uint8_t(std::clamp(sum.g / n + 0.5f, 0.0f, 255.0f));
      out[2] = uint8_t(std::clamp(sum.b / n + 0.5f, 0.0f, 255.0f));
    }
}

}  // namespace host
