// Meshes made by code for the tests and benchmarks: plain points and polygons with a name,
// grouped by the property that makes them interesting, so that one invariant can run over a
// whole group and name the mesh that breaks it.
//
// Every maker is deterministic to the bit, so the fixtures that build their scenes from here
// (the scan fixture, the kernel skins, the robustness scenes, the hand-made cast meshes,
// the benchmark scenes) get the same points, polygons and order on every run, and tests
// and benchmarks that depend on exact numbers stay comparable. Polygons are wound
// counter-clockwise seen from outside (closed meshes) or from +z (flat ones) unless a
// mesh's comment says otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/plugin/layers.h"
#include "host/app/shapes.h"
#include "hostapi/lwmeshedit.h"

namespace corpus {

using Point = std::array<double, 3>;

struct Mesh {
  std::string name;
  std::vector<Point> points;
  std::vector<std::vector<int>> polygons;  // indices into points, in winding order
};

// --- Makers: the meshes the fixtures build ---

// Unit square (0,0)-(1,1) as two triangles sharing the diagonal 0-2.
Mesh twoTriangleSquare();

// Unit cube [0, 1]^3 of six quads.
Mesh cube();

// A hub (point 0) with `count` triangles around it; the rim points lie on the unit circle.
// An open fan gives the hub count + 1 neighbours; a closed one (count >= 3) count.
Mesh fan(int count, bool closed);

// A flat n x n grid of unit squares over (0, 0)-(n, n) in the plane z = 0, rows along x.
Mesh flatGrid(int n);

// The flat grid with each square cut into two triangles, along the diagonal from its
// (i, j) corner where i + j is even and along the other one where it is odd.
Mesh flatTriangleGrid(int n);

// The regular tetrahedron on alternate corners of the cube [-1, 1]^3.
Mesh tetrahedron();

// A closed drum around the z axis: `segments` side quads between z = -h and z = +h, the top
// a fan of triangles around a hub point (segments neighbours and polygons), the bottom one
// n-gon of `segments` points.
Mesh drum(int segments, double radius, double h);

// A square quad of half-size h centred on (cx, cy) at height z, facing +z (or -z).
Mesh square(double cx, double cy, double z, double h, bool up);

// A closed prism along z from -h to +h over a flat polygon (counter-clockwise seen from +z):
// one quad per side and the polygon itself as the top and (reversed) bottom cap.
Mesh prism(const std::string &name, const std::vector<std::array<double, 2>> &outline, double h);

// Every triangle split into n x n triangles; points on shared sides are shared. Points keep
// the input's points first; the split of a side is listed from its lower-numbered end.
Mesh splitTriangles(const Mesh &mesh, int n);

// The mesh moved by `by` (each coordinate plus its component).
Mesh translated(const Mesh &mesh, const Point &by);

// A host shape with a name, and back.
Mesh fromShape(const std::string &name, const host::Shape &shape);
host::Shape toShape(const Mesh &mesh);

// The mesh's points (with the given flags) and polygons (type FACE) appended to a host
// layer, its indices shifted past the points the layer already holds.
void addToLayer(host::Layer &layer, const Mesh &mesh, uint32_t flags = EDDF_SELECT);
void addToLayer(host::Layer &layer, const host::Shape &shape, uint32_t flags = EDDF_SELECT);

// --- Groups ---

enum class Group {
  kClosed,       // every edge has exactly two polygons running it opposite ways
  kOpenBorder,   // manifold with border edges
  kNgons,        // polygons of five or more corners, convex and concave
  kThinShells,   // sheets and slabs much thinner than they are wide
  kConcave,      // closed bodies with a concave waist, notch or star (and a concave n-gon)
  kNonManifold,  // a third polygon on an edge, same-way edges, meshes touching at a point
  kDegenerate,   // repeated corners, coincident and collinear points, zero-area polygons
};

const std::vector<Group> &allGroups();
const char *groupName(Group group);

// The meshes of a group, each with its name.
std::vector<Mesh> meshesOf(Group group);

// The mesh of any group with that name (an empty mesh of that name when none has it).
Mesh meshNamed(const std::string &name);

// Whether every edge of the mesh is run once each way by exactly two polygons (so the
// mesh bounds a solid) and no polygon has a repeated corner.
bool isClosedManifold(const Mesh &mesh);

// The generalized winding number of the closed mesh about p (polygons fanned from their
// first corner): 1 inside, 0 outside, fractional only near the surface.
double windingNumber(const Mesh &mesh, const Point &p);

// The distance from p to the nearest point of the mesh's polygons (fanned from their first
// corner).
double distanceToSurface(const Mesh &mesh, const Point &p);

}  // namespace corpus
