// Where the hull of a polygon's corners lies within a slab of the grid: the grid lists a
// long polygon only in the cells it may meet.
#pragma once

// The range along `axis` of the hull of the n corners (3 or 4) within the slab lo..hi of
// the other two axes (lo[axis] and hi[axis] are not read), into *from and *to; 0 when the
// hull stays out of the slab. The hull's points in the slab are those of its faces (every
// three corners) clipped to it, and their extent along the axis is the range. Rounding is
// the caller's to cover: it stays below a few units in the last place of the coordinates.
int getHullSpanInSlab(const double *const corners[], int n, int axis, const double lo[3],
                      const double hi[3], double *from, double *to);
