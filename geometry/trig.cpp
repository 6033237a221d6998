// Sine, cosine and arc cosine computed by the module itself, to the same bits on every platform.
//
// The C runtimes of the three platforms differ in the last bits of sin, cos and acos (and a
// compiler may turn a sin and cos pair into one x87 instruction), so the module carries its
// own. Every answer is within 1 ulp of the true value; sine is exactly odd, cosine exactly
// even. Sine and cosine accept any finite argument: up to 2^19 * pi/2 (about 823550) the
// argument is reduced with pi/2 split in three parts, beyond that with the bits of 2/pi.
// Infinity and NaN answer NaN. Only +, -, *, /, sqrt, comparisons and integer work on the
// bits are used, each formula in the order written, so no math library and no fused
// multiply-add can change a result. Like the rest of the module this assumes the default
// floating-point environment: round to nearest, denormals kept.
#include "geometry.h"
#include "runtime/crt.h"

// What comes from where: the polynomial and rational coefficients below (kS*, kC*, kPS*,
// kQS*), the split constants of pi/2 and the table of the bits of 2/pi, and the steps of the
// argument reduction (pi/2 in three parts, the bits of 2/pi for large arguments) are taken
// from fdlibm (Sun Microsystems, 1993), which is not in the public domain; its notice asks
// to be kept with them:
//
//   Copyright (C) 1993 by Sun Microsystems, Inc. All rights reserved.
//   Developed at SunPro, a Sun Microsystems, Inc. business.
//   Permission to use, copy, modify, and distribute this software is freely granted,
//   provided that this notice is preserved.
//
// The code around them (the evaluation order, the reduction's structure in this file, the
// identity acos(x) = 2 asin(sqrt((1 - x) / 2)) for |x| >= 0.5) is written for this module.

// Sine polynomial: sin(x) = x + S1 x^3 + ... + S6 x^13 on [-pi/4, pi/4].
static const double kS1 = -0x1.5555555555549p-3;
static const double kS2 = 0x1.111111110f8a6p-7;
static const double kS3 = -0x1.a01a019c161d5p-13;
static const double kS4 = 0x1.71de357b1fe7dp-19;
static const double kS5 = -0x1.ae5e68a2b9cebp-26;
static const double kS6 = 0x1.5d93a5acfd57cp-33;

// Cosine polynomial: cos(x) = 1 - x^2/2 + C1 x^4 + ... + C6 x^14 on [-pi/4, pi/4].
static const double kC1 = 0x1.555555555554cp-5;
static const double kC2 = -0x1.6c16c16c15177p-10;
static const double kC3 = 0x1.a01a019cb1590p-16;
static const double kC4 = -0x1.27e4f809c52adp-22;
static const double kC5 = 0x1.1ee9ebdb4b1c4p-29;
static const double kC6 = -0x1.8fae9be8838d4p-37;

// asin(x) = x + x^3 P(x^2) / Q(x^2) on [0, 0.5].
static const double kPS0 = 0x1.5555555555555p-3;
static const double kPS1 = -0x1.4d61203eb6f7dp-2;
static const double kPS2 = 0x1.9c1550e884455p-3;
static const double kPS3 = -0x1.48228b5688f3bp-5;
static const double kPS4 = 0x1.9efe07501b288p-11;
static const double kPS5 = 0x1.23de10dfdf709p-15;
static const double kQS1 = -0x1.33a271c8a2d4bp+1;
static const double kQS2 = 0x1.02ae59c598ac8p+1;
static const double kQS3 = -0x1.6066c1b8d0159p-1;
static const double kQS4 = 0x1.3b8c5b12e9282p-4;

// pi/2 = kPio2Hi + kPio2Lo to 107 bits; pi is 2 kPio2Hi exactly.
static const double kPio2Hi = 0x1.921fb54442d18p+0;
static const double kPio2Lo = 0x1.1a62633145c07p-54;
static const double kPi = 0x1.921fb54442d18p+1;
static const double kPio4 = 0x1.921fb54442d18p-1;
static const double kInvPio2 = 0x1.45f306dc9c883p-1;

