// Vector helpers: lengths, the zero-length tolerance and the tie rules of the local frame.
#include <gtest/gtest.h>

#include "geometry/geometry.h"

namespace {

// Compares the vector helpers from geometry.h with small results worked out by hand. Rows hold
// inputs and answers as Vec3 values; the tests copy the inputs into plain double arrays, which is
// the form the helpers read and write, and expectVec checks three components at once. Lengths and
// flags are mostly compared exactly, while directions get a few units of rounding.
struct Vec3 {
  double x, y, z;
};

// EXPECT_DOUBLE_EQ allows four units in the last place and takes -0.0 as equal to 0.0, so a zero
// component may carry either sign.
void expectVec(const double v[3], Vec3 want, const char *what) {
  EXPECT_DOUBLE_EQ(v[0], want.x) << what;
  EXPECT_DOUBLE_EQ(v[1], want.y) << what;
  EXPECT_DOUBLE_EQ(v[2], want.z) << what;
}

struct NormalizeRow {
  const char *name;
  Vec3 in;
  double length;
  Vec3 out;
};

TEST(VectorHelpers, Normalize3DMeasuresAndZeroesBelowTolerance) {
  const NormalizeRow rows[] = {
      {"3-4-5", {3, 0, 4}, 5, {0.6, 0, 0.8}},
      {"below tolerance", {1e-12, 0, 0}, 0, {0, 0, 0}},
      {"exactly the tolerance is not zero", {1e-11, 0, 0}, 1e-11, {1, 0, 0}},
      {"zero", {0, 0, 0}, 0, {0, 0, 0}},
  };
  for (const NormalizeRow &r : rows) {
    double v[3] = {r.in.x, r.in.y, r.in.z};
    // The vector is normalized in place and its old length returned. A length under 1e-11 returns
    // 0 and clears the vector; exactly 1e-11 still counts as a length.
    EXPECT_EQ(normalize3D(v), r.length) << r.name;
    expectVec(v, r.out, r.name);
  }
}

TEST(VectorHelpers, Normalize2DAndVect2DFollowTheSameRule) {
  double v[2] = {0, -2};
  EXPECT_EQ(normalize2D(v), 2);
  EXPECT_EQ(v[1], -1);
  // The length is about 7.07e-12, under the tolerance although neither component is zero.
  double tiny[2] = {5e-12, 5e-12};
  EXPECT_EQ(normalize2D(tiny), 0);
  EXPECT_EQ(tiny[0], 0);
  // b - a is (3, 4), so the length is 5 and the direction (0.6, 0.8).
  double a[2] = {1, 1}, b[2] = {4, 5}, d[2];
  EXPECT_EQ(vect2D(a, b, d), 5);
  EXPECT_DOUBLE_EQ(d[0], 0.6);
  EXPECT_DOUBLE_EQ(d[1], 0.8);
  EXPECT_EQ(dist2D(a, b), 5);
}

TEST(VectorHelpers, Vect3DStoresTheUnitDirection) {
  double a[3] = {1, 1, 1}, b[3] = {1, 1, 3}, d[3];
  EXPECT_EQ(vect3D(a, b, d), 2);
  expectVec(d, {0, 0, 1}, "to (1,1,3)");
  EXPECT_EQ(dist3D(a, b), 2);
  // d still holds (0, 0, 1) from the call above, so the zeros below prove that equal points
  // overwrite the output too.
  EXPECT_EQ(vect3D(a, a, d), 0);
  expectVec(d, {0, 0, 0}, "equal points");
}

TEST(VectorHelpers, Norm3DReportsDegenerateInputs) {
  struct Row {
    const char *name;
    Vec3 a, b;
    int flag;
    Vec3 c;
  } rows[] = {
      {"x cross y", {1, 0, 0}, {0, 1, 0}, 0, {0, 0, 1}},
      {"y cross x", {0, 1, 0}, {1, 0, 0}, 0, {0, 0, -1}},
      {"parallel", {1, 0, 0}, {2, 0, 0}, 1, {0, 0, 0}},
      {"scaled", {0, 3, 0}, {0, 0, 2}, 0, {1, 0, 0}},
  };
  for (const Row &r : rows) {
    double a[3] = {r.a.x, r.a.y, r.a.z}, b[3] = {r.b.x, r.b.y, r.b.z}, c[3];
    // The flag is 1 when the cross product has no direction, and c is then zeroed. In the scaled
    // row the product is (6, 0, 0), which comes back as the unit vector (1, 0, 0).
    EXPECT_EQ(norm3D(a, b, c), r.flag) << r.name;
    expectVec(c, r.c, r.name);
  }
}

TEST(VectorHelpers, IsEqual2DPositionsUsesAStrictTolerance) {
  // near is off by 5e-12 on each axis and matches; edge is off by exactly 1e-11 and does not.
  double o[2] = {0, 0}, near[2] = {5e-12, -5e-12}, edge[2] = {1e-11, 0};
  EXPECT_EQ(isEqual2DPositions(o, near), 1);
  EXPECT_EQ(isEqual2DPositions(o, edge), 0);
}

TEST(VectorHelpers, GetLocalAxisBreaksTiesTowardZThenY) {
  struct Row {
    const char *name;
    Vec3 n, u, v;
  } rows[] = {
      {"z normal: x/y tie picks y", {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
      {"x normal: y/z tie picks z", {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
      {"y normal picks z", {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
      {"zero normal", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
  };
  for (const Row &r : rows) {
    double n[3] = {r.n.x, r.n.y, r.n.z}, u[3], v[3];
    // In the rows with a nonzero normal u cross v gives n back: for the z normal, (0,1,0) x
    // (-1,0,0) = (0,0,1).
    getLocalAxis(n, u, v);
    expectVec(u, r.u, r.name);
    expectVec(v, r.v, r.name);
  }
}

TEST(VectorHelpers, GetLocalAxisGivesARightHandedFrameForUnitNormals) {
  const Vec3 normals[] = {{0.6, 0, -0.8}, {1 / 3.0, 2 / 3.0, 2 / 3.0}, {0, -1, 0}, {-0.48, 0.6, 0.64}};
  for (Vec3 nv : normals) {
    double n[3] = {nv.x, nv.y, nv.z}, u[3], v[3], uxv[3];
    normalize3D(n);
    getLocalAxis(n, u, v);
    EXPECT_NEAR(dot3(u, v), 0, 1e-15);
    EXPECT_NEAR(dot3(u, n), 0, 1e-15);
    EXPECT_NEAR(dot3(v, v), 1, 1e-15);
    // The length of u has no check of its own: with v a unit vector at right angles to u, u cross
    // v can equal the unit normal only if u has length 1.
    cross3(u, v, uxv);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(uxv[k], n[k], 1e-15);
  }
}

}  // namespace
