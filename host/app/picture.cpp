// A small software rasterizer for the run picture: z-buffered Lambert-shaded body, depth-tested
// skin wireframes, two-times supersampling, PNG output through libpng.
#include "picture.h"

#if !defined(TAUTSKIN_NO_PNG)
#include <png.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>

namespace host {
namespace {

constexpr int kSupersample = 2;

struct Rgb {
  float r, g, b;
};

const Rgb kBackgroundTop = {247, 248, 251};
const Rgb kBackgroundBottom = {214, 220, 230};
const Rgb kBodyColour = {196, 186, 170};
const Rgb kSkinColourBefore = {30, 80, 200};
const Rgb kSkinColourAfter = {225, 80, 20};
const Rgb kGhostColour = {110, 110, 120};
const Rgb kLabelColour = {60, 60, 70};

// 5x7 glyphs for the panel labels, one byte a row, low five bits used.
const struct {
  char c;
  uint8_t rows[7];
} kGlyphs[] = {
    {'a', {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F}},
    {'b', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x1E}},
    {'e', {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E}},
    {'f', {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08}},
    {'o', {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E}},
    {'r', {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10}},
    {'t', {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06}},
};

// Points are framed in long double, so that a scene of any finite size (points near +-1e308,
// or all within 1e-300) fills the panel; everything after framing is in canvas pixels.
struct Camera {
  Point3 centre;
  Point3 right, up, forward;  // forward points away from the viewer
  long double scale;          // canvas pixels per model unit
  double depthBias;           // in pixels; lets lines lying on a surface win against it
  int width, height;          // canvas size
};

struct Canvas {
  int width, height;
  std::vector<Rgb> colour;
  std::vector<float> depth;
};

// A point in canvas pixels, depth included; a point without a finite position is not drawn.
struct Projected {
  double x, y, z;
  bool drawn;
};

double dot(const Point3 &a, const Point3 &b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Point3 cross(const Point3 &a, const Point3 &b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Point3 normalized(const Point3 &a) {
  double length = std::sqrt(dot(a, a));
  if (length < 1e-300) return {0, 0, 0};
  return {a[0] / length, a[1] / length, a[2] / length};
}

bool isFinitePoint(const Point3 &p) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// The scene keeps the skin's positions before the drag as Point3, every layer's points as
// host::Point; the drawing reads both alike.
Point3 positionOf(const Point3 &p) {
  return p;
}
Point3 positionOf(const Point &p) {
  return {p.pos[0], p.pos[1], p.pos[2]};
}

template <typename Points>
void addBounds(const Points &points, Point3 &low, Point3 &high, bool &any) {
  for (const auto &point : points) {
    Point3 p = positionOf(point);
    for (int axis = 0; axis < 3 && isFinitePoint(p); ++axis) {
      low[axis] = any ? std::min(low[axis], p[axis]) : p[axis];
      high[axis] = any ? std::max(high[axis], p[axis]) : p[axis];
      if (axis == 2) any = true;
    }
  }
}

Camera frameCamera(const app::RunScene &scene, int width, int height) {
  Point3 low = {0, 0, 0}, high = {0, 0, 0};
  bool any = false;
  for (const Layer &layer : scene.layers)
    if (layer.background) addBounds(layer.points, low, high, any);
  addBounds(scene.skinBefore, low, high, any);
  addBounds(scene.skin().points, low, high, any);
  Camera camera;
  camera.width = width;
  camera.height = height;
  long double squared = 0;
  for (int axis = 0; axis < 3; ++axis) {
    camera.centre[axis] = 0.5 * low[axis] + 0.5 * high[axis];
    long double side = (long double)high[axis] - low[axis];
    squared += side * side;
  }
  long double radius = 0.5L * std::sqrt(squared);
  if (!(radius > 0)) radius = 1;
  // From the front-right, 35 degrees around and 25 degrees up.
  const double kPi = 3.14159265358979323846;
  const double azimuth = 35 * kPi / 180, elevation = 25 * kPi / 180;
  Point3 toViewer = {std::sin(azimuth) * std::cos(elevation), std::sin(elevation),
                     std::cos(azimuth) * std::cos(elevation)};
  camera.forward = {-toViewer[0], -toViewer[1], -toViewer[2]};
  camera.right = normalized(cross(camera.forward, {0, 1, 0}));
  camera.up = cross(camera.right, camera.forward);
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
  return {0.5 * camera.width + along(camera.right), 0.5 * camera.height - along(camera.up),
          along(camera.forward), true};
}

template <typename Points>
std::vector<Projected> projectAll(const Camera &camera, const Points &points) {
  std::vector<Projected> projected;
  projected.reserve(points.size());
  for (const auto &p : points) projected.push_back(project(camera, positionOf(p)));
  return projected;
}

Canvas makeCanvas(int width, int height) {
  Canvas canvas{width, height, std::vector<Rgb>(size_t(width) * height),
                std::vector<float>(size_t(width) * height, INFINITY)};
  for (int y = 0; y < height; ++y) {
    float t = float(y) / float(height - 1);
    Rgb c = {kBackgroundTop.r + (kBackgroundBottom.r - kBackgroundTop.r) * t,
             kBackgroundTop.g + (kBackgroundBottom.g - kBackgroundTop.g) * t,
             kBackgroundTop.b + (kBackgroundBottom.b - kBackgroundTop.b) * t};
    std::fill_n(&canvas.colour[size_t(y) * width], width, c);
  }
  return canvas;
}

void fillTriangle(Canvas &canvas, const Projected &a, const Projected &b, const Projected &c,
                  const Rgb &colour) {
  double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  if (std::fabs(area) < 1e-12) return;
  int x0 = std::max(0, int(std::floor(std::min({a.x, b.x, c.x}))));
  int x1 = std::min(canvas.width - 1, int(std::ceil(std::max({a.x, b.x, c.x}))));
  int y0 = std::max(0, int(std::floor(std::min({a.y, b.y, c.y}))));
  int y1 = std::min(canvas.height - 1, int(std::ceil(std::max({a.y, b.y, c.y}))));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      double px = x + 0.5, py = y + 0.5;
      double wa = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) / area;
      double wb = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) / area;
      double wc = 1 - wa - wb;
      if (wa < 0 || wb < 0 || wc < 0) continue;
      float z = float(wa * a.z + wb * b.z + wc * c.z);
      size_t at = size_t(y) * canvas.width + x;
      if (z >= canvas.depth[at]) continue;
      canvas.depth[at] = z;
      canvas.colour[at] = colour;
    }
}

