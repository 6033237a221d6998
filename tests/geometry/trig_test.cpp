// The module's own sine, cosine and arc cosine: within 1 ulp of the C library on dense sweeps
// (and below 1 ulp of the long double result), exact special values, exact symmetry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "geometry/geometry.h"

namespace {

// Runs moduleSin, moduleCos and moduleAcos over generated arguments and a table of special ones.
// The generators fill vectors of doubles, a Sweep gives such a vector a name, and
// expectCloseToLibrary puts each argument through our function, the C library's double version and
// its long double version. It measures the first gap by counting bit patterns and the second as a
// fraction of an ulp. That count takes -0 for +0, so the last two tests compare raw bits instead.
// Every generator seeds its own engine, so the sweeps do not depend on the order they are built
// in.
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kMinDenormal = std::numeric_limits<double>::denorm_min();
// The L suffix matters: without it the literal would be rounded to double before
// nearMultiplesOfHalfPi multiplies it by k.
const long double kHalfPiLong = 1.570796326794896619231321691639751442L;

uint64_t bitsOf(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

// Position of x on a line where neighbouring doubles are neighbouring integers.
int64_t orderedPosition(double x) {
  int64_t bits = (int64_t)bitsOf(x);
  // Negative doubles have bit patterns that grow with magnitude, so they are mirrored below zero:
  // -0 is INT64_MIN and maps to 0, the smallest negative denormal is INT64_MIN + 1 and maps to -1.
  return bits < 0 ? INT64_MIN - bits : bits;
}

// Doubles between a and b, counted via their bit patterns; -0 and +0 are 0 apart.
uint64_t ulpDistance(double a, double b) {
  // A NaN on one side only gives the largest distance, so it cannot pass any limit.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : UINT64_MAX;
  int64_t pa = orderedPosition(a), pb = orderedPosition(b);
  // The subtraction is unsigned because two far ends, such as -inf and +inf, lie further apart
  // than an int64_t can hold.
  return pa > pb ? (uint64_t)pa - (uint64_t)pb : (uint64_t)pb - (uint64_t)pa;
}

// |ours - reference| in units of the last place of a double at the reference value.
double errorInUlps(double ours, long double reference) {
  int exponent = 0;
  std::frexp((double)reference, &exponent);
  // frexp returns a fraction in [0.5, 1), so a reference of 1.0 has exponent 1 and an ulp of
  // 2^(1-53) = 2^-52. The floor of -1074 is the fixed spacing of the denormals, which shrinks no
  // further.
  long double ulp = std::ldexp(1.0L, std::max(exponent - 53, -1074));
  return (double)(std::fabs((long double)ours - reference) / ulp);
}

std::vector<double> uniform(double lo, double hi, int count, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> pick(lo, hi);
  std::vector<double> xs;
  for (int i = 0; i < count; ++i) xs.push_back(pick(random));
  return xs;
}

// Magnitudes spread evenly over the binary exponents [minExponent, maxExponent), both signs.
std::vector<double> logUniform(int minExponent, int maxExponent, int count, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> pick(minExponent, maxExponent);
  std::vector<double> xs;
  for (int i = 0; i < count; ++i) {
    double x = std::exp2(pick(random));
    // The sign comes from a second draw, so it does not depend on the magnitude.
    xs.push_back(random() & 1 ? -x : x);
  }
  return xs;
}

// The doubles nearest k pi/2 and two neighbours each side: the arguments whose reduction
// cancels the most bits. Small k one by one, larger k at random up to maxK.
std::vector<double> nearMultiplesOfHalfPi(int smallCount, int randomCount, double maxK,
                                          uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> pickK(1.0, maxK);
  std::vector<double> xs;
  for (int i = 1; i <= smallCount + randomCount; ++i) {
    // The first smallCount values of i serve as k themselves; after that k is a random whole
    // number from 1 up to maxK.
    double k = i <= smallCount ? i : std::floor(pickK(random));
    double x = (double)(k * kHalfPiLong);
    // x is positive here, so stepping toward 0 and toward infinity gives the neighbours below and
    // above. Odd i keeps the sign and even i flips it; each i adds five arguments, so counts of
    // 20000 and 20000 make 200000.
    for (double y : {std::nextafter(std::nextafter(x, 0.0), 0.0), std::nextafter(x, 0.0), x,
                     std::nextafter(x, kInf), std::nextafter(std::nextafter(x, kInf), kInf)})
      xs.push_back(i % 2 ? y : -y);
  }
  return xs;
}

// Random mantissas with exponents 20 .. 1023, past the range of the three-part reduction.
std::vector<double> hugeArguments(int count, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<double> xs;
  for (int i = 0; i < count; ++i) {
    // The biased exponent runs from 1043 to 2046, which is 2^20 to 2^1023. 2047 must stay out of
    // reach, since it encodes infinity and NaN.
    uint64_t exponent = 1023 + 20 + random() % (1024 - 20);
    uint64_t bits = (random() & 0xfffffffffffffull) | (exponent << 52) | (random() & 1) << 63;
    double x;
    std::memcpy(&x, &bits, sizeof x);
    xs.push_back(x);
  }
  xs.push_back(std::numeric_limits<double>::max());
  return xs;
}

// An empty xs would pass unnoticed, because both maxima would stay at zero.
struct Sweep {
  const char *name;
  std::vector<double> xs;
};

// Checks one function against the C library (at most 1 ulp apart) and against long double
// (below 1 ulp), and prints the largest distance and the share of identical answers.
void expectCloseToLibrary(const char *function, double (*ours)(double), double (*library)(double),
                          long double (*precise)(long double), const Sweep &sweep) {
  uint64_t maxUlps = 0;
  double maxError = 0.0, worstUlpsAt = 0.0, worstErrorAt = 0.0;
  size_t exact = 0;
  for (double x : sweep.xs) {
    double got = ours(x);
    uint64_t ulps = ulpDistance(got, library(x));
    if (ulps == 0) ++exact;
    // A NaN from our function is caught here, through the huge distance; the error below would
    // then be NaN, and its comparison is false.
    if (ulps > maxUlps) maxUlps = ulps, worstUlpsAt = x;
    double error = errorInUlps(got, precise(x));
    if (error > maxError) maxError = error, worstErrorAt = x;
  }
  std::printf("[   trig   ] %-5s %-34s %7zu points: max %" PRIu64
              " ulp from libm, %6.3f%% identical, max error %.3f ulp\n",
              function, sweep.name, sweep.xs.size(), maxUlps, 100.0 * exact / sweep.xs.size(),
              maxError);
  // One check on the worst argument replaces a failure per point, and hexfloat prints that
  // argument exactly so it can be replayed.
  EXPECT_LE(maxUlps, 1u) << function << " " << sweep.name << ": worst at x = " << std::hexfloat
                         << worstUlpsAt;
  EXPECT_LT(maxError, 1.0) << function << " " << sweep.name << ": worst at x = " << std::hexfloat
                           << worstErrorAt;
}

double librarySin(double x) {
  return std::sin(x);
}
double libraryCos(double x) {
  return std::cos(x);
}
double libraryAcos(double x) {
  return std::acos(x);
}
long double preciseSin(long double x) {
  return sinl(x);
}
long double preciseCos(long double x) {
  return cosl(x);
}
long double preciseAcos(long double x) {
  return acosl(x);
}

TEST(Trig, SinAndCosAgreeWithTheLibraryOnSweeps) {
  const Sweep sweeps[] = {
      {"module range [-4, 4]", uniform(-4.0, 4.0, 200000, 1)},
      {"[-1e5, 1e5]", uniform(-1e5, 1e5, 100000, 2)},
      {"magnitudes 2^-30 .. 2^20", logUniform(-30, 20, 100000, 3)},
      {"near multiples of pi/2", nearMultiplesOfHalfPi(20000, 20000, 1e9, 4)},
      {"either side of the three-part limit", uniform(8.1e5, 8.4e5, 20000, 5)},
      {"huge", hugeArguments(50000, 6)},
  };
  for (const Sweep &sweep : sweeps) {
    expectCloseToLibrary("sin", moduleSin, librarySin, preciseSin, sweep);
    expectCloseToLibrary("cos", moduleCos, libraryCos, preciseCos, sweep);
  }
}

TEST(Trig, AcosAgreesWithTheLibraryOnSweeps) {
  std::vector<double> nearOne = logUniform(-53, -1, 50000, 12);
  // Folds the magnitudes inward from the ends of the domain: 0.25 becomes 0.75 and -0.25 becomes
  // -0.75. The smallest, 2^-53, gives the largest double below 1.
  for (double &x : nearOne) x = x < 0 ? -1.0 - x : 1.0 - x;
  std::vector<double> nearHalf = uniform(-1e-6, 1e-6, 20000, 13);
  // Odd entries move next to 0.5 and even ones next to -0.5, so both signs of the switch are
  // covered.
  for (size_t i = 0; i < nearHalf.size(); ++i) nearHalf[i] += i % 2 ? 0.5 : -0.5;
  const Sweep sweeps[] = {
      {"[-1, 1]", uniform(-1.0, 1.0, 200000, 11)},
      {"near -1 and 1", nearOne},
      {"around the switch at |x| = 0.5", nearHalf},
      {"magnitudes 2^-60 .. 2^-1", logUniform(-60, -1, 50000, 14)},
  };
  for (const Sweep &sweep : sweeps)
    expectCloseToLibrary("acos", moduleAcos, libraryAcos, preciseAcos, sweep);
}

// The double closest to a multiple of pi/2: its reduction cancels 61 bits. glibc's cos is
// 8 ulps off here, so the row's values come from 2000-bit arithmetic instead.
const double kHardestReduction = std::ldexp(6381956970095103.0, 797);

TEST(Trig, SpecialValuesAreExact) {
  struct Row {
    const char *name;
    double (*function)(double);
    double x;
    double want;  // compared bit for bit; any NaN matches NaN
  };
  // Some wanted values can be checked by hand. For tiny x, sin x differs from x by about x^3/6,
  // under half an ulp below 2^-27, so the argument itself returns. Near 1, acos(1 - d) is about
  // sqrt(2d), and d = 2^-53 gives 2^-26.
  const Row rows[] = {
      {"sin +0", moduleSin, 0.0, 0.0},
      {"sin -0 keeps the sign", moduleSin, -0.0, -0.0},
      {"sin smallest denormal", moduleSin, kMinDenormal, kMinDenormal},
      {"sin -tiny is the argument", moduleSin, -1e-300, -1e-300},
      {"sin just below 2^-27", moduleSin, 0x1.fffffffffffffp-28, 0x1.fffffffffffffp-28},
      {"sin 1", moduleSin, 1.0, 0.8414709848078965},
      {"sin -1", moduleSin, -1.0, -0.8414709848078965},
      {"sin pi/2 rounded", moduleSin, 1.5707963267948966, 1.0},
      {"sin pi rounded is pi's rounding error", moduleSin, 3.141592653589793,
       1.2246467991473532e-16},
      {"sin hardest reduction", moduleSin, kHardestReduction, 1.0},
      {"sin -hardest reduction", moduleSin, -kHardestReduction, -1.0},
      {"sin +inf", moduleSin, kInf, kNaN},
      {"sin -inf", moduleSin, -kInf, kNaN},
      {"sin NaN", moduleSin, kNaN, kNaN},
      {"cos +0", moduleCos, 0.0, 1.0},
      {"cos -0", moduleCos, -0.0, 1.0},
      {"cos smallest denormal", moduleCos, kMinDenormal, 1.0},
      {"cos 1", moduleCos, 1.0, 0.5403023058681398},
      {"cos -1", moduleCos, -1.0, 0.5403023058681398},
      {"cos pi/2 rounded", moduleCos, 1.5707963267948966, 6.123233995736766e-17},
      {"cos pi rounded", moduleCos, 3.141592653589793, -1.0},
      {"cos hardest reduction", moduleCos, kHardestReduction, -0x1.14ae72e6ba22fp-61},
      {"cos -hardest reduction", moduleCos, -kHardestReduction, -0x1.14ae72e6ba22fp-61},
      {"cos +inf", moduleCos, kInf, kNaN},
      {"cos NaN", moduleCos, kNaN, kNaN},
      {"acos 1", moduleAcos, 1.0, 0.0},
      {"acos -1", moduleAcos, -1.0, 3.141592653589793},
      {"acos 0", moduleAcos, 0.0, 1.5707963267948966},
      {"acos -0", moduleAcos, -0.0, 1.5707963267948966},
      {"acos smallest denormal", moduleAcos, kMinDenormal, 1.5707963267948966},
      {"acos 1 - 2^-53", moduleAcos, 1.0 - 0x1p-53, 0x1p-26},
      {"acos 0.5", moduleAcos, 0.5, 1.0471975511965979},
      {"acos -0.5", moduleAcos, -0.5, 2.0943951023931957},
      {"acos just above 1", moduleAcos, 1.0 + 0x1p-52, kNaN},
      {"acos just below -1", moduleAcos, -1.0 - 0x1p-52, kNaN},
      {"acos 2", moduleAcos, 2.0, kNaN},
      {"acos +inf", moduleAcos, kInf, kNaN},
      {"acos -inf", moduleAcos, -kInf, kNaN},
      {"acos NaN", moduleAcos, kNaN, kNaN},
  };
  for (const Row &row : rows) {
    double got = row.function(row.x);
    // NaN needs its own branch, as its sign and payload bits may differ between equally valid
    // results.
    if (std::isnan(row.want)) {
      EXPECT_TRUE(std::isnan(got)) << row.name << ": got " << got;
    } else {
      // Comparing bits rather than doubles makes a lost minus sign on zero fail, since -0.0 == 0.0
      // holds.
      EXPECT_EQ(bitsOf(got), bitsOf(row.want))
          << row.name << ": got " << std::hexfloat << got << ", want " << row.want;
    }
  }
}

TEST(Trig, SineIsOddAndCosineEvenToTheBit) {
  std::vector<double> xs = uniform(0.0, 4.0, 20000, 21);
  for (double x : logUniform(-40, 40, 20000, 22)) xs.push_back(x);
  for (double x : hugeArguments(5000, 23)) xs.push_back(x);
  int sinFailures = 0, cosFailures = 0;
  for (double x : xs) {
    // The counter rises only on a mismatch, so the first five are reported one by one while the
    // rest are still counted for the checks after the loop.
    if (bitsOf(moduleSin(-x)) != bitsOf(-moduleSin(x)) && ++sinFailures <= 5)
      ADD_FAILURE() << "sin(-x) != -sin(x) at x = " << std::hexfloat << x;
    if (bitsOf(moduleCos(-x)) != bitsOf(moduleCos(x)) && ++cosFailures <= 5)
      ADD_FAILURE() << "cos(-x) != cos(x) at x = " << std::hexfloat << x;
  }
  EXPECT_EQ(sinFailures, 0);
  EXPECT_EQ(cosFailures, 0);
}

}  // namespace
