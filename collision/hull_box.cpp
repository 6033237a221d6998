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

// The pairs of corners, in the order of HullSlices::slope.
static const int kPairFirst[6] = {0, 0, 1, 0, 1, 2};
static const int kPairSecond[6] = {1, 2, 2, 3, 3, 3};

static int countPairs(int n) {
  return n == 3 ? 3 : 6;
}

void prepareHullSlices(const double *const corners[], int n, int axis, HullSlices *slices) {
  slices->n = n;
  slices->axis = axis;
  slices->across[0] = (axis + 1) % 3;
  slices->across[1] = (axis + 2) % 3;
  for (int i = 0; i < n; i++) {
    slices->corners[i] = corners[i];
    for (int k = 0; k < 3; k++) {
      if (i == 0 || corners[i][k] < slices->boxMin[k]) slices->boxMin[k] = corners[i][k];
      if (i == 0 || corners[i][k] > slices->boxMax[k]) slices->boxMax[k] = corners[i][k];
    }
  }
  for (int side = 0; side < 2; side++) {
    int k = slices->across[side];
    for (int pair = 0; pair < countPairs(n); pair++) {
      const double *p = corners[kPairFirst[pair]], *q = corners[kPairSecond[pair]];
      slices->slope[side][pair] = q[k] != p[k] ? (q[axis] - p[axis]) / (q[k] - p[k]) : 0.0;
    }
  }
}

// The span when only the slab's planes across one axis cut the hull: the part of a convex
// hull between two parallel planes has its extreme points at corners between them or where
// an edge of the hull (a segment between two corners) passes a plane; every segment
// between two corners lies in the hull, so taking them all adds nothing outside it.
static int getSpanBetweenPlanes(const HullSlices *slices, int side, double lo, double hi,
                                double *from, double *to) {
  const int k = slices->across[side], axis = slices->axis;
  int found = 0;
  for (int i = 0; i < slices->n; i++) {
    const double *p = slices->corners[i];
    if (p[k] >= lo && p[k] <= hi) extendSpan(p[axis], &found, from, to);
  }
  for (int pair = 0; pair < countPairs(slices->n); pair++) {
    const double *p = slices->corners[kPairFirst[pair]], *q = slices->corners[kPairSecond[pair]];
    if ((p[k] < lo) != (q[k] < lo) && p[k] != q[k])
      extendSpan(p[axis] + (lo - p[k]) * slices->slope[side][pair], &found, from, to);
    if ((p[k] < hi) != (q[k] < hi) && p[k] != q[k])
      extendSpan(p[axis] + (hi - p[k]) * slices->slope[side][pair], &found, from, to);
  }
  return found;
}

int getHullSpanInSlab(const HullSlices *slices, const double lo[3], const double hi[3],
                      double *from, double *to) {
  // A slab plane that no corner passes cuts nothing: a thin polygon lies within most of
  // the slabs across its thin side.
  int cuts[2];
  for (int side = 0; side < 2; side++) {
    int k = slices->across[side];
    cuts[side] = !(slices->boxMin[k] >= lo[k] && slices->boxMax[k] <= hi[k]);
  }
  if (!cuts[0] || !cuts[1]) {
    int side = cuts[0] ? 0 : 1;
    int k = slices->across[side];
    return getSpanBetweenPlanes(slices, side, lo[k], hi[k], from, to);
  }
  const int n = slices->n, axis = slices->axis;
  int found = 0;
  for (int skip = n == 3 ? 3 : 0; skip < 4; skip++) {
    double face[kMaxClipped][3], clipped[kMaxClipped][3];
    int count = 0;
    for (int i = 0; i < n; i++)
      if (i != skip) copy3(slices->corners[i], face[count++]);
    for (int side = 0; side < 2 && count > 0; side++) {
      int k = slices->across[side];
      count = clipByPlane(face, count, k, lo[k], 1, clipped);
      count = clipByPlane(clipped, count, k, hi[k], 0, face);
    }
    for (int i = 0; i < count; i++) extendSpan(face[i][axis], &found, from, to);
  }
  return found;
}
