// The test corpus: the makers and the groups (see mesh_corpus.h).
#include "support/mesh_corpus.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace corpus {
namespace {

// Takes the mesh by value, so a maker's result can be renamed in place within a list of meshes.
Mesh named(const std::string &name, Mesh mesh) {
  mesh.name = name;
  return mesh;
}

// Both meshes in one, the second's points after the first's.
Mesh joined(const std::string &name, const Mesh &a, const Mesh &b) {
  Mesh out = a;
  out.name = name;
  // Taken before b's points go in, this is the index b's first point will get. With two squares it
  // is 4, and b's polygon 0, 3, 2, 1 becomes 4, 7, 6, 5.
  int base = static_cast<int>(a.points.size());
  out.points.insert(out.points.end(), b.points.begin(), b.points.end());
  for (std::vector<int> polygon : b.polygons) {
    for (int &index : polygon) index += base;
    out.polygons.push_back(polygon);
  }
  return out;
}

// Corners start on the +x axis and run counter-clockwise, the direction prism needs for its faces
// to point outward.
std::vector<std::array<double, 2>> regularOutline(int sides, double radius) {
  std::vector<std::array<double, 2>> outline;
  for (int i = 0; i < sides; ++i) {
    double a = 2.0 * M_PI * i / sides;
    outline.push_back({radius * std::cos(a), radius * std::sin(a)});
  }
  return outline;
}

// A five-pointed star of ten corners: every second corner is reflex.
std::vector<std::array<double, 2>> starOutline() {
  // Even corners lie at radius 1.0 and odd ones at 0.4, in steps of 36 degrees. The line between
  // two neighbouring outer corners passes cos 36 = 0.81 from the centre, well outside 0.4, which
  // makes the inner corner reflex.
  std::vector<std::array<double, 2>> outline;
  for (int i = 0; i < 10; ++i) {
    double a = 2.0 * M_PI * i / 10, r = i % 2 ? 0.4 : 1.0;
    outline.push_back({r * std::cos(a), r * std::sin(a)});
  }
  return outline;
}

// Counter-clockwise, as prism expects. The reflex corner is (1, 1), at index 3.
const std::vector<std::array<double, 2>> kLOutline = {{0, 0}, {2, 0}, {2, 1},
                                                      {1, 1}, {1, 2}, {0, 2}};

// A template because Mesh and host::Shape are unrelated types that both have points and polygons;
// the two public addToLayer overloads share it.
template <typename Shaped>
void appendToLayer(host::Layer &layer, const Shaped &mesh, uint32_t flags) {
  // Must be read before points are added. On a layer that already holds 8 points, index 0 of the
  // mesh becomes 8.
  int base = static_cast<int>(layer.points.size());
  for (const Point &p : mesh.points) layer.addPoint(p[0], p[1], p[2], flags);
  for (std::vector<int> polygon : mesh.polygons) {
    for (int &index : polygon) index += base;
    layer.addPolygon(polygon);
  }
}

double dot3(const double a[3], const double b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Squared distance from p to the triangle abc, by the region of its closest point (after
// Ericson, Real-Time Collision Detection, 5.1.5).
double squaredDistanceToTriangle(const Point &p, const Point &a, const Point &b, const Point &c) {
  double ab[3], ac[3], ap[3], bp[3], cp[3];
  for (int k = 0; k < 3; ++k) {
    ab[k] = b[k] - a[k];
    ac[k] = c[k] - a[k];
    ap[k] = p[k] - a[k];
    bp[k] = p[k] - b[k];
    cp[k] = p[k] - c[k];
  }
  // Projections of p on the sides ab and ac, measured from a (d1, d2), from b (d3, d4) and from c
  // (d5, d6). Their signs tell which corner or side p lies beyond.
  double d1 = dot3(ab, ap), d2 = dot3(ac, ap), d3 = dot3(ab, bp), d4 = dot3(ac, bp);
  double d5 = dot3(ab, cp), d6 = dot3(ac, cp);
  // Unscaled weights of the corners c, b and a for p's projection on the plane. A weight of zero
  // or less puts the projection on or beyond the side opposite that corner.
  double vc = d1 * d4 - d3 * d2, vb = d5 * d2 - d1 * d6, va = d3 * d6 - d5 * d4;
  double u, v;  // the closest point is a + u ab + v ac
  // Corners are tested first, then sides, then the inside, and each later case relies on the
  // earlier ones having failed.
  if (d1 <= 0 && d2 <= 0) {
    u = 0, v = 0;
  } else if (d3 >= 0 && d4 <= d3) {
    u = 1, v = 0;
  } else if (d6 >= 0 && d5 <= d6) {
    u = 0, v = 1;
  } else if (vc <= 0 && d1 >= 0 && d3 <= 0) {
    // The divisor is the squared length of ab. For a = (0,0,0), b = (2,0,0), c = (0,2,0) and p =
    // (0.5,-1,0), d1 = 1 and d3 = -3, so u = 0.25 and the closest point is (0.5,0,0).
    u = d1 / (d1 - d3), v = 0;
  } else if (vb <= 0 && d2 >= 0 && d6 <= 0) {
    u = 0, v = d2 / (d2 - d6);
  } else if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) {
    // The same division on side bc: d4 - d3 is p's projection measured from b and d5 - d6 the one
    // from c, so w runs from 0 at b to 1 at c.
    double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
    u = 1 - w, v = w;
  } else {
    double denominator = va + vb + vc;
    if (denominator == 0) denominator = 1;  // a zero-area triangle: its corners decide
    u = vb / denominator, v = vc / denominator;
  }
  double squared = 0;
  for (int k = 0; k < 3; ++k) {
    double d = a[k] + u * ab[k] + v * ac[k] - p[k];
    squared += d * d;
  }
  return squared;
}

Mesh flatPolygon(const std::string &name, const std::vector<std::array<double, 2>> &outline) {
  // The inner braces create one empty polygon, so polygons[0] exists before the loop fills it.
  Mesh mesh{name, {}, {{}}};
  for (const auto &c : outline) {
    // The index is taken before the point is pushed, so it is the one that point is about to get.
    mesh.polygons[0].push_back(static_cast<int>(mesh.points.size()));
    mesh.points.push_back({c[0], c[1], 0});
  }
  return mesh;
}

// The split tetrahedron is renamed from "regular tetrahedron split 4", the name splitTriangles
// gives it, so meshNamed finds it only under the name written here.
std::vector<Mesh> closedMeshes() {
  return {
      cube(),
      tetrahedron(),
      fromShape("quad sphere of 3 x 3 quads a face", host::makeQuadSphere({0, 0, 0}, 1.0, 3)),
      fromShape("box of 2 x 2 quads a face", host::makeBox({-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}, 2)),
      named("tetrahedron split 4 x 4", splitTriangles(tetrahedron(), 4)),
  };
}

// The closed fan belongs here because it is closed only around its hub: the rim sides have one
// polygon each and form a border.
std::vector<Mesh> openBorderMeshes() {
  return {
      twoTriangleSquare(), flatGrid(3), flatTriangleGrid(4), square(0, 0, 0, 0.5, true),
      fan(9, false),  // a hub of 10 neighbours: the inline arrays just full
      fan(14, true),  // a hub of 14 neighbours and polygons: both on the heap
  };
}

// The drums and the pentagon prism are closed as well, so tests that select by isClosedManifold
// pick them up from this group; the flat star is left out.
std::vector<Mesh> ngonMeshes() {
  return {
      drum(8, 1.0, 0.5),
      drum(24, 1.4, 1.3),
      prism("pentagon prism", regularOutline(5, 1.0), 0.5),
      flatPolygon("flat star of ten corners", starOutline()),
  };
}

// The two-sided square is two separate quads of four points each, facing away from each other with
// no walls between them, so it is thin but not closed.
std::vector<Mesh> thinShellMeshes() {
  return {
      fromShape("slab 2 x 2 x 0.01", host::makeBox({-1, -1, -0.005}, {1, 1, 0.005}, 2)),
      fromShape("rod of radius 0.01", host::makeCylinderX(-1, 1, 0.01, 8, 4)),
      joined("two-sided square 0.001 thick", square(0, 0, 0.0005, 1, true),
             square(0, 0, -0.0005, 1, false)),
  };
}

// The flat L has only a border and no volume, so isClosedManifold turns it down while the L and
// star prisms pass.
std::vector<Mesh> concaveMeshes() {
  return {
      fromShape("dumbbell", host::makeDumbbell()),
      prism("L prism", kLOutline, 0.5),
      prism("star prism", starOutline(), 0.5),
      flatPolygon("flat L hexagon", kLOutline),
  };
}

std::vector<Mesh> nonManifoldMeshes() {
  Mesh fin = named("tetrahedron with a fin", tetrahedron());
  // The tetrahedron has four points, so this one gets index 4, which the fin polygon below uses.
  fin.points.push_back({2, 2, 0});
  fin.polygons.push_back({0, 1, 4});  // a third polygon on edge 0-1
  // Both triangles run 1 to 2, where consistent winding would have one of them run 2 to 1.
  Mesh sameWay{"two triangles running their shared side the same way",
               {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
               {{0, 1, 2}, {1, 2, 3}}};
  // The triangles share point 0 and no side, so a walk from polygon to polygon across sides cannot
  // get from one to the other.
  Mesh bowtie{"two triangles touching at one point",
              {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}},
              {{0, 1, 2}, {0, 3, 4}}};
  Mesh flipped = named("cube with one quad reversed", cube());
  // Polygon 1 is the top, 4-5-6-7. Reversed, it runs 5 to 4 just as the side quad 0-1-5-4 does, so
  // its four sides are each run twice one way and never the other.
  std::reverse(flipped.polygons[1].begin(), flipped.polygons[1].end());
  return {fin, sameWay, bowtie, flipped};
}

// The faults are of two kinds: some show in the indices, such as 1-3-3, others only in the
// positions, such as points 1 and 2 lying together under different numbers. Code that compares
// indices alone misses the second kind.
std::vector<Mesh> degenerateMeshes() {
  return {
      {"repeated point in a triangle",
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
       {{0, 1, 2}, {1, 3, 3}}},
      {"coincident points", {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}},
      {"every rest length zero", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {{0, 1, 2}}},
      {"collinear triangle beside a square",
       {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}},
       {{0, 1, 2, 3}, {0, 1, 4}}},
      {"polygons with only two distinct corners",
       {{0, 0, 0}, {1, 0, 0}},
       {{0, 1, 0}, {0, 0, 1, 1}}},
      {"triangle beside polygons of 0, 1 and 2 points",
       {{0, 0, 2}, {1, 0, 2}, {2, 0, 2}, {0, 1, 2}},
       {{}, {0}, {0, 1}, {0, 1, 3}}},
  };
}

}  // namespace

