// Vector helpers shared by all geometry code: 2D and 3D arithmetic on double arrays,
// the zero-length tolerance and the local frame of a normal; and the module's own
// trigonometry.
//
// A length strictly below kZeroLength counts as zero; a length of exactly kZeroLength
// does not. Inputs are only read; outputs are written through their address and must not
// share storage with any input of norm3D or getLocalAxis. Nothing allocates or fails;
// non-finite input propagates.
#pragma once

#include "runtime/crt.h"

static const double kZeroLength = 1e-11;

// Length of b - a.
double dist2D(const double a[2], const double b[2]);
double dist3D(const double a[3], const double b[3]);

// Normalises v in place and answers its former length; a length below kZeroLength
// makes v the zero vector and answers 0.
static inline double normalize2D(double v[2]);
static inline double normalize3D(double v[3]);

// d = unit direction from a to b; answers the distance, or 0 (and a zero d) when it is
// below kZeroLength. The raw difference is d times the answer.
double vect2D(const double a[2], const double b[2], double d[2]);
static inline double vect3D(const double a[3], const double b[3], double d[3]);

// c = unit a x b. Answers 1 (degenerate, c zero) when |a x b| < kZeroLength, else 0.
int norm3D(const double a[3], const double b[3], double c[3]);

// 1 when |b.x - a.x| and |b.y - a.y| are both below kZeroLength, else 0.
int isEqual2DPositions(const double a[2], const double b[2]);

// Two axes perpendicular to n: axisV is n with its smallest component zeroed (ties go to
// z, then y) and the other two swapped with one sign change, normalised; axisU = axisV x n
// (not normalised again). For a unit n, (axisU, axisV, n) is right-handed orthonormal.
void getLocalAxis(const double n[3], double axisU[3], double axisV[3]);

// Small inline helpers for the formulas of the other subsystems.
static inline double dot3(const double a[3], const double b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
static inline void sub3(const double a[3], const double b[3], double out[3]) {
  out[0] = a[0] - b[0];
  out[1] = a[1] - b[1];
  out[2] = a[2] - b[2];
}
static inline void cross3(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}
static inline void copy3(const double a[3], double out[3]) {
  out[0] = a[0];
  out[1] = a[1];
  out[2] = a[2];
}

// Inline: the relaxation kernels call these for every edge or corner, several times a step.
static inline double normalize2D(double v[2]) {
  double length = sqrt(v[0] * v[0] + v[1] * v[1]);
  if (length < kZeroLength) {
    v[0] = v[1] = 0.0;
    return 0.0;
  }
  v[0] /= length;
  v[1] /= length;
  return length;
}

static inline double normalize3D(double v[3]) {
  double length = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (length < kZeroLength) {
    v[0] = v[1] = v[2] = 0.0;
    return 0.0;
  }
  v[0] /= length;
  v[1] /= length;
  v[2] /= length;
  return length;
}

static inline double vect3D(const double a[3], const double b[3], double d[3]) {
  d[0] = b[0] - a[0];
  d[1] = b[1] - a[1];
  d[2] = b[2] - a[2];
  return normalize3D(d);
}

// Trigonometry that answers the same bits on every platform, unlike the C runtime's: use
// these, never sin, cos or acos. Each answer is within 1 ulp of the true value.
// moduleSin and moduleCos take any finite x and answer NaN for infinity and NaN;
// moduleSin(-x) == -moduleSin(x) and moduleCos(-x) == moduleCos(x) exactly, moduleSin keeps
// the sign of a zero, moduleCos(0) == 1.
// moduleAcos answers in [0, pi] for x in [-1, 1] and NaN outside or for NaN; acos(1) is 0,
// acos(0) and acos(-1) are pi/2 and pi rounded to double.
double moduleSin(double x);
double moduleCos(double x);
double moduleAcos(double x);