// Newell's normal, good for concave and slightly non-planar polygons; taken in canvas
// pixels (x right, y down, z away), where no product can overflow.
Point3 polygonNormal(const std::vector<Projected> &points, const Polygon &polygon) {
  Point3 n = {0, 0, 0};
  size_t count = polygon.points.size();
  for (size_t i = 0; i < count; ++i) {
    const Projected &p = points[polygon.points[i]];
    const Projected &q = points[polygon.points[(i + 1) % count]];
    n[0] += (p.y - q.y) * (p.z + q.z);
    n[1] += (p.z - q.z) * (p.x + q.x);
    n[2] += (p.x - q.x) * (p.y + q.y);
  }
  return normalized(n);
}

bool isOpenLine(const Polygon &polygon) {
  return polygon.type == kTypeCurve || polygon.type == kTypeBone;
}

bool validPolygon(const std::vector<Projected> &points, const Polygon &polygon) {
  for (int index : polygon.points)
    if (index < 0 || size_t(index) >= points.size() || !points[size_t(index)].drawn) return false;
  return true;
}

void drawBody(Canvas &canvas, const Camera &camera, const Layer &body) {
  // A key light from the viewer's upper left (canvas axes: x right, y down, z away); both
  // sides lit so open shells read well.
  const Point3 light = normalized({-0.4, -0.6, -1.0});
  std::vector<Projected> projected = projectAll(camera, body.points);
  for (const Polygon &polygon : body.polygons) {
    if (polygon.points.size() < 3 || isOpenLine(polygon) || !validPolygon(projected, polygon))
      continue;
    float shade = float(0.3 + 0.7 * std::fabs(dot(polygonNormal(projected, polygon), light)));
    Rgb colour = {kBodyColour.r * shade, kBodyColour.g * shade, kBodyColour.b * shade};
    // A fan is enough for shading; concave polygons may spill slightly at most.
    for (size_t i = 1; i + 1 < polygon.points.size(); ++i)
      fillTriangle(canvas, projected[polygon.points[0]], projected[polygon.points[i]],
                   projected[polygon.points[i + 1]], colour);
  }
}

void blendPixel(Canvas &canvas, int x, int y, float z, const Rgb &colour, float alpha,
                float hiddenAlpha, double bias) {
  if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return;
  size_t at = size_t(y) * canvas.width + x;
  float a = z <= canvas.depth[at] + bias ? alpha : hiddenAlpha;
  Rgb &c = canvas.colour[at];
  c = {c.r + (colour.r - c.r) * a, c.g + (colour.g - c.g) * a, c.b + (colour.b - c.b) * a};
}

// A line two canvas pixels wide, one pixel once averaged down.
void drawLine(Canvas &canvas, const Camera &camera, const Projected &a, const Projected &b,
              const Rgb &colour, float alpha, float hiddenAlpha) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double span = std::ceil(std::max(std::fabs(dx), std::fabs(dy)));
  if (!(span <= 4 * (canvas.width + canvas.height))) return;  // far off screen; not worth it
  int steps = int(span);
  for (int s = 0; s <= steps; ++s) {
    double t = steps ? double(s) / steps : 0;
    double x = a.x + dx * t, y = a.y + dy * t;
    float z = float(a.z + (b.z - a.z) * t);
    int ix = int(std::floor(x - 0.5)), iy = int(std::floor(y - 0.5));
    for (int oy = 0; oy < 2; ++oy)
      for (int ox = 0; ox < 2; ++ox)
        blendPixel(canvas, ix + ox, iy + oy, z, colour, alpha, hiddenAlpha, camera.depthBias);
  }
}

