// Closed meshes made by code, with outward-facing polygons (counter-clockwise seen from
// outside): the demo scene, the test scenes and the benchmark skins.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "host/files/meshfile.h"

namespace host {

struct Shape {
  std::vector<std::array<double, 3>> points;
  std::vector<std::vector<int>> polygons;  // point indices, outward winding

  // Appends another shape (its indices shifted).
  void append(const Shape &other);
};

// The shape as a mesh file's layer: its points, and its polygons as faces.
MeshLayer layerOfShape(const Shape &shape);

// The shape as the text of an OBJ file of one layer.
std::string objTextOfShape(const Shape &shape);

// A cube of side 2 * radius split into n x n quads per face, pushed onto the sphere.
Shape makeQuadSphere(std::array<double, 3> center, double radius, int n);

// A latitude-longitude sphere: quads, with triangle fans at the poles.
Shape makeUvSphere(std::array<double, 3> center, double radius, int rings, int segments);

// An axis-aligned box, each face split into n x n quads.
Shape makeBox(std::array<double, 3> minCorner, std::array<double, 3> maxCorner, int n);

// A capped cylinder along x from x0 to x1: quads on the side, triangle fans on the caps.
Shape makeCylinderX(double x0, double x1, double radius, int segments, int rings);

// Two balls joined by a thin rod: a body with a concave waist and a thin part.
Shape makeDumbbell();

}  // namespace host