Mesh twoTriangleSquare() {
  // The second triangle starts at 2 and closes from 0 to 2, against the first one's 2 to 0, so
  // both face +z.
  return {"square of two triangles",
          {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
          {{0, 1, 2}, {2, 3, 0}}};
}

// Points 4 to 7 lie straight above 0 to 3. The polygons are bottom, top, then the four sides;
// nonManifoldMeshes reverses polygon 1 and so depends on this order.
Mesh cube() {
  return {"unit cube of quads",
          {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
          {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}}};
}

Mesh fan(int count, bool closed) {
  Mesh mesh{(closed ? "closed fan of " : "open fan of ") + std::to_string(count), {{0, 0, 0}}, {}};
  // An open fan needs one rim point more than it has triangles, because its last triangle does not
  // return to the first rim point.
  int rimCount = closed ? count : count + 1;
  for (int i = 0; i < rimCount; ++i) {
    // Dividing by one more than the rim count keeps an open fan from closing: fan(9, false) puts
    // 10 points at steps of 1/11 turn, the last at 9/11.
    double angle = 2.0 * M_PI * i / (closed ? rimCount : rimCount + 1);
    mesh.points.push_back({std::cos(angle), std::sin(angle), 0});
  }
  // The modulo wraps only in a closed fan: with 14 triangles the last is 0, 14, 1. In an open one
  // i + 1 stays below rimCount.
  for (int i = 0; i < count; ++i) mesh.polygons.push_back({0, 1 + i, 1 + (i + 1) % rimCount});
  return mesh;
}

Mesh flatGrid(int n) {
  Mesh mesh{"flat grid of " + std::to_string(n) + " x " + std::to_string(n), {}, {}};
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) mesh.points.push_back({double(i), double(j), 0});
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      // A row holds n + 1 points, not n. For n = 3, i = 1, j = 2 the corner a is 9 and the quad is
      // 9, 10, 14, 13.
      int a = j * (n + 1) + i;
      mesh.polygons.push_back({a, a + 1, a + n + 2, a + n + 1});
    }
  return mesh;
}

