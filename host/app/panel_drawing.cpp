// Drawing the body and the skin into a panel's canvas.
#include "panel_drawing.h"

#include <algorithm>
#include <cmath>

namespace host {
namespace {

// A key light from the viewer's upper left (canvas axes: x right, y down, z away); surfaces are
// lit from both sides so that open shells and inward-wound polygons read as well.
float shadeOf(const Point3 &normal) {
  const double l[3] = {-0.4, -0.6, -1.0};
  const double length = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
  double facing = (normal[0] * l[0] + normal[1] * l[1] + normal[2] * l[2]) / length;
  return float(0.3 + 0.7 * std::fabs(facing));
}

// Calls visit(a, b, c) for the fan triangles of every closed polygon that can be drawn.
template <typename Visit>
void forFanTriangles(const std::vector<Projected> &points, const Polygon &polygon, Visit visit) {
  if (polygon.points.size() < 3 || isOpenLine(polygon) || !isDrawable(points, polygon)) return;
  // A fan is enough for a picture; a concave polygon's fan may spill slightly at most.
  for (size_t i = 1; i + 1 < polygon.points.size(); ++i)
    visit(size_t(polygon.points[0]), size_t(polygon.points[i]), size_t(polygon.points[i + 1]));
}

}  // namespace

void drawBodies(Canvas &canvas, const Camera &camera, const Scene &scene) {
  for (const Layer &layer : scene.layers) {
    if (!layer.background) continue;
    std::vector<Projected> points = projectPoints(camera, layer.points);
    for (const Polygon &polygon : layer.polygons) {
      // One shade a polygon, found once: a long n-gon has as many fan triangles as corners.
      float shade = -1;
      forFanTriangles(points, polygon, [&](size_t a, size_t b, size_t c) {
        if (shade < 0) shade = shadeOf(polygonNormal(points, polygon));
        Rgb colour = {kBodyColour.r * shade, kBodyColour.g * shade, kBodyColour.b * shade};
        rasterTriangle(canvas.width, canvas.height, points[a], points[b], points[c],
                       [&](size_t at, float z, double, double, double) {
                         if (z >= canvas.depth[at]) return;
                         canvas.depth[at] = z;
                         canvas.colour[at] = colour;
                       });
      });
    }
  }
}

SkinSurface rasterSkin(const Canvas &canvas, const std::vector<Projected> &points,
                       const std::vector<Polygon> &polygons, const std::vector<double> *values) {
  SkinSurface surface;
  size_t size = canvas.depth.size();
  surface.depth.assign(size, INFINITY);
  surface.shade.assign(size, 0.0f);
  if (values) surface.value.assign(size, NAN);
  for (const Polygon &polygon : polygons) {
    float shade = -1;  // found once a polygon, as for the bodies
    forFanTriangles(points, polygon, [&](size_t a, size_t b, size_t c) {
      if (shade < 0) shade = shadeOf(polygonNormal(points, polygon));
      rasterTriangle(canvas.width, canvas.height, points[a], points[b], points[c],
                     [&](size_t at, float z, double wa, double wb, double wc) {
                       if (z >= surface.depth[at]) return;
                       surface.depth[at] = z;
                       surface.shade[at] = shade;
                       if (values)
                         surface.value[at] =
                             float(wa * (*values)[a] + wb * (*values)[b] + wc * (*values)[c]);
                     });
    });
  }
  return surface;
}

SkinEdges classifySkinEdges(const std::vector<Projected> &points,
                            const std::vector<Polygon> &polygons) {
  // Each edge of each polygon as (low point, high point, facing); sorted, the polygons of an
  // edge lie side by side.
  struct Side {
    int low, high;
    int facing;  // +1 towards the viewer, -1 away, 0 edge-on or an open line
    bool operator<(const Side &o) const {
      return low != o.low ? low < o.low : high != o.high ? high < o.high : facing < o.facing;
    }
  };
  std::vector<Side> sides;
  SkinEdges edges;
  for (const Polygon &polygon : polygons) {
    size_t count = polygon.points.size();
    if (count < 2 || !isDrawable(points, polygon)) continue;
    bool open = isOpenLine(polygon) || count == 2;
    double nz = open ? 0 : polygonNormal(points, polygon)[2];
    int facing = nz < 0 ? 1 : nz > 0 ? -1 : 0;
    size_t edgeCount = open ? count - 1 : count;
    for (size_t i = 0; i < edgeCount; ++i) {
      int p = polygon.points[i], q = polygon.points[(i + 1) % count];
      if (p == q) continue;
      if (open)
        edges.outline.push_back({std::min(p, q), std::max(p, q)});
      else
        sides.push_back({std::min(p, q), std::max(p, q), facing});
    }
  }
  std::sort(sides.begin(), sides.end());
  double lengthSum = 0;
  for (size_t i = 0; i < sides.size();) {
    size_t j = i;
    bool towards = false, away = false;
    for (; j < sides.size() && sides[j].low == sides[i].low && sides[j].high == sides[i].high;
         ++j) {
      towards = towards || sides[j].facing > 0;
      away = away || sides[j].facing < 0;
    }
    std::pair<int, int> edge = {sides[i].low, sides[i].high};
    if (j - i == 1 || (towards && away)) {
      edges.outline.push_back(edge);
    } else {
      edges.inner.push_back(edge);
      const Projected &a = points[size_t(edge.first)], &b = points[size_t(edge.second)];
      lengthSum += std::hypot(a.x - b.x, a.y - b.y);
    }
    i = j;
  }
  std::sort(edges.outline.begin(), edges.outline.end());
  edges.outline.erase(std::unique(edges.outline.begin(), edges.outline.end()), edges.outline.end());
  if (!edges.inner.empty()) edges.meanInnerLength = lengthSum / double(edges.inner.size());
  return edges;
}

std::vector<float> nearestDepth(const Canvas &canvas, const SkinSurface &surface) {
  std::vector<float> depth(canvas.depth.size());
  for (size_t i = 0; i < depth.size(); ++i) depth[i] = std::min(canvas.depth[i], surface.depth[i]);
  return depth;
}

void drawEdges(Canvas &canvas, const std::vector<float> &depth, const Camera &camera,
               const std::vector<Projected> &points, const std::vector<std::pair<int, int>> &edges,
               const Rgb &colour, float alpha, float hiddenAlpha) {
  if (alpha <= 0 && hiddenAlpha <= 0) return;
  for (const auto &edge : edges)
    drawLine(canvas, depth, camera, points[size_t(edge.first)], points[size_t(edge.second)], colour,
             alpha, hiddenAlpha);
}

float wireAlpha(double meanEdgePixels) {
  const double kNone = 3, kFull = 12;
  return float(0.8 * std::clamp((meanEdgePixels - kNone) / (kFull - kNone), 0.0, 1.0));
}

}  // namespace host
