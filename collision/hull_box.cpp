// Separating axes between the hull of three or four points and a box. The hull's extent
// along an axis is the range of its corners' projections, so an axis found here proves
// that no point of the polygon (whose hits lie within that hull) lies in the box.
#include "hull_box.h"

#include "geometry/geometry.h"
#include "runtime/crt.h"

static int separatesAlong(const double *const corners[], int n, const double a[3],
                          const double centre[3], const double half[3], double margin) {
  double reach = fabs(a[0]) * half[0] + fabs(a[1]) * half[1] + fabs(a[2]) * half[2];
  double tolerance = margin * (fabs(a[0]) + fabs(a[1]) + fabs(a[2]));
  double mid = dot3(a, centre);
  double low = dot3(a, corners[0]), high = low;
  for (int i = 1; i < n; i++) {
    double p = dot3(a, corners[i]);
    if (p < low) low = p;
    if (p > high) high = p;
  }
  // Written so that a NaN answers 0.
  return low > mid + reach + tolerance || high < mid - reach - tolerance;
}

int hullMissesBox(const double *const corners[], int n, const double lo[3], const double hi[3],
                  double margin) {
  double centre[3], half[3];
  for (int k = 0; k < 3; k++) {
    centre[k] = (lo[k] + hi[k]) * 0.5;
    half[k] = (hi[k] - lo[k]) * 0.5;
  }
  // The plane of every three corners (one for a triangle, four for a quad).
  for (int skip = n == 3 ? 3 : 0; skip < 4; skip++) {
    const double *p[3];
    int m = 0;
    for (int i = 0; i < n; i++)
      if (i != skip) p[m++] = corners[i];
    double u[3], v[3], normal[3];
    sub3(p[1], p[0], u);
    sub3(p[2], p[0], v);
    cross3(u, v, normal);
    if (separatesAlong(corners, n, normal, centre, half, margin)) return 1;
  }
  // Every two corners' difference across each axis of the box.
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) {
      double e[3];
      sub3(corners[j], corners[i], e);
      const double across[3][3] = {{0.0, -e[2], e[1]}, {e[2], 0.0, -e[0]}, {-e[1], e[0], 0.0}};
      for (int k = 0; k < 3; k++)
        if (separatesAlong(corners, n, across[k], centre, half, margin)) return 1;
    }
  return 0;
}