Mesh flatTriangleGrid(int n) {
  Mesh mesh = flatGrid(n);
  mesh.name = "flat grid of " + std::to_string(n) + " x " + std::to_string(n) + " in triangles";
  std::vector<std::vector<int>> squares;
  // The swap keeps the quads for reading and leaves the mesh with no polygons, ready for the
  // triangles.
  squares.swap(mesh.polygons);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const std::vector<int> &q = squares[j * n + i];
      // Alternating the cut makes the diagonals meet at points whose i + j is even: inside the
      // grid those have 8 triangles around them and the others 4.
      if ((i + j) % 2 == 0) {
        mesh.polygons.push_back({q[0], q[1], q[2]});
        mesh.polygons.push_back({q[0], q[2], q[3]});
      } else {
        mesh.polygons.push_back({q[0], q[1], q[3]});
        mesh.polygons.push_back({q[1], q[2], q[3]});
      }
    }
  return mesh;
}

Mesh tetrahedron() {
  return {"regular tetrahedron",
          {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}},
          {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}}};
}

// Points are the bottom ring, then the top ring, then the hub at index 2 * segments, so ring
// corner i has its upper partner at segments + i.
Mesh drum(int segments, double radius, double h) {
  Mesh mesh{"drum of " + std::to_string(segments) + " sides", {}, {}};
  for (int ring = 0; ring < 2; ++ring)
    for (int i = 0; i < segments; ++i) {
      double a = 2.0 * M_PI * i / segments;
      mesh.points.push_back({radius * std::cos(a), radius * std::sin(a), ring ? h : -h});
    }
  int hub = static_cast<int>(mesh.points.size());
  mesh.points.push_back({0, 0, h});
  std::vector<int> bottom;
  for (int i = 0; i < segments; ++i) {
    int j = (i + 1) % segments;
    mesh.polygons.push_back({i, j, segments + j, segments + i});
    mesh.polygons.push_back({hub, segments + i, segments + j});
    // Listed backwards, for 8 segments 7 down to 0, so the bottom faces -z and runs each side
    // against the quad next to it.
    bottom.push_back(segments - 1 - i);
  }
  mesh.polygons.push_back(bottom);
  return mesh;
}

