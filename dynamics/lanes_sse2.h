// Lane operations of the SSE2 kernels: four lanes as two SSE2 registers, so that two
// independent chains of divisions and square roots are in flight at once. Included by the
// file that instantiates the lane code for SSE2, before the lane code.
#pragma once

#if defined(TAUTSKIN_NO_LIBC_HEADERS)
#define __MM_MALLOC_H  // the aligned allocation header (unused) would need stdlib.h
#endif
#include <emmintrin.h>
#include <stdint.h>

#define LANES_TARGET
#define LANES_NAME(name) name##Sse2

enum { kLaneCount = 4 };

struct Lanes {
  __m128d low, high;  // lanes 0-1 and 2-3
};

static inline Lanes lanesPair(__m128d low, __m128d high) {
  Lanes out = {low, high};
  return out;
}
static inline Lanes lanesLoad(const double *p) {
  return lanesPair(_mm_loadu_pd(p), _mm_loadu_pd(p + 2));
}
static inline Lanes lanesLoadMask(const uint64_t *p) {
  return lanesPair(_mm_castsi128_pd(_mm_loadu_si128((const __m128i *)p)),
                   _mm_castsi128_pd(_mm_loadu_si128((const __m128i *)(p + 2))));
}
static inline void lanesStore(double *p, Lanes a) {
  _mm_storeu_pd(p, a.low);
  _mm_storeu_pd(p + 2, a.high);
}
static inline void lanesStoreMask(uint64_t *p, Lanes mask) {
  _mm_storeu_si128((__m128i *)p, _mm_castpd_si128(mask.low));
  _mm_storeu_si128((__m128i *)(p + 2), _mm_castpd_si128(mask.high));
}
static inline Lanes lanesSet(double x) {
  return lanesPair(_mm_set1_pd(x), _mm_set1_pd(x));
}
// One SSE2 operation on both registers.
#define LANES_PAIRWISE(name, op)                            \
  static inline Lanes name(Lanes a, Lanes b) {              \
    return lanesPair(op(a.low, b.low), op(a.high, b.high)); \
  }
LANES_PAIRWISE(lanesAdd, _mm_add_pd)
LANES_PAIRWISE(lanesSub, _mm_sub_pd)
LANES_PAIRWISE(lanesMul, _mm_mul_pd)
LANES_PAIRWISE(lanesDiv, _mm_div_pd)
// Comparisons answer masks; all are ordered (false when a lane holds NaN), as in C.
LANES_PAIRWISE(lanesLess, _mm_cmplt_pd)
LANES_PAIRWISE(lanesGreater, _mm_cmpgt_pd)
LANES_PAIRWISE(lanesEqual, _mm_cmpeq_pd)
LANES_PAIRWISE(lanesAnd, _mm_and_pd)
// The bits of a that are set in bits flipped (with -0.0: a negated, as C's unary minus).
LANES_PAIRWISE(lanesFlip, _mm_xor_pd)
// lanesClear(mask, a): a with the lanes of mask cleared.
LANES_PAIRWISE(lanesClear, _mm_andnot_pd)
#undef LANES_PAIRWISE
static inline Lanes lanesSqrt(Lanes a) {
  return lanesPair(_mm_sqrt_pd(a.low), _mm_sqrt_pd(a.high));
}
// b in the lanes of mask, a elsewhere.
static inline Lanes lanesSelect(Lanes mask, Lanes a, Lanes b) {
  return lanesPair(_mm_or_pd(_mm_andnot_pd(mask.low, a.low), _mm_and_pd(mask.low, b.low)),
                   _mm_or_pd(_mm_andnot_pd(mask.high, a.high), _mm_and_pd(mask.high, b.high)));
}