// pi/2 in three parts of 33 bits (kPio2_1 + kPio2_2 + kPio2_3), each with the rest of pi/2
// after it (kPio2_1t = pi/2 - kPio2_1, ...). With a quadrant count below 2^20 every product
// fn * kPio2_k is exact, which is what bounds the three-part reduction.
static const double kPio2_1 = 0x1.921fb544p+0;
static const double kPio2_1t = 0x1.0b4611a626331p-34;
static const double kPio2_2 = 0x1.0b4611a6p-34;
static const double kPio2_2t = 0x1.3198a2e037073p-69;
static const double kPio2_3 = 0x1.3198a2ep-69;
static const double kPio2_3t = 0x1.b839a252049c1p-104;
static const double kThreePartLimit = 0x1.921fbp+19;

// Below these magnitudes sin x rounds to x and cos x to 1.
static const double kSinIsArgument = 0x1p-27;
static const double kAcosIsHalfPi = 0x1p-57;

// Veltkamp's splitter 2^27 + 1: cuts a double into two halves whose products are exact.
static const double kSplitter = 134217729.0;

// 2/pi = sum of kTwoOverPi[i] * 2^(-32 (i + 1)). Computed with exact integer arithmetic
// (pi from Machin's formula, hundreds of guard bits); 37 words reach the largest double.
static const uint32_t kTwoOverPi[] = {
    0xA2F9836E, 0x4E441529, 0xFC2757D1, 0xF534DDC0, 0xDB629599, 0x3C439041, 0xFE5163AB, 0xDEBBC561,
    0xB7246E3A, 0x424DD2E0, 0x06492EEA, 0x09D1921C, 0xFE1DEB1C, 0xB129A73E, 0xE88235F5, 0x2EBB4484,
    0xE99C7026, 0xB45F7E41, 0x3991D639, 0x835339F4, 0x9C845F8B, 0xBDF9283B, 0x1FF897FF, 0xDE05980F,
    0xEF2F118B, 0x5A0A6D1F, 0x6D367ECF, 0x27CB09B7, 0x4F463F66, 0x9E5FEA2D, 0x7527BAC7, 0xEBE5F17B,
    0x3D0739F7, 0x8A5292EA, 0x6BFB5FB1, 0x1F8D5D08, 0x56033046,
};
// Words of 2/pi multiplied with the argument: 224 bits leave more than 130 correct bits
// after the point, enough for the closest any double comes to a multiple of pi/2.
enum { kProductWords = 7 };

static uint64_t bitsOf(double x) {
  uint64_t bits;
  memcpy(&bits, &x, sizeof bits);
  return bits;
}

static double doubleOf(uint64_t bits) {
  double x;
  memcpy(&x, &bits, sizeof x);
  return x;
}

static int biasedExponentOf(double x) {
  return (int)((bitsOf(x) >> 52) & 0x7ff);
}

static double quietNaN(void) {
  return doubleOf(0x7ff8000000000000ull);
}

// 2^-k for 0 <= k <= 1022.
static double negativePowerOfTwo(int k) {
  return doubleOf((uint64_t)(1023 - k) << 52);
}

// t = quadrant * pi/2 + head + tail for pi/4 < t < kThreePartLimit; answers the quadrant.
// Each further part of pi/2 is taken only when the previous ones cancel most of t.
static int reduceByThreeParts(double t, double *head, double *tail) {
  int quadrant = (int)(t * kInvPio2 + 0.5);
  double fn = (double)quadrant;
  double r = t - fn * kPio2_1;
  double w = fn * kPio2_1t;
  double y = r - w;
  int exponent = biasedExponentOf(t);
  if (exponent - biasedExponentOf(y) > 16) {
    double u = r;
    w = fn * kPio2_2;
    r = u - w;
    w = fn * kPio2_2t - ((u - r) - w);
    y = r - w;
    if (exponent - biasedExponentOf(y) > 49) {
      u = r;
      w = fn * kPio2_3;
      r = u - w;
      w = fn * kPio2_3t - ((u - r) - w);
      y = r - w;
    }
  }
  *head = y;
  *tail = (r - y) - w;
  return quadrant;
}

// Bits pos .. pos + 63 of the little-endian number words[wordCount]; bits outside read 0.
static uint64_t readBits(const uint32_t *words, int wordCount, int pos) {
  uint64_t out = 0;
  for (int k = 63; k >= 0; --k) {
    int bit = pos + k;
    out <<= 1;
    if (bit >= 0 && bit < 32 * wordCount) out |= (words[bit >> 5] >> (bit & 31)) & 1u;
  }
  return out;
}

