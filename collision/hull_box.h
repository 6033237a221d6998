// Where the hull of a polygon's corners lies within a slab of the grid: the grid lists a
// long polygon only in the cells it may meet.
#pragma once

// A polygon's corners (3 or 4) prepared for slabs across the two axes other than `axis`:
// their box, and for every two corners how far along `axis` the segment between them
// moves per unit along each of the other axes.
struct HullSlices {
  const double *corners[4];
  int n;
  int axis;
  int across[2];  // the other two axes
  double boxMin[3];
  double boxMax[3];
  double slope[2][6];  // by other axis, then by pair of corners (0 where the pair is level)
};

void prepareHullSlices(const double *const corners[], int n, int axis, HullSlices *slices);

// The range along the axis of the hull within the slab lo..hi of the other two axes (lo and
// hi at the axis itself are not read), into *from and *to; 0 when the hull stays out of
// the slab. Rounding is the caller's to cover: it stays below a few units in the last place
// of the coordinates and of the polygon's extent.
int getHullSpanInSlab(const HullSlices *slices, const double lo[3], const double hi[3],
                      double *from, double *to);
