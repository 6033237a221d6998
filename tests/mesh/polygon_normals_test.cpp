// Polygon normals and boxes, and the diagonal choice of a quad.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/geometry.h"
#include "mesh/mesh.h"
#include "mesh_fixture.h"

namespace {

using meshtest::V3;

// A one-polygon mesh built by hand from corner positions.
struct HandPolygon {
  // The corners of poly point into this array, so a copied HandPolygon would still refer to the
  // points of the one it was copied from. There is room for four corners at most.
  PointData points[4];
  PolyData poly;
  MeshData mesh;

  explicit HandPolygon(const std::vector<V3> &corners) {
    // Zeroing comes first because it also sets the next pointer of poly to null, which ends the
    // one-entry list that mesh.polyList starts below.
    memset(points, 0, sizeof points);
    memset(&poly, 0, sizeof poly);
    memset(&mesh, 0, sizeof mesh);
    poly.numCorners = static_cast<int32_t>(corners.size());
    for (size_t i = 0; i < corners.size(); ++i) {
      points[i].pos[0] = corners[i].x;
      points[i].pos[1] = corners[i].y;
      points[i].pos[2] = corners[i].z;
      poly.corners[i] = &points[i];
    }
    mesh.polyList = &poly;
    mesh.numPolys = 1;
  }
};

void expectNear3(const double *got, V3 want, double tolerance, const char *what) {
  EXPECT_NEAR(got[0], want.x, tolerance) << what;
  EXPECT_NEAR(got[1], want.y, tolerance) << what;
  EXPECT_NEAR(got[2], want.z, tolerance) << what;
}

TEST(PolygonNormals, NormalAndBoxFromTheCorners) {
  // Lengths for two of the rows. The lifted quad has diagonals (1, 1, 0) and (-1, 1, 1) with cross
  // product (1, -1, 2), of length sqrt(6). The triangle from (1, 1, 1) gives (-2, -2, 0), which
  // becomes (-r2, -r2, 0).
  const double r6 = 1.0 / sqrt(6.0), r2 = 1.0 / sqrt(2.0);
  struct Row {
    const char *name;
    std::vector<V3> corners;
    V3 normal, boxMin, boxMax;
  };
  // Corners without area must give a zero normal rather than NaN from a division by zero length,
  // while their box is still filled in.
  const Row rows[] = {
      {"unit triangle", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 0, 1}, {0, 0, 0}, {1, 1, 0}},
      {"clockwise triangle points the other way",
       {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}},
       {0, 0, -1},
       {0, 0, 0},
       {1, 1, 0}},
      {"collinear corners: zero normal, flat box",
       {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}},
       {0, 0, 0},
       {0, 0, 0},
       {3, 0, 0}},
      {"coincident corners", {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}}, {0, 0, 0}, {2, 2, 2}, {2, 2, 2}},
      {"box grows both ways from the first corner",
       {{1, 1, 1}, {0, 2, 0}, {2, 0, 0}},
       {-r2, -r2, 0},
       {0, 0, 0},
       {2, 2, 1}},
      {"square quad",
       {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}},
       {0, 0, 1},
       {0, 0, 0},
       {2, 2, 0}},
      {"lifted fourth corner: along (P2 - P0) x (P3 - P1)",
       {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 1}},
       {r6, -r6, 2 * r6},
       {0, 0, 0},
       {1, 1, 1}},
      {"kite split along P1-P3",
       {{-1, 0, 0}, {0, -1, 0}, {1, 0, 0}, {0, 3, 0}},
       {0, 0, 1},
       {-1, -1, 0},
       {1, 3, 0}},
  };
  for (const Row &r : rows) {
    HandPolygon hand(r.corners);
    setNormOfAllPolygons(&hand.mesh);
    expectNear3(hand.poly.normal, r.normal, 1e-15, r.name);
    // The tolerance is zero because box limits are corner coordinates taken over unchanged,
    // whereas the normal passes through a square root.
    expectNear3(hand.poly.bboxMin, r.boxMin, 0, r.name);
    expectNear3(hand.poly.bboxMax, r.boxMax, 0, r.name);
  }
}