// product[kProductWords + 2] = mantissa * the words of 2/pi from first on, little-endian.
static void multiplyByTwoOverPi(uint64_t mantissa, int first, uint32_t *product) {
  uint32_t parts[2] = {(uint32_t)mantissa, (uint32_t)(mantissa >> 32)};
  for (int k = 0; k < kProductWords + 2; ++k) product[k] = 0;
  for (int j = 0; j < 2; ++j) {
    uint64_t carry = 0;
    for (int k = 0; k < kProductWords; ++k) {
      uint64_t word = kTwoOverPi[first + kProductWords - 1 - k];
      uint64_t sum = word * parts[j] + product[k + j] + carry;
      product[k + j] = (uint32_t)sum;
      carry = sum >> 32;
    }
    product[kProductWords + j] = (uint32_t)carry;
  }
}

// Exact product a * b = *high + *low (Dekker), valid while nothing overflows.
static void multiplyExactly(double a, double b, double *high, double *low) {
  double c = kSplitter * a;
  double aHigh = c - (c - a);
  double aLow = a - aHigh;
  c = kSplitter * b;
  double bHigh = c - (c - b);
  double bLow = b - bHigh;
  *high = a * b;
  *low = ((aHigh * bHigh - *high) + aHigh * bLow + aLow * bHigh) + aLow * bLow;
}

// Same contract as reduceByThreeParts for any finite t >= kThreePartLimit. The fraction of
// t * 2/pi is read from an integer product; a fraction above one half is measured down
// from the next quadrant instead, so the remainder stays within pi/4.
static int reduceByBitsOfTwoOverPi(double t, double *head, double *tail) {
  uint64_t bits = bitsOf(t);
  int exponent = (int)(bits >> 52) - 1075;  // t = mantissa * 2^exponent
  uint64_t mantissa = (bits & 0xfffffffffffffull) | (1ull << 52);
  // Earlier words of 2/pi only add multiples of 4 quadrants.
  int first = exponent >= 2 ? (exponent - 2) / 32 : 0;
  uint32_t product[kProductWords + 2];
  multiplyByTwoOverPi(mantissa, first, product);
  int point = 32 * (first + kProductWords) - exponent;  // fraction bits of the product
  const int wordCount = kProductWords + 2;

  uint64_t top = readBits(product, wordCount, point - 62);
  int quadrant = (int)(top >> 62);
  unsigned negative = (unsigned)(top >> 61) & 1u;
  quadrant = (quadrant + (int)negative) & 3;
  // Skip the leading bits that carry no value (zeros, or ones when measured downwards);
  // the ones' complement then stands for 1 - fraction to far below the last bit used.
  // No double comes within 2^-62 of a multiple of pi/2; the cap only keeps reads in range.
  int lead = 0;
  while (lead < 120 && readBits(product, wordCount, point - 1 - lead) % 2 == negative) ++lead;
  uint64_t high = readBits(product, wordCount, point - lead - 64);
  uint64_t low = readBits(product, wordCount, point - lead - 128);
  if (negative) {
    high = ~high;
    low = ~low;
  }
  // 106 bits of the fraction as two doubles that do not overlap, both exact.
  double upper = (double)(int64_t)(high >> 11) * negativePowerOfTwo(53);
  double lower = (double)(int64_t)(((high & 0x7ff) << 42) | (low >> 22)) * negativePowerOfTwo(106);
  double sum = upper + lower;
  double sumTail = lower - (sum - upper);
  double scale = negativePowerOfTwo(lead);
  sum = sum * scale;
  sumTail = sumTail * scale;

  // Times pi/2 in double-double arithmetic.
  double p, pTail;
  multiplyExactly(sum, kPio2Hi, &p, &pTail);
  pTail = pTail + (sum * kPio2Lo + sumTail * kPio2Hi);
  double y = p + pTail;
  double yTail = pTail - (y - p);
  *head = negative ? -y : y;
  *tail = negative ? -yTail : yTail;
  return quadrant;
}

