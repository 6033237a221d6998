// Test helpers for the triangulation: polygons made by code, cycles built in the cut's own
// frame, and invariant checkers for cuts and their improved pieces.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "runtime/crt.h"
#include "triangulation/triangulation.h"

namespace tri {

struct P3 {
  double x, y, z;
};
using Polygon = std::vector<P3>;
using Corners = std::vector<int>;  // point indices of one piece, in piece order

inline std::vector<double> flatten(const Polygon &poly) {
  std::vector<double> out;
  for (const P3 &p : poly) {
    out.push_back(p.x);
    out.push_back(p.y);
    out.push_back(p.z);
  }
  return out;
}

inline Polygon rotated(const Polygon &poly, size_t start) {
  Polygon out;
  for (size_t k = 0; k < poly.size(); k++) out.push_back(poly[(start + k) % poly.size()]);
  return out;
}

inline Polygon reversed(const Polygon &poly) {
  return Polygon(poly.rbegin(), poly.rend());
}

// Runs check on the polygon from every start corner in both windings, each with its name.
template <typename Check>
void forEveryStartAndWinding(const char *shapeName, const Polygon &shape, Check check) {
  for (bool reverse : {false, true})
    for (size_t start = 0; start < shape.size(); start++) {
      std::string name = std::string(shapeName) + (reverse ? " reversed" : "") + " from corner " +
                         std::to_string(start);
      check(rotated(reverse ? reversed(shape) : shape, start), name);
    }
}

// The workspace of one test; its pools go when the test ends.
struct Workspace {
  TCDTriangulationData work;
  Workspace() { memset(&work, 0, sizeof work); }
  ~Workspace() { destroyTCDTriangulationData(&work); }
  Workspace(const Workspace &) = delete;
  Workspace &operator=(const Workspace &) = delete;
};

// A polygon prepared and built in the workspace; keeps the arrays the vertices point into.
struct Prepared {
  std::vector<double> pos;
};

// The polygon's cycle built in the workspace, in the frame the cut itself sets.
inline int32_t buildLikeCut(TCDTriangulationData *work, const Polygon &poly, Prepared *keep) {
  keep->pos = flatten(poly);
  setPolygonFrame(work, keep->pos.data(), int32_t(poly.size()));
  return createTCDTriangulationData(work, keep->pos.data(), int32_t(poly.size()));
}

// Pieces of trigonList in list order, as point indices; absorbed trigons left out unless
// asked for.
inline std::vector<Corners> piecesOf(const TCDTriangulationData &work, bool withAbsorbed = false) {
  std::vector<Corners> out;
  for (const Trigon *t = work.trigonList; t; t = t->next) {
    if (t->absorbed && !withAbsorbed) continue;
    Corners c;
    for (int k = 0; k < t->numCorners; k++) c.push_back(t->corners[k]->index);
    out.push_back(c);
  }
  return out;
}

inline std::string describe(const std::vector<Corners> &pieces) {
  std::string s;
  for (const Corners &c : pieces) {
    s += "(";
    for (size_t k = 0; k < c.size(); k++) s += (k ? "," : "") + std::to_string(c[k]);
    s += ")";
  }
  return s;
}

// Newell normal of the polygon: its direction is the winding, its length twice the area.
inline void newellNormal(const Polygon &poly, double out[3]) {
  out[0] = out[1] = out[2] = 0;
  for (size_t k = 0; k < poly.size(); k++) {
    const P3 &a = poly[k];
    const P3 &b = poly[(k + 1) % poly.size()];
    out[0] += (a.y - b.y) * (a.z + b.z);
    out[1] += (a.z - b.z) * (a.x + b.x);
    out[2] += (a.x - b.x) * (a.y + b.y);
  }
}

// Twice the area of the piece projected along the unit normal, signed by its winding.
inline double signedDoubleArea(const Polygon &poly, const Corners &c, const double unit[3]) {
  Polygon piece;
  for (int k : c) piece.push_back(poly[size_t(k)]);
  double nrm[3];
  newellNormal(piece, nrm);
  return dot3(nrm, unit);
}

inline void unitNewellNormal(const Polygon &poly, double unit[3]) {
  newellNormal(poly, unit);
  normalize3D(unit);
}

// Pieces cover the polygon once: every one winds as the polygon does (or is flat), and
// their areas add up to the polygon's.
inline void expectCoverWithOneWinding(const Polygon &poly, const std::vector<Corners> &pieces,
                                      const std::string &name) {
  double unit[3];
  unitNewellNormal(poly, unit);
  double whole = signedDoubleArea(
      poly,
      [&] {
        Corners all;
        for (size_t k = 0; k < poly.size(); k++) all.push_back(int(k));
        return all;
      }(),
      unit);
  double tolerance = 1e-9 * (std::fabs(whole) + 1);
  double sum = 0;
  for (const Corners &c : pieces) {
    double area = signedDoubleArea(poly, c, unit);
    EXPECT_GE(area, -tolerance) << name << ": piece against the winding";
    sum += area;
  }
  EXPECT_NEAR(sum, whole, tolerance) << name << ": area not kept";
}

// Trigon-edge records agree: each edge sits in its trigons at the recorded corners and is
// the trigon's side there; every trigon side knows the trigon.
inline void expectConsistentAdjacency(const TCDTriangulationData &work, const std::string &name) {
  int diagonals = 0;
  for (const TCDEdge *e = work.edgeList; e; e = e->next) {
    ASSERT_NE(e->trigonA, nullptr) << name;
    EXPECT_EQ(e->trigonA->corners[e->aStart], e->start) << name;
    EXPECT_EQ(e->trigonA->corners[e->aEnd], e->end) << name;
    EXPECT_EQ((e->aStart + 1) % 3, e->aEnd) << name << ": trigonA must run start -> end";
    EXPECT_EQ(e->aStart + e->aEnd + e->aOpposite, 3) << name;
    EXPECT_EQ(e->trigonA->edges[e->aStart], e) << name;
    if (!e->trigonB) continue;
    diagonals++;
    EXPECT_EQ(e->trigonB->corners[e->bStart], e->start) << name;
    EXPECT_EQ(e->trigonB->corners[e->bEnd], e->end) << name;
    EXPECT_EQ((e->bEnd + 1) % 3, e->bStart) << name << ": trigonB must run end -> start";
    EXPECT_EQ(e->bStart + e->bEnd + e->bOpposite, 3) << name;
    EXPECT_EQ(e->trigonB->edges[e->bEnd], e) << name;
  }
  EXPECT_EQ(diagonals, work.numTrigons - 1) << name;
  for (const Trigon *t = work.trigonList; t; t = t->next)
    for (int k = 0; k < 3; k++) {
      const TCDEdge *e = t->edges[k];
      EXPECT_TRUE(e->trigonA == t || e->trigonB == t) << name << ": side does not know trigon";
    }
}

// The whole set of checks for a successful cut of an n-point polygon.
inline void expectValidCut(const TCDTriangulationData &work, const Polygon &poly,
                           const std::string &name) {
  int n = int(poly.size());
  EXPECT_EQ(work.numTrigons, n - 2) << name;
  EXPECT_EQ(work.numEdges, 2 * n - 3) << name;
  std::vector<Corners> pieces = piecesOf(work, true);
  ASSERT_EQ(int(pieces.size()), n - 2) << name;
  std::vector<int> used(size_t(n), 0);
  for (const Corners &c : pieces) {
    ASSERT_EQ(c.size(), 3u) << name;
    EXPECT_TRUE(c[0] != c[1] && c[1] != c[2] && c[0] != c[2]) << name << ": repeated corner";
    for (int k : c) used[size_t(k)]++;
  }
  for (int k = 0; k < n; k++)
    EXPECT_GT(used[size_t(k)], 0) << name << ": corner " << k << " unused";
  expectCoverWithOneWinding(poly, pieces, name);
  expectConsistentAdjacency(work, name);
}

// --- polygons made by code ---

inline Polygon regularPolygon(int n, double radius, double phase = 0) {
  Polygon out;
  for (int k = 0; k < n; k++) {
    double a = phase + 2 * M_PI * k / n;
    out.push_back({radius * std::cos(a), radius * std::sin(a), 0});
  }
  return out;
}

inline Polygon star(int spikes, double inner, double outer) {
  Polygon out;
  for (int k = 0; k < 2 * spikes; k++) {
    double a = M_PI * k / spikes;
    double r = (k % 2) ? inner : outer;
    out.push_back({r * std::cos(a), r * std::sin(a), 0});
  }
  return out;
}

inline Polygon ellipse(int n, double a, double b) {
  Polygon out;
  for (int k = 0; k < n; k++) {
    double t = 2 * M_PI * k / n;
    out.push_back({a * std::cos(t), b * std::sin(t), 0});
  }
  return out;
}

// A circle whose radius waves gently: most corners convex, a few runs of reflex ones.
inline Polygon wavyCircle(int n, double radius, int waves, double depth) {
  Polygon out;
  for (int k = 0; k < n; k++) {
    double t = 2 * M_PI * k / n;
    double r = radius * (1 + depth * std::sin(waves * t));
    out.push_back({r * std::cos(t), r * std::sin(t), 0});
  }
  return out;
}

// Teeth along the top of a bar: many reflex corners between narrow convex ones.
inline Polygon comb(int teeth) {
  Polygon out = {{0, 0, 0}, {double(2 * teeth), 0, 0}};
  for (int k = teeth - 1; k >= 0; k--) {
    out.push_back({2.0 * k + 1.5, 1, 0});
    out.push_back({2.0 * k + 1.5, 3, 0});
    out.push_back({2.0 * k + 0.5, 3, 0});
    out.push_back({2.0 * k + 0.5, 1, 0});
  }
  return out;
}

// Turns about the centre with a width-1 corridor, counter-clockwise.
inline Polygon squareSpiral(int turns) {
  Polygon outer, inner;
  double r = 1;
  for (int k = 0; k < 4 * turns; k++) {
    double a = M_PI / 2 * k;
    outer.push_back({(r + 1) * std::cos(a), (r + 1) * std::sin(a), 0});
    inner.push_back({r * std::cos(a), r * std::sin(a), 0});
    r += 0.5;
  }
  Polygon out = outer;
  for (auto it = inner.rbegin(); it != inner.rend(); ++it) out.push_back(*it);
  return out;
}

inline Polygon tilted(const Polygon &poly) {
  // Rotation about the axis (1, 1, 1) / sqrt 3 by 50 degrees, then a shift.
  double c = std::cos(0.87), s = std::sin(0.87), k = 1 / std::sqrt(3.0);
  double ax = k, ay = k, az = k;
  Polygon out;
  for (const P3 &p : poly) {
    double d = ax * p.x + ay * p.y + az * p.z;
    double cx = ay * p.z - az * p.y, cy = az * p.x - ax * p.z, cz = ax * p.y - ay * p.x;
    out.push_back({p.x * c + cx * s + ax * d * (1 - c) + 3, p.y * c + cy * s + ay * d * (1 - c) - 2,
                   p.z * c + cz * s + az * d * (1 - c) + 7});
  }
  return out;
}

}  // namespace tri