// Both splits of a quad sum to the same vector area, so the normal does not depend on the
// diagonal that boolSpinTrigon picks. Quads from a small lattice, non-planar included.
TEST(PolygonNormals, QuadNormalDoesNotDependOnTheDiagonal) {
  // Counting both outcomes keeps the test meaningful: if all quads chose the same diagonal,
  // independence from the choice would go unproven.
  int spun = 0, straight = 0;
  for (int seed = 0; seed < 200; ++seed) {
    std::vector<V3> c;
    // The seed fixes the whole sequence, so a failing quad comes back on every run; the unsigned
    // arithmetic wraps by definition.
    unsigned state = 2166136261u ^ static_cast<unsigned>(seed);
    auto next = [&state]() {
      state = state * 1103515245u + 12345u;
      // Yields whole numbers from -4 to 4, taken from the upper bits because the low bits of such
      // a generator repeat quickly.
      return static_cast<double>((state >> 16) % 9) - 4.0;
    };
    const V3 base[4] = {{-4, -4, 0}, {4, -4, 0}, {4, 4, 0}, {-4, 4, 0}};
    // In x and y a corner moves by at most 2 from its base at 4 or -4, so it stays in its own
    // quadrant. The z part of the diagonals' cross product is then at least 4 * 4 + 4 * 4 = 32,
    // and the expected normal never has zero length.
    for (const V3 &b : base) c.push_back({b.x + next() / 2, b.y + next() / 2, next() / 4});
    HandPolygon hand(c);
    double p[4][3];
    for (int i = 0; i < 4; ++i) memcpy(p[i], hand.points[i].pos, sizeof p[i]);
    (boolSpinTrigon(p[0], p[1], p[2], p[3]) ? spun : straight)++;
    setNormOfAllPolygons(&hand.mesh);
    double d02[3], d13[3], want[3];
    sub3(p[2], p[0], d02);
    sub3(p[3], p[1], d13);
    // The cross product of the diagonals is twice the quad's vector area, which is also the sum of
    // the two triangles' cross products for either split.
    cross3(d02, d13, want);
    normalize3D(want);
    expectNear3(hand.poly.normal, {want[0], want[1], want[2]}, 1e-14, "lattice quad");
  }
  EXPECT_GT(spun, 0);
  EXPECT_GT(straight, 0);
}

// The answer is 1 only when o is strictly larger than l. A tie such as the square's 1 and 1, or a
// comparison with NaN, therefore gives 0 and keeps P0-P2. In both darts the chosen diagonal is the
// one through the dent.
TEST(PolygonNormals, SpinPicksTheDiagonalWithTheLargerProduct) {
  struct Row {
    const char *name;
    V3 p[4];
    int spin;
  };
  const Row rows[] = {
      {"kite: o 16 beats l 12", {{-1, 0, 0}, {0, -1, 0}, {1, 0, 0}, {0, 3, 0}}, 1},
      {"kite turned by one: o 12, l 16", {{0, -1, 0}, {1, 0, 0}, {0, 3, 0}, {-1, 0, 0}}, 0},
      {"square: a tie keeps P0-P2", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 0},
      {"saddle: o = l = -1", {{0, 0, 0}, {1, 0, -1}, {1, 1, 0}, {0, 1, -1}}, 0},
      {"not a number keeps P0-P2", {{NAN, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 0},
      {"dart with its dent at P2: o -32, l 4", {{0, 0, 0}, {2, -2, 0}, {1, 0, 0}, {2, 2, 0}}, 0},
      {"dart with its dent at P1: o 4, l -32", {{2, -2, 0}, {1, 0, 0}, {2, 2, 0}, {0, 0, 0}}, 1},
  };
  for (const Row &r : rows) {
    double p[4][3];
    for (int i = 0; i < 4; ++i) {
      p[i][0] = r.p[i].x;
      p[i][1] = r.p[i].y;
      p[i][2] = r.p[i].z;
    }
    EXPECT_EQ(boolSpinTrigon(p[0], p[1], p[2], p[3]), r.spin) << r.name;
  }
}

TEST(PolygonNormals, EveryPolygonOfTheListIsUpdatedFromPos) {
  meshtest::SkinScene s;
  meshtest::addCube(*s.skin);
  meshtest::ScanRun run(s.scene);
  run.scanSkin();
  MeshData &mesh = run.inst.fgMesh;
  // Move the cube by (10, 0, 0) through pos only; origPos must not count.
  for (PointData *p = mesh.pointList; p; p = p->next) p->pos[0] += 10;
  setNormOfAllPolygons(&mesh);
  for (const PolyData *poly = mesh.polyList; poly; poly = poly->next) {
    EXPECT_NEAR(dot3(poly->normal, poly->normal), 1.0, 1e-15);
    // The cube spans 0 to 1 before the move, so a box built from the old positions would start
    // below 10.
    EXPECT_GE(poly->bboxMin[0], 10.0);
    double center[3] = {0, 0, 0};
    for (int k = 0; k < 4; ++k)
      for (int a = 0; a < 3; ++a) center[a] += poly->corners[k]->pos[a] / 4;
    // The moved cube is centred at (10.5, 0.5, 0.5), so this vector leads from there to the face
    // centre and is 0.5 long. Its dot product with a unit normal reaches 0.5 only if the normal
    // points straight outward; an inward one gives -0.5.
    double outward[3] = {center[0] - 10.5, center[1] - 0.5, center[2] - 0.5};
    EXPECT_NEAR(dot3(poly->normal, outward), 0.5, 1e-15) << "cube faces point outward";
  }
}

}  // namespace
