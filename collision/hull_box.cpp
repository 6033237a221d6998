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

static void extendSpan(double c, int *found, double *from, double *to) {
  if (!*found || c < *from) *from = c;
  if (!*found || c > *to) *to = c;
  *found = 1;
}

// The span when only the slab's planes across axis k cut the hull: the part of a convex
// hull between two parallel planes has its extreme points at corners between them or where
// an edge of the hull (a segment between two corners) passes a plane; every segment
// between two corners lies in the hull, so taking them all adds nothing outside it.
static int getSpanBetweenPlanes(const double *const corners[], int n, int axis, int k, double lo,
                                double hi, double *from, double *to) {
  int found = 0;
  for (int i = 0; i < n; i++) {
    const double *p = corners[i];
    if (p[k] >= lo && p[k] <= hi) extendSpan(p[axis], &found, from, to);
    for (int j = i + 1; j < n; j++) {
      const double *q = corners[j];
      for (int side = 0; side < 2; side++) {
        double bound = side ? hi : lo;
        if ((p[k] < bound) == (q[k] < bound) || p[k] == q[k]) continue;
        double t = (bound - p[k]) / (q[k] - p[k]);
        extendSpan(p[axis] + t * (q[axis] - p[axis]), &found, from, to);
      }
    }
  }
  return found;
}

int getHullSpanInSlab(const double *const corners[], int n, int axis, const double lo[3],
                      const double hi[3], double *from, double *to) {
  // A slab plane that no corner passes cuts nothing: a thin polygon lies within most of
  // the slabs across its thin side.
  int cuts[3] = {0, 0, 0};
  for (int k = 0; k < 3; k++)
    for (int i = 0; i < n && k != axis; i++)
      if (!(corners[i][k] >= lo[k] && corners[i][k] <= hi[k])) cuts[k] = 1;
  const int a = (axis + 1) % 3, b = (axis + 2) % 3;
  if (!cuts[a] || !cuts[b]) {
    int k = cuts[a] ? a : b;
    return getSpanBetweenPlanes(corners, n, axis, k, lo[k], hi[k], from, to);
  }
  int found = 0;
  for (int skip = n == 3 ? 3 : 0; skip < 4; skip++) {
    double face[kMaxClipped][3], clipped[kMaxClipped][3];
    int count = 0;
    for (int i = 0; i < n; i++)
      if (i != skip) copy3(corners[i], face[count++]);
    for (int k = 0; k < 3 && count > 0; k++) {
      if (k == axis || !cuts[k]) continue;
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