Mesh square(double cx, double cy, double z, double h, bool up) {
  Mesh mesh{up ? "square facing up" : "square facing down",
            {{cx - h, cy - h, z}, {cx + h, cy - h, z}, {cx + h, cy + h, z}, {cx - h, cy + h, z}},
            {}};
  // Only the winding depends on `up`; the points and their order are the same either way.
  mesh.polygons.push_back(up ? std::vector<int>{0, 1, 2, 3} : std::vector<int>{0, 3, 2, 1});
  return mesh;
}

// Outline corner k becomes point k at -h and n + k at +h, so the L outline's corner 3 gives points
// 3 and 9. Caps stay single polygons even when the outline is concave.
Mesh prism(const std::string &name, const std::vector<std::array<double, 2>> &outline, double h) {
  Mesh mesh{name, {}, {}};
  int n = static_cast<int>(outline.size());
  for (double z : {-h, h})
    for (const auto &c : outline) mesh.points.push_back({c[0], c[1], z});
  std::vector<int> bottom, top;
  for (int i = 0; i < n; ++i) {
    int j = (i + 1) % n;
    mesh.polygons.push_back({i, j, n + j, n + i});
    top.push_back(n + i);
    bottom.push_back(n - 1 - i);
  }
  mesh.polygons.push_back(top);
  mesh.polygons.push_back(bottom);
  return mesh;
}

