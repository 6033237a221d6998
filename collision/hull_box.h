// Whether the hull of a polygon's corners can meet a box: the grid lists a long polygon
// only in the cells it may meet.
#pragma once

// 1 when some axis separates the hull of the n corners (3 or 4) from the box lo..hi by more
// than margin times the axis' length (its 1-norm): the normal of every three corners and
// the cross product of every two corners' difference with each axis of the box. The box's
// own axes are left to the caller. An axis of zero length separates nothing, and a NaN
// anywhere separates nothing.
int hullMissesBox(const double *const corners[], int n, const double lo[3], const double hi[3],
                  double margin);