// x = quadrant * pi/2 + head + tail, |head| <= pi/4 (roughly), for finite |x| > pi/4.
// Works on |x| and flips the result, which keeps sine odd and cosine even to the bit.
static int reduceAngle(double x, double *head, double *tail) {
  double t = x < 0.0 ? -x : x;
  int quadrant = t < kThreePartLimit ? reduceByThreeParts(t, head, tail)
                                     : reduceByBitsOfTwoOverPi(t, head, tail);
  if (x < 0.0) {
    *head = -*head;
    *tail = -*tail;
    quadrant = -quadrant;
  }
  return quadrant & 3;
}

// sin(x + tail) for |x| <= pi/4, |tail| below half an ulp of x.
static double sinKernel(double x, double tail) {
  double z = x * x;
  double w = z * z;
  double r = kS2 + z * (kS3 + z * kS4) + z * w * (kS5 + z * kS6);
  double v = z * x;
  if (tail == 0.0) return x + v * (kS1 + z * r);
  return x - ((z * (0.5 * tail - v * r) - tail) - v * kS1);
}

// cos(x + tail) for |x| <= pi/4. 1 - x^2/2 is summed with its rounding error carried along,
// which is what keeps the result within 1 ulp where x^2/2 approaches 0.3.
static double cosKernel(double x, double tail) {
  double z = x * x;
  double w = z * z;
  double r = z * (kC1 + z * (kC2 + z * kC3)) + w * w * (kC4 + z * (kC5 + z * kC6));
  double hz = 0.5 * z;
  double one = 1.0 - hz;
  return one + (((1.0 - one) - hz) + (z * r - x * tail));
}

// (asin(s) - s) / s for z = s^2 in [0, 0.25].
static double asinRatio(double z) {
  double p = z * (kPS0 + z * (kPS1 + z * (kPS2 + z * (kPS3 + z * (kPS4 + z * kPS5)))));
  double q = 1.0 + z * (kQS1 + z * (kQS2 + z * (kQS3 + z * kQS4)));
  return p / q;
}

double moduleSin(double x) {
  double t = x < 0.0 ? -x : x;
  // Also answers zeros with their sign and denormals unchanged.
  if (t < kSinIsArgument) return x;
  if (t <= kPio4) return sinKernel(x, 0.0);
  if (biasedExponentOf(x) == 0x7ff) return quietNaN();
  double head, tail;
  switch (reduceAngle(x, &head, &tail)) {
    case 0: return sinKernel(head, tail);
    case 1: return cosKernel(head, tail);
    case 2: return -sinKernel(head, tail);
    default: return -cosKernel(head, tail);
  }
}

double moduleCos(double x) {
  double t = x < 0.0 ? -x : x;
  if (t < kSinIsArgument) return 1.0;
  if (t <= kPio4) return cosKernel(x, 0.0);
  if (biasedExponentOf(x) == 0x7ff) return quietNaN();
  double head, tail;
  switch (reduceAngle(x, &head, &tail)) {
    case 0: return cosKernel(head, tail);
    case 1: return -sinKernel(head, tail);
    case 2: return -cosKernel(head, tail);
    default: return sinKernel(head, tail);
  }
}

double moduleAcos(double x) {
  if (x != x) return x;
  if (x == 1.0) return 0.0;
  if (x == -1.0) return kPi + 2.0 * kPio2Lo;  // rounds to kPi
  if (x > 1.0 || x < -1.0) return quietNaN();
  double t = x < 0.0 ? -x : x;
  if (t < kAcosIsHalfPi) return kPio2Hi + kPio2Lo;
  if (t < 0.5) return kPio2Hi - (x - (kPio2Lo - x * asinRatio(x * x)));
  if (x < 0.0) {
    // pi - 2 asin(s) with s = sqrt((1 + x) / 2); pi's low part goes in with the small terms.
    double z = (1.0 + x) * 0.5;
    double s = sqrt(z);
    double w = asinRatio(z) * s - kPio2Lo;
    return kPi - 2.0 * (s + w);
  }
  // 2 asin(s) with s = sqrt((1 - x) / 2): s is split into a 21-bit head, exact when squared,
  // and a correction c, so the leading term carries no rounding of the square root.
  double z = (1.0 - x) * 0.5;
  double s = sqrt(z);
  double sHead = doubleOf(bitsOf(s) & 0xffffffff00000000ull);
  double c = (z - sHead * sHead) / (s + sHead);
  double w = asinRatio(z) * s + c;
  return 2.0 * (sHead + w);
}