// Expects triangles: only the first three corners of a polygon are read. With n = 4 the
// tetrahedron's 4 triangles become 64, on 4 corner, 18 side and 12 inner points.
Mesh splitTriangles(const Mesh &mesh, int n) {
  Mesh out{mesh.name + " split " + std::to_string(n), mesh.points, {}};
  // Points inside each side, shared by the triangles on both sides of it, listed from the
  // side's lower-numbered end.
  std::map<std::pair<int, int>, int> sideStart;
  auto sidePoint = [&](int a, int b, int step) {  // step 1 .. n-1 from a toward b
    // Ordering the ends gives both neighbouring triangles the same key although they run the side
    // in opposite directions. Whichever asks first creates the n - 1 points, and the other reuses
    // them.
    int lo = std::min(a, b), hi = std::max(a, b);
    auto found = sideStart.find({lo, hi});
    if (found == sideStart.end()) {
      int first = (int)out.points.size();
      for (int s = 1; s < n; s++) {
        Point p;
        for (int k = 0; k < 3; k++)
          p[k] = mesh.points[lo][k] + (mesh.points[hi][k] - mesh.points[lo][k]) * s / n;
        out.points.push_back(p);
      }
      found = sideStart.emplace(std::make_pair(lo, hi), first).first;
    }
    // Turns a step counted from a into one counted from the lower end. With n = 4, step 1 from the
    // higher end is step 3 from the lower, the third stored point.
    int fromLo = a == lo ? step : n - step;
    return found->second + fromLo - 1;
  };
  for (const auto &t : mesh.polygons) {
    int a = t[0], b = t[1], c = t[2];
    // Grid points (i, j): i steps from a toward b, j from a toward c, i + j <= n.
    std::vector<int> index((n + 1) * (n + 1), -1);
    auto at = [&](int i, int j) -> int & { return index[i * (n + 1) + j]; };
    for (int i = 0; i <= n; i++)
      for (int j = 0; i + j <= n; j++) {
        // Corners have to be tested before sides. Point (n, 0) also has j == 0, and sidePoint
        // would be asked for step n, beyond the n - 1 points it stores.
        if (i == 0 && j == 0)
          at(i, j) = a;
        else if (i == n)
          at(i, j) = b;
        else if (j == n)
          at(i, j) = c;
        else if (j == 0)
          at(i, j) = sidePoint(a, b, i);
        else if (i == 0)
          at(i, j) = sidePoint(a, c, j);
        else if (i + j == n)
          at(i, j) = sidePoint(b, c, j);
        else {
          // A point strictly inside belongs to this triangle alone, so it is added without a
          // lookup.
          Point p;
          for (int k = 0; k < 3; k++)
            p[k] = mesh.points[a][k] + (mesh.points[b][k] - mesh.points[a][k]) * i / n +
                   (mesh.points[c][k] - mesh.points[a][k]) * j / n;
          at(i, j) = (int)out.points.size();
          out.points.push_back(p);
        }
      }
    for (int i = 0; i < n; i++)
      for (int j = 0; i + j < n; j++) {
        // Each cell gives one triangle lying like the original and, unless it touches the side bc,
        // a second one turned around. For n = 4 that is 10 + 6 = 16.
        out.polygons.push_back({at(i, j), at(i + 1, j), at(i, j + 1)});
        if (i + j + 1 < n) out.polygons.push_back({at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
      }
  }
  return out;
}

// The copy keeps its name, so a caller that puts both meshes in one report has to rename one.
Mesh translated(const Mesh &mesh, const Point &by) {
  Mesh out = mesh;
  for (Point &p : out.points)
    for (int k = 0; k < 3; ++k) p[k] += by[k];
  return out;
}

Mesh fromShape(const std::string &name, const host::Shape &shape) {
  return {name, shape.points, shape.polygons};
}

// The name is dropped, as only points and polygons are copied.
host::Shape toShape(const Mesh &mesh) {
  host::Shape shape;
  shape.points = mesh.points;
  shape.polygons = mesh.polygons;
  return shape;
}

void addToLayer(host::Layer &layer, const Mesh &mesh, uint32_t flags) {
  appendToLayer(layer, mesh, flags);
}

void addToLayer(host::Layer &layer, const host::Shape &shape, uint32_t flags) {
  appendToLayer(layer, shape, flags);
}

// The list is kept by hand: a new group has to be added here, or loops over the corpus and
// meshNamed pass it by. The static vector keeps the returned reference valid between calls.
const std::vector<Group> &allGroups() {
  static const std::vector<Group> groups = {
      Group::kClosed,  Group::kOpenBorder,  Group::kNgons,     Group::kThinShells,
      Group::kConcave, Group::kNonManifold, Group::kDegenerate};
  return groups;
}

const char *groupName(Group group) {
  // Without a default label, compilers that check enum switches can warn about a group with no
  // name; the "?" answers values outside the enum.
  switch (group) {
    case Group::kClosed: return "closed";
    case Group::kOpenBorder: return "open border";
    case Group::kNgons: return "n-gons";
    case Group::kThinShells: return "thin shells";
    case Group::kConcave: return "concave";
    case Group::kNonManifold: return "non-manifold";
    case Group::kDegenerate: return "degenerate";
  }
  return "?";
}

// Builds the meshes anew on each call, so a caller may change its copy without affecting other
// tests.
std::vector<Mesh> meshesOf(Group group) {
  switch (group) {
    case Group::kClosed: return closedMeshes();
    case Group::kOpenBorder: return openBorderMeshes();
    case Group::kNgons: return ngonMeshes();
    case Group::kThinShells: return thinShellMeshes();
    case Group::kConcave: return concaveMeshes();
    case Group::kNonManifold: return nonManifoldMeshes();
    case Group::kDegenerate: return degenerateMeshes();
  }
  return {};
}

// Groups are searched in the order of allGroups and the first match wins, so names should stay
// unique. Each group searched is built in full.
Mesh meshNamed(const std::string &name) {
  for (Group group : allGroups())
    for (const Mesh &mesh : meshesOf(group))
      if (mesh.name == name) return mesh;
  return {name, {}, {}};
}

bool isClosedManifold(const Mesh &mesh) {
  // Keeping direction in the key separates a proper neighbour, which runs the side backwards, from
  // one that runs it the same way and raises the count to 2.
  std::map<std::pair<int, int>, int> runs;  // directed side -> how many polygons run it
  for (const std::vector<int> &polygon : mesh.polygons) {
    int n = static_cast<int>(polygon.size());
    if (n < 3) return false;
    for (int k = 0; k < n; ++k) {
      for (int m = k + 1; m < n; ++m)
        if (polygon[k] == polygon[m]) return false;
      ++runs[{polygon[k], polygon[(k + 1) % n]}];
    }
  }
  // Checking one run and the presence of its reverse is enough, since the reverse is a key too and
  // gets its own turn. A border side fails for want of a reverse, and a mesh without polygons is
  // not closed.
  for (const auto &run : runs)
    if (run.second != 1 || !runs.count({run.first.second, run.first.first})) return false;
  return !runs.empty();
}

// The sign follows the winding: polygons counter-clockwise from outside give +1 inside, and a mesh
// turned inside out gives -1. Because fan triangles are signed, the parts of a concave polygon's
// fan that fall outside it cancel.
double windingNumber(const Mesh &mesh, const Point &p) {
  // Van Oosterom and Strackee's solid angle of each triangle seen from p.
  double total = 0;
  for (const std::vector<int> &polygon : mesh.polygons)
    for (size_t k = 1; k + 1 < polygon.size(); ++k) {
      double a[3], b[3], c[3];
      for (int i = 0; i < 3; ++i) {
        a[i] = mesh.points[polygon[0]][i] - p[i];
        b[i] = mesh.points[polygon[k]][i] - p[i];
        c[i] = mesh.points[polygon[k + 1]][i] - p[i];
      }
      double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
      double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
      double lc = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
      double det = a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                   a[2] * (b[0] * c[1] - b[1] * c[0]);
      double ab = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
      double bc = b[0] * c[0] + b[1] * c[1] + b[2] * c[2];
      double ca = c[0] * a[0] + c[1] * a[1] + c[2] * a[2];
      // For unit vectors along x, y and z, det and the second argument are both 1, giving pi/2, an
      // eighth of the full 4 pi. atan2 is needed because the second argument turns negative once a
      // triangle covers more than pi.
      total += 2 * std::atan2(det, la * lb * lc + ab * lc + bc * la + ca * lb);
    }
  return total / (4 * M_PI);
}

// Compares squared distances and takes one root at the end. A mesh with no polygon of three or
// more corners gives infinity.
double distanceToSurface(const Mesh &mesh, const Point &p) {
  double squared = INFINITY;
  for (const std::vector<int> &polygon : mesh.polygons)
    for (size_t k = 1; k + 1 < polygon.size(); ++k)
      squared = std::min(
          squared, squaredDistanceToTriangle(p, mesh.points[polygon[0]], mesh.points[polygon[k]],
                                             mesh.points[polygon[k + 1]]));
  return std::sqrt(squared);
}

}  // namespace corpus
