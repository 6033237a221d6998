// Closed meshes made by code.
#include "shapes.h"

#include <cmath>
#include <map>

namespace host {
namespace {

const double kPi = 3.14159265358979323846;

// Point index of (i, j) on one face grid of a quad sphere or box, made on first use so that
// face borders share their points.
struct GridWelder {
  Shape *shape;
  std::map<std::array<double, 3>, int> keys;
  // Keys are compared exactly, which works because they are whole numbers held in doubles. The new
  // point holds its lattice key for now, and addCubeFaces replaces it with the real position.
  int indexOf(const std::array<double, 3> &p) {
    auto found = keys.find(p);
    if (found != keys.end()) return found->second;
    shape->points.push_back(p);
    int index = static_cast<int>(shape->points.size() - 1);
    keys.emplace(p, index);
    return index;
  }
};

// Points of the unit cube surface, as a grid on each face with outward winding.
template <typename Place>
void addCubeFaces(Shape &shape, int n, Place place) {
  // Each face: origin corner and two edge directions whose cross product points outward.
  const int faces[6][9] = {
      {1, -1, -1, 0, 1, 0, 0, 0, 1}, {-1, -1, -1, 0, 0, 1, 0, 1, 0},
      {-1, 1, -1, 0, 0, 1, 1, 0, 0}, {-1, -1, -1, 1, 0, 0, 0, 0, 1},
      {-1, -1, 1, 1, 0, 0, 0, 1, 0}, {-1, -1, -1, 0, 1, 0, 1, 0, 0},
  };
  // Points already in the shape are neither welded to nor placed again. n must be at least 1, as
  // the placement divides by it.
  size_t base = shape.points.size();
  GridWelder welder{&shape, {}};
  for (const auto &f : faces) {
    // Shape index of each grid point of this face, row by row in i.
    std::vector<int> ids((n + 1) * (n + 1));
    for (int i = 0; i <= n; ++i)
      for (int j = 0; j <= n; ++j) {
        // Integer lattice keys weld shared face borders exactly.
        std::array<double, 3> key;
        // Lattice coordinates run from -n to n in steps of 2. With n = 2 the first face's point i
        // = 1, j = 0 gets (2, 0, -2), the same key that the neighbouring face computes for it.
        for (int k = 0; k < 3; ++k) key[k] = f[k] * n + 2.0 * (i * f[3 + k] + j * f[6 + k]);
        ids[i * (n + 1) + j] = welder.indexOf(key);
      }
    // Each quad goes along the first edge direction and then the second, so its normal is their
    // cross product, which the table makes outward.
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        shape.polygons.push_back({ids[i * (n + 1) + j], ids[(i + 1) * (n + 1) + j],
                                  ids[(i + 1) * (n + 1) + j + 1], ids[i * (n + 1) + j + 1]});
  }
  // Placing waits until all six faces are built, since rounded positions could no longer weld
  // exactly. Dividing by n gives cube coordinates from -1 to 1. For n = 2 there are 26 points and
  // 24 quads.
  for (size_t k = base; k < shape.points.size(); ++k) {
    std::array<double, 3> unit;
    for (int a = 0; a < 3; ++a) unit[a] = shape.points[k][a] / n;
    shape.points[k] = place(unit);
  }
}

}  // namespace

MeshLayer layerOfShape(const Shape &shape) {
  MeshLayer layer;
  layer.points = shape.points;
  for (const auto &polygon : shape.polygons)
    layer.polygons.push_back({kTypeFace, 0, std::vector<uint32_t>(polygon.begin(), polygon.end())});
  return layer;
}

std::string objTextOfShape(const Shape &shape) {
  MeshFile file;
  file.layers.push_back(layerOfShape(shape));
  return plainObjText(file);
}

// The shift is the point count before the insertion: after 3 points, a triangle 0, 1, 2 becomes 3,
// 4, 5. Points at equal positions are not merged. The other shape must be a different object,
// since the loop walks its polygons while this one's grow.
void Shape::append(const Shape &other) {
  int shift = static_cast<int>(points.size());
  points.insert(points.end(), other.points.begin(), other.points.end());
  for (auto polygon : other.polygons) {
    for (int &index : polygon) index += shift;
    polygons.push_back(polygon);
  }
}

Shape makeQuadSphere(std::array<double, 3> center, double radius, int n) {
  Shape shape;
  addCubeFaces(shape, n, [&](std::array<double, 3> u) {
    // A point on the cube's surface is at least 1 from its centre, so the division never meets 0.
    // The corner (1, 1, 1) with radius 1 lands at about 0.577 on each axis.
    double length = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    return std::array<double, 3>{center[0] + radius * u[0] / length,
                                 center[1] + radius * u[1] / length,
                                 center[2] + radius * u[2] / length};
  });
  return shape;
}

Shape makeBox(std::array<double, 3> minCorner, std::array<double, 3> maxCorner, int n) {
  Shape shape;
  addCubeFaces(shape, n, [&](std::array<double, 3> u) {
    std::array<double, 3> p;
    // Maps -1 to the low corner and 1 to the high one: between 2 and 6, the value 0 gives 4. Each
    // low value must be below its high one, as swapping one axis would mirror the box and turn its
    // winding inward.
    for (int k = 0; k < 3; ++k)
      p[k] = minCorner[k] + (u[k] + 1.0) * 0.5 * (maxCorner[k] - minCorner[k]);
    return p;
  });
  return shape;
}

// The points are the north pole, then rings - 1 circles from north to south, then the south pole.
// rings must be at least 2, so that the two fans have a circle to stand on.
Shape makeUvSphere(std::array<double, 3> center, double radius, int rings, int segments) {
  Shape shape;
  shape.points.push_back({center[0], center[1], center[2] + radius});  // north pole
  for (int r = 1; r < rings; ++r) {
    double theta = kPi * r / rings;
    for (int s = 0; s < segments; ++s) {
      double phi = 2.0 * kPi * s / segments;
      shape.points.push_back({center[0] + radius * std::sin(theta) * std::cos(phi),
                              center[1] + radius * std::sin(theta) * std::sin(phi),
                              center[2] + radius * std::cos(theta)});
    }
  }
  int south = static_cast<int>(shape.points.size());
  shape.points.push_back({center[0], center[1], center[2] - radius});
  // Index of a circle's point, after the pole at 0. The remainder takes s = segments back to the
  // circle's first point, which closes the seam without doubled points.
  auto ring = [&](int r, int s) { return 1 + (r - 1) * segments + (s % segments); };
  for (int s = 0; s < segments; ++s) shape.polygons.push_back({0, ring(1, s), ring(1, s + 1)});
  for (int r = 1; r + 1 < rings; ++r)
    for (int s = 0; s < segments; ++s)
      shape.polygons.push_back({ring(r, s), ring(r + 1, s), ring(r + 1, s + 1), ring(r, s + 1)});
  // The corners run in the opposite order to the north fan, because this one is seen from below.
  for (int s = 0; s < segments; ++s)
    shape.polygons.push_back({south, ring(rings - 1, s + 1), ring(rings - 1, s)});
  return shape;
}

// Makes rings + 1 circles for rings bands of quads. x0 must be less than x1, or the polygons face
// inward.
Shape makeCylinderX(double x0, double x1, double radius, int segments, int rings) {
  Shape shape;
  for (int r = 0; r <= rings; ++r) {
    double x = x0 + (x1 - x0) * r / rings;
    for (int s = 0; s < segments; ++s) {
      double phi = 2.0 * kPi * s / segments;
      shape.points.push_back({x, radius * std::cos(phi), radius * std::sin(phi)});
    }
  }
  auto at = [&](int r, int s) { return r * segments + (s % segments); };
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s)
      shape.polygons.push_back({at(r, s), at(r, s + 1), at(r + 1, s + 1), at(r + 1, s)});
  // The caps add only their centres and reuse the end circles, so each rim edge is shared by a
  // side quad and a cap triangle and the mesh is closed.
  int capLow = static_cast<int>(shape.points.size());
  shape.points.push_back({x0, 0, 0});
  int capHigh = capLow + 1;
  shape.points.push_back({x1, 0, 0});
  for (int s = 0; s < segments; ++s) {
    // The two caps face opposite ways along x, hence the swapped corners.
    shape.polygons.push_back({capLow, at(0, s + 1), at(0, s)});
    shape.polygons.push_back({capHigh, at(rings, s), at(rings, s + 1)});
  }
  return shape;
}

// The rod's ends at -0.5 and 0.5 lie 0.25 inside the balls, whose inner sides reach -0.25 and
// 0.25. The three meshes overlap without sharing points, so they remain three closed parts.
Shape makeDumbbell() {
  Shape body = makeUvSphere({-0.75, 0, 0}, 0.5, 16, 24);
  body.append(makeUvSphere({0.75, 0, 0}, 0.5, 16, 24));
  body.append(makeCylinderX(-0.5, 0.5, 0.12, 16, 6));
  return body;
}

}  // namespace host
