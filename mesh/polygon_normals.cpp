// Polygon normals: the unit normal and the bounding box of every polygon from its corners'
// current positions, and the diagonal along which a quad counts as two triangles.
//
// Normals are right-handed with respect to the corner order and weighted by area; corners
// on one line give the zero normal, while the box is always set.
#include "geometry/geometry.h"
#include "mesh.h"
#include "runtime/crt.h"

static void setBoundingBox(PolyData *poly) {
  copy3(poly->corners[0]->pos, poly->bboxMin);
  copy3(poly->corners[0]->pos, poly->bboxMax);
  for (int32_t i = 1; i < poly->numCorners; i++) {
    const double *p = poly->corners[i]->pos;
    for (int32_t axis = 0; axis < 3; axis++) {
      if (p[axis] < poly->bboxMin[axis])
        poly->bboxMin[axis] = p[axis];
      else if (p[axis] > poly->bboxMax[axis])
        poly->bboxMax[axis] = p[axis];
    }
  }
}

// Normal of the triangle a, b, c scaled by twice its area.
static void addTriangleNormal(const double a[3], const double b[3], const double c[3],
                              double n[3]) {
  double ab[3], ac[3], cross[3];
  sub3(b, a, ab);
  sub3(c, a, ac);
  cross3(ab, ac, cross);
  n[0] += cross[0];
  n[1] += cross[1];
  n[2] += cross[2];
}

void getQuadDiagonalProducts(const double p0[3], const double p1[3], const double p2[3],
                             const double p3[3], double *o, double *l) {
  double u[3], v[3], first[3], second[3];
  sub3(p1, p0, u);
  sub3(p3, p0, v);
  cross3(u, v, first);
  sub3(p3, p2, u);
  sub3(p1, p2, v);
  cross3(u, v, second);
  *o = dot3(first, second);
  sub3(p1, p2, u);
  sub3(p1, p0, v);
  cross3(u, v, first);
  sub3(p3, p0, u);
  sub3(p3, p2, v);
  cross3(u, v, second);
  *l = dot3(first, second);
}

// No tolerance: a tie, or a product that is not a number, keeps the p0-p2 split.
int32_t boolSpinTrigon(const double p0[3], const double p1[3], const double p2[3],
                       const double p3[3]) {
  double o, l;
  getQuadDiagonalProducts(p0, p1, p2, p3, &o, &l);
  return o > l ? 1 : 0;
}

// Both splits sum to (p2 - p0) x (p3 - p1); the chosen diagonal only changes the rounding.
void computePolygonNormal(const double *const corners[4], int32_t numCorners, double normal[3]) {
  const double *p0 = corners[0], *p1 = corners[1], *p2 = corners[2];
  double n[3] = {0.0, 0.0, 0.0};
  if (numCorners == 3) {
    addTriangleNormal(p0, p1, p2, n);
  } else {
    const double *p3 = corners[3];
    if (boolSpinTrigon(p0, p1, p2, p3)) {
      addTriangleNormal(p1, p2, p3, n);
      addTriangleNormal(p3, p0, p1, n);
    } else {
      addTriangleNormal(p0, p1, p2, n);
      addTriangleNormal(p2, p3, p0, n);
    }
  }
  normalize3D(n);
  copy3(n, normal);
}

void setNormOfAllPolygons(MeshData *mesh) {
  for (PolyData *poly = mesh->polyList; poly; poly = poly->next) {
    TS_ASSERT(poly->numCorners == 3 || poly->numCorners == 4);
    setBoundingBox(poly);
    const double *corners[4] = {poly->corners[0]->pos, poly->corners[1]->pos, poly->corners[2]->pos,
                                poly->numCorners == 4 ? poly->corners[3]->pos : NULL};
    computePolygonNormal(corners, poly->numCorners, poly->normal);
  }
}
