// The extent of a polygon's hull along one axis within a slab across the other two. The
// hull of three or four points is bounded by the triangles of every three of them, so its
// part in the slab (a convex set) has its extreme points on those triangles clipped to
// the slab.
#include "hull_box.h"

#include "geometry/geometry.h"
#include "runtime/crt.h"

// A triangle clipped by four planes has at most seven corners.
enum { kMaxClipped = 8 };

// Keeps the part of the polygon (count corners in `in`) where coordinate k lies on the
// kept side of `bound` (above it when keepAbove); answers the corners left, into `out`.
static int clipByPlane(const double in[][3], int count, int k, double bound, int keepAbove,
                       double out[][3]) {
  int kept = 0;
  for (int i = 0; i < count; i++) {
    const double *a = in[i], *b = in[(i + 1) % count];
    double da = keepAbove ? a[k] - bound : bound - a[k];
    double db = keepAbove ? b[k] - bound : bound - b[k];
    if (da >= 0.0 && kept < kMaxClipped) copy3(a, out[kept++]);
    if (((da >= 0.0) != (db >= 0.0)) && kept < kMaxClipped) {
      double t = da / (da - db);
      for (int j = 0; j < 3; j++) out[kept][j] = a[j] + t * (b[j] - a[j]);
      out[kept][k] = bound;
      kept++;
    }
  }
  return kept;
}

int getHullSpanInSlab(const double *const corners[], int n, int axis, const double lo[3],
                      const double hi[3], double *from, double *to) {
  int found = 0;
  for (int skip = n == 3 ? 3 : 0; skip < 4; skip++) {
    double face[kMaxClipped][3], clipped[kMaxClipped][3];
    int count = 0;
    for (int i = 0; i < n; i++)
      if (i != skip) copy3(corners[i], face[count++]);
    for (int k = 0; k < 3 && count > 0; k++) {
      if (k == axis) continue;
      count = clipByPlane(face, count, k, lo[k], 1, clipped);
      count = clipByPlane(clipped, count, k, hi[k], 0, face);
    }
    for (int i = 0; i < count; i++) {
      double c = face[i][axis];
      if (!found || c < *from) *from = c;
      if (!found || c > *to) *to = c;
      found = 1;
    }
  }
  return found;
}
