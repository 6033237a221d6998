// Vector helpers: each computes a length once, compares it with the zero-length
// tolerance, and either divides by it or zeroes the output.
#include "geometry.h"
#include "runtime/crt.h"

double dist2D(const double a[2], const double b[2]) {
  double dx = b[0] - a[0], dy = b[1] - a[1];
  return sqrt(dx * dx + dy * dy);
}

double dist3D(const double a[3], const double b[3]) {
  double dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
  return sqrt(dx * dx + dy * dy + dz * dz);
}

// Leaves b - a in d, scaled in place by normalize2D, whose result is passed straight back to the
// caller.
double vect2D(const double a[2], const double b[2], double d[2]) {
  d[0] = b[0] - a[0];
  d[1] = b[1] - a[1];
  return normalize2D(d);
}

// Cross product a x b, normalised in place. The answer is 1 when normalize3D returns 0.0 and 0
// otherwise, so nonzero tells the caller there is no usable normal. c is written while a and b are
// still being read, so it must be a separate array.
int norm3D(const double a[3], const double b[3], double c[3]) {
  c[0] = a[1] * b[2] - a[2] * b[1];
  c[1] = a[2] * b[0] - a[0] * b[2];
  c[2] = a[0] * b[1] - a[1] * b[0];
  return normalize3D(c) == 0.0 ? 1 : 0;
}

int isEqual2DPositions(const double a[2], const double b[2]) {
  return fabs(b[0] - a[0]) < kZeroLength && fabs(b[1] - a[1]) < kZeroLength;
}

void getLocalAxis(const double n[3], double axisU[3], double axisV[3]) {
  double ax = fabs(n[0]), ay = fabs(n[1]), az = fabs(n[2]);
  // Drops the smallest component of n, so the perpendicular is built from the two larger ones. For
  // n = (0, 0, 1) the second branch gives V = (-1, 0, 0), and V x n gives U = (0, 1, 0).
  if (ax < ay && ax < az) {
    axisV[0] = 0.0;
    axisV[1] = n[2];
    axisV[2] = -n[1];
  } else if (ay <= ax && ay < az) {
    axisV[0] = -n[2];
    axisV[1] = 0.0;
    axisV[2] = n[0];
  } else {
    axisV[0] = n[1];
    axisV[1] = -n[0];
    axisV[2] = 0.0;
  }
  normalize3D(axisV);
  // U is not normalised again: it has unit length only when n does.
  axisU[0] = axisV[1] * n[2] - axisV[2] * n[1];
  axisU[1] = axisV[2] * n[0] - axisV[0] * n[2];
  axisU[2] = axisV[0] * n[1] - axisV[1] * n[0];
}
