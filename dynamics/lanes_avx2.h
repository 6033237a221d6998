// Lane operations of the AVX2 kernels: four lanes in one 256-bit register. Every function
// carries the avx2 target, so that the code the baseline runs never holds an AVX
// instruction; only a caller that has checked the processor (kernel_dispatch.cpp) enters it.
// AVX2 alone: fused multiply-add is a separate target and stays off. Included by the file
// that instantiates the lane code for AVX2, before the lane code.
#pragma once

#if defined(TAUTSKIN_NO_LIBC_HEADERS)
#define __MM_MALLOC_H  // the aligned allocation header (unused) would need stdlib.h
#endif
#include <immintrin.h>
#include <stdint.h>

#define LANES_TARGET __attribute__((target("avx2")))
#define LANES_NAME(name) name##Avx2

enum { kLaneCount = 4 };

typedef __m256d Lanes;

static inline LANES_TARGET Lanes lanesLoad(const double *p) {
  return _mm256_loadu_pd(p);
}
static inline LANES_TARGET Lanes lanesLoadMask(const uint64_t *p) {
  return _mm256_castsi256_pd(_mm256_loadu_si256((const __m256i *)p));
}
static inline LANES_TARGET void lanesStore(double *p, Lanes a) {
  _mm256_storeu_pd(p, a);
}
static inline LANES_TARGET void lanesStoreMask(uint64_t *p, Lanes mask) {
  _mm256_storeu_si256((__m256i *)p, _mm256_castpd_si256(mask));
}
static inline LANES_TARGET Lanes lanesSet(double x) {
  return _mm256_set1_pd(x);
}
// One AVX operation, or one comparison (ordered and quiet: false when a lane holds NaN, as
// in C), as a lane operation.
#define LANES_OP(name, op)                                  \
  static inline LANES_TARGET Lanes name(Lanes a, Lanes b) { \
    return op(a, b);                                        \
  }
#define LANES_COMPARISON(name, predicate)                   \
  static inline LANES_TARGET Lanes name(Lanes a, Lanes b) { \
    return _mm256_cmp_pd(a, b, predicate);                  \
  }
LANES_OP(lanesAdd, _mm256_add_pd)
LANES_OP(lanesSub, _mm256_sub_pd)
LANES_OP(lanesMul, _mm256_mul_pd)
LANES_OP(lanesDiv, _mm256_div_pd)
LANES_COMPARISON(lanesLess, _CMP_LT_OQ)
LANES_COMPARISON(lanesGreater, _CMP_GT_OQ)
LANES_COMPARISON(lanesEqual, _CMP_EQ_OQ)
LANES_OP(lanesAnd, _mm256_and_pd)
// The bits of a that are set in bits flipped (with -0.0: a negated, as C's unary minus).
LANES_OP(lanesFlip, _mm256_xor_pd)
// lanesClear(mask, a): a with the lanes of mask cleared.
LANES_OP(lanesClear, _mm256_andnot_pd)
#undef LANES_OP
#undef LANES_COMPARISON
static inline LANES_TARGET Lanes lanesSqrt(Lanes a) {
  return _mm256_sqrt_pd(a);
}
// b in the lanes of mask, a elsewhere.
static inline LANES_TARGET Lanes lanesSelect(Lanes mask, Lanes a, Lanes b) {
  return _mm256_blendv_pd(a, b, mask);
}
