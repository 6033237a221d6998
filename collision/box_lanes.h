// The float test of four boxes against a cast's line, which the compact tree's walk and the
// cast index's walk both take: a box is kept when the line comes within a reach of it along
// each of the three axes across the line (the cross products of the line with the box's
// axes separate a line from a box) and when its range along the ray lies within the limits
// of the best hits. The margins that make "kept" hold every box a polygon test could need
// are the casts' (collision.h, "The fast walk's rounding").
#pragma once

// The macOS module is built without the C library's headers; the aligned allocation header
// that the intrinsics headers pull in (unused here) would need stdlib.h.
#if defined(TAUTSKIN_NO_LIBC_HEADERS)
#define __MM_MALLOC_H
#endif
#include <emmintrin.h>

// A cast's origin, direction and its components' sizes rounded to float, each in every lane,
// and how far off the line a box may lie and still be kept.
struct BoxLanes {
  __m128 origin[3];
  __m128 dir[3];
  __m128 absDir[3];
  __m128 besideReach;
};

static inline void makeBoxLanes(const float originF[3], const float dirF[3],
                                const float absDirF[3], float besideReachF, BoxLanes *lanes) {
  for (int k = 0; k < 3; k++) {
    lanes->origin[k] = _mm_set1_ps(originF[k]);
    lanes->dir[k] = _mm_set1_ps(dirF[k]);
    lanes->absDir[k] = _mm_set1_ps(absDirF[k]);
  }
  lanes->besideReach = _mm_set1_ps(besideReachF);
}

// Bit i set for box i of four (rows: centre x, y, z, then half x, y, z, four floats each) that
// the line comes near and whose range along the ray lies within the limits; the ranges go to
// wMin and wMax.
static inline unsigned judgeFourBoxes(const BoxLanes *in, const float *const rows[6],
                                      __m128 frontLimit, __m128 backLimit, float wMin[4],
                                      float wMax[4]) {
  const __m128 dx = in->dir[0], dy = in->dir[1], dz = in->dir[2];
  const __m128 ax = in->absDir[0], ay = in->absDir[1], az = in->absDir[2];
  const __m128 reach = in->besideReach;
  const __m128 signBit = _mm_set1_ps(-0.0f);
  __m128 cx = _mm_sub_ps(_mm_loadu_ps(rows[0]), in->origin[0]);
  __m128 cy = _mm_sub_ps(_mm_loadu_ps(rows[1]), in->origin[1]);
  __m128 cz = _mm_sub_ps(_mm_loadu_ps(rows[2]), in->origin[2]);
  __m128 hx = _mm_loadu_ps(rows[3]);
  __m128 hy = _mm_loadu_ps(rows[4]);
  __m128 hz = _mm_loadu_ps(rows[5]);
  __m128 off0 = _mm_andnot_ps(signBit, _mm_sub_ps(_mm_mul_ps(dy, cz), _mm_mul_ps(dz, cy)));
  __m128 off1 = _mm_andnot_ps(signBit, _mm_sub_ps(_mm_mul_ps(dz, cx), _mm_mul_ps(dx, cz)));
  __m128 off2 = _mm_andnot_ps(signBit, _mm_sub_ps(_mm_mul_ps(dx, cy), _mm_mul_ps(dy, cx)));
  __m128 size0 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(ay, hz), _mm_mul_ps(az, hy)), reach);
  __m128 size1 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(az, hx), _mm_mul_ps(ax, hz)), reach);
  __m128 size2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(ax, hy), _mm_mul_ps(ay, hx)), reach);
  __m128 beside = _mm_or_ps(_mm_or_ps(_mm_cmpgt_ps(off0, size0), _mm_cmpgt_ps(off1, size1)),
                            _mm_cmpgt_ps(off2, size2));
  __m128 centre =
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, cx), _mm_mul_ps(dy, cy)), _mm_mul_ps(dz, cz));
  __m128 spread =
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(ax, hx), _mm_mul_ps(ay, hy)), _mm_mul_ps(az, hz));
  __m128 nearEnd = _mm_sub_ps(centre, spread), farEnd = _mm_add_ps(centre, spread);
  _mm_storeu_ps(wMin, nearEnd);
  _mm_storeu_ps(wMax, farEnd);
  __m128 beyond = _mm_or_ps(_mm_cmpgt_ps(nearEnd, frontLimit), _mm_cmplt_ps(farEnd, backLimit));
  return (unsigned)(~_mm_movemask_ps(_mm_or_ps(beside, beyond)) & 15);
}
