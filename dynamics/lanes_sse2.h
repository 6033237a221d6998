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
static inline Lanes lanesAdd(Lanes a, Lanes b) {
  return lanesPair(_mm_add_pd(a.low, b.low), _mm_add_pd(a.high, b.high));
}
static inline Lanes lanesSub(Lanes a, Lanes b) {
  return lanesPair(_mm_sub_pd(a.low, b.low), _mm_sub_pd(a.high, b.high));
}
static inline Lanes lanesMul(Lanes a, Lanes b) {
  return lanesPair(_mm_mul_pd(a.low, b.low), _mm_mul_pd(a.high, b.high));
}
static inline Lanes lanesDiv(Lanes a, Lanes b) {
  return lanesPair(_mm_div_pd(a.low, b.low), _mm_div_pd(a.high, b.high));
}
static inline Lanes lanesSqrt(Lanes a) {
  return lanesPair(_mm_sqrt_pd(a.low), _mm_sqrt_pd(a.high));
}
// Comparisons answer masks; all are ordered (false when a lane holds NaN), as in C.
static inline Lanes lanesLess(Lanes a, Lanes b) {
  return lanesPair(_mm_cmplt_pd(a.low, b.low), _mm_cmplt_pd(a.high, b.high));
}
static inline Lanes lanesGreater(Lanes a, Lanes b) {
  return lanesPair(_mm_cmpgt_pd(a.low, b.low), _mm_cmpgt_pd(a.high, b.high));
}
static inline Lanes lanesEqual(Lanes a, Lanes b) {
  return lanesPair(_mm_cmpeq_pd(a.low, b.low), _mm_cmpeq_pd(a.high, b.high));
}
static inline Lanes lanesAnd(Lanes a, Lanes b) {
  return lanesPair(_mm_and_pd(a.low, b.low), _mm_and_pd(a.high, b.high));
}
// The bits of a that are set in bits flipped (with -0.0: a negated, as C's unary minus).
static inline Lanes lanesFlip(Lanes bits, Lanes a) {
  return lanesPair(_mm_xor_pd(bits.low, a.low), _mm_xor_pd(bits.high, a.high));
}
// a with the lanes of mask cleared.
static inline Lanes lanesClear(Lanes mask, Lanes a) {
  return lanesPair(_mm_andnot_pd(mask.low, a.low), _mm_andnot_pd(mask.high, a.high));
}
// b in the lanes of mask, a elsewhere.
static inline Lanes lanesSelect(Lanes mask, Lanes a, Lanes b) {
  return lanesPair(_mm_or_pd(_mm_andnot_pd(mask.low, a.low), _mm_and_pd(mask.low, b.low)),
                   _mm_or_pd(_mm_andnot_pd(mask.high, a.high), _mm_and_pd(mask.high, b.high)));
}