template <typename Points>
void drawWireframe(Canvas &canvas, const Camera &camera, const Points &points,
                   const std::vector<Polygon> &polygons, const Rgb &colour, float alpha,
                   float hiddenAlpha) {
  std::vector<Projected> projected = projectAll(camera, points);
  // Each edge once, so a shared edge is not blended twice.
  std::set<std::pair<int, int>> edges;
  for (const Polygon &polygon : polygons) {
    if (!validPolygon(projected, polygon)) continue;
    size_t count = polygon.points.size();
    size_t edgeCount = count < 2 ? 0 : (isOpenLine(polygon) || count == 2) ? count - 1 : count;
    for (size_t i = 0; i < edgeCount; ++i) {
      int p = polygon.points[i], q = polygon.points[(i + 1) % count];
      edges.insert({std::min(p, q), std::max(p, q)});
    }
  }
  for (const auto &edge : edges)
    drawLine(canvas, camera, projected[edge.first], projected[edge.second], colour, alpha,
             hiddenAlpha);
}

void drawLabel(Canvas &canvas, const char *text, int left, int top, int cell) {
  for (int i = 0; text[i]; ++i)
    for (const auto &glyph : kGlyphs) {
      if (glyph.c != text[i]) continue;
      for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col) {
          if (!(glyph.rows[row] & (0x10 >> col))) continue;
          for (int y = 0; y < cell; ++y)
            for (int x = 0; x < cell; ++x) {
              int px = left + (i * 6 + col) * cell + x, py = top + row * cell + y;
              if (px < canvas.width && py < canvas.height)
                canvas.colour[size_t(py) * canvas.width + px] = kLabelColour;
            }
        }
    }
}

Canvas drawPanel(const app::RunScene &scene, const Camera &camera, bool after) {
  Canvas canvas = makeCanvas(camera.width, camera.height);
  for (const Layer &layer : scene.layers)
    if (layer.background) drawBody(canvas, camera, layer);
  const Layer &skin = scene.skin();
  if (after) {
    drawWireframe(canvas, camera, scene.skinBefore, skin.polygons, kGhostColour, 0.35f, 0.1f);
    if (skin.points.size() == scene.skinBefore.size())
      drawWireframe(canvas, camera, skin.points, skin.polygons, kSkinColourAfter, 1.0f, 0.25f);
  } else {
    drawWireframe(canvas, camera, scene.skinBefore, skin.polygons, kSkinColourBefore, 1.0f, 0.25f);
  }
  int cell = std::max(2, camera.height / 160);
  drawLabel(canvas, after ? "after" : "before", 6 * cell, 5 * cell, cell);
  return canvas;
}

void downsampleInto(const Canvas &canvas, Image &image, int left, int panelWidth) {
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < panelWidth; ++x) {
      Rgb sum = {0, 0, 0};
      for (int sy = 0; sy < kSupersample; ++sy)
        for (int sx = 0; sx < kSupersample; ++sx) {
          const Rgb &c =
              canvas.colour[size_t(y * kSupersample + sy) * canvas.width + x * kSupersample + sx];
          sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
        }
      float n = kSupersample * kSupersample;
      uint8_t *out = &image.rgb[(size_t(y) * image.width + left + x) * 3];
      out[0] = uint8_t(std::clamp(sum.r / n + 0.5f, 0.0f, 255.0f));
      out[1] = uint8_t(std::clamp(sum.g / n + 0.5f, 0.0f, 255.0f));
      out[2] = uint8_t(std::clamp(sum.b / n + 0.5f, 0.0f, 255.0f));
    }
}

}  // namespace

Image renderPicture(const app::RunScene &scene, int panelWidth, int panelHeight) {
  panelWidth = std::max(panelWidth, 16);
  panelHeight = std::max(panelHeight, 16);
  Image image;
  image.width = 2 * panelWidth;
  image.height = panelHeight;
  image.rgb.assign(size_t(image.width) * image.height * 3, 0);
  Camera camera = frameCamera(scene, panelWidth * kSupersample, panelHeight * kSupersample);
  downsampleInto(drawPanel(scene, camera, false), image, 0, panelWidth);
  downsampleInto(drawPanel(scene, camera, true), image, panelWidth, panelWidth);
  // A thin divider between the panels.
  for (int y = 0; y < image.height; ++y) {
    uint8_t *p = &image.rgb[(size_t(y) * image.width + panelWidth) * 3];
    p[0] = p[1] = p[2] = 160;
  }
  return image;
}

bool writePng(const std::string &path, const Image &image, std::string &error) {
#if defined(TAUTSKIN_NO_PNG)
  (void)image;
  error = path + ": this build writes no pictures";
  return false;
#else
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(image.width);
  png.height = png_uint_32(image.height);
  png.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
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
  bytes.resize(size);
  return writeFileAtomically(path, bytes, error);
#endif
}

bool renderPng(const std::string &path, const app::RunScene &scene, std::string &error,
               int panelWidth, int panelHeight) {
  return writePng(path, renderPicture(scene, panelWidth, panelHeight), error);
}

}  // namespace host
