// Fuzz target: the n-gon cut alone (the cut's own frame, workspace, ear clipping, flips,
// quads) on random polygons, one to three of them through the same workspace so its pools
// are reused.
//
// Whatever the polygon, a cut that succeeds is a triangulation of its cycle: n - 2 trigons
// over distinct corners that use every point, each polygon side run once in the polygon's
// direction and each diagonal twice, once each way; after the flips and the quads the
// pieces still cover that cycle the same way, and the flips stay within n x n. A convex
// polygon must always be cut, and its pieces keep its area.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "geometry/geometry.h"
#include "runtime/crt.h"
#include "triangulation/triangulation.h"

namespace {

const int kMaxPoints = 96;

struct Polygon {
  std::vector<double> pos;  // three doubles a point
  bool convex = false;
  int size() const { return static_cast<int>(pos.size() / 3); }
};

double pickCoordinate(FuzzedDataProvider &in) {
  switch (in.ConsumeIntegralInRange<int>(0, 19)) {
    case 17: return NAN;
    case 18: return in.ConsumeFloatingPoint<double>();
    case 19: return 1e300;
    default: return 0.25 * in.ConsumeIntegralInRange<int>(-8, 8);
  }
}

// Points on a circle at increasing angles, laid into a random plane.
Polygon makeConvexPolygon(FuzzedDataProvider &in, int n) {
  Polygon poly;
  poly.convex = true;
  double normal[3] = {in.ConsumeIntegralInRange<int>(-4, 4) + 0.5,
                      static_cast<double>(in.ConsumeIntegralInRange<int>(-4, 4)),
                      static_cast<double>(in.ConsumeIntegralInRange<int>(-4, 4))};
  normalize3D(normal);
  double u[3], v[3];
  getLocalAxis(normal, u, v);
  std::vector<int> steps;
  int total = 0;
  for (int k = 0; k < n; ++k) {
    steps.push_back(in.ConsumeIntegralInRange<int>(1, 4));
    total += steps.back();
  }
  double angle = 0.0;
  for (int k = 0; k < n; ++k) {
    for (int axis = 0; axis < 3; ++axis)
      poly.pos.push_back(std::cos(angle) * u[axis] + std::sin(angle) * v[axis]);
    angle += 2.0 * M_PI * steps[k] / total;
  }
  // Points of a circle in angular order always make a convex polygon, whatever the steps.
  return poly;
}

Polygon makeRandomPolygon(FuzzedDataProvider &in, int n) {
  Polygon poly;
  for (int k = 0; k < n; ++k) {
    if (k > 0 && in.ConsumeIntegralInRange<int>(0, 9) == 0) {  // a repeated point
      int from = in.ConsumeIntegralInRange<int>(0, k - 1);
      for (int axis = 0; axis < 3; ++axis) poly.pos.push_back(poly.pos[3 * from + axis]);
      continue;
    }
    double x = pickCoordinate(in), y = pickCoordinate(in);
    double z = in.ConsumeIntegralInRange<int>(0, 3) ? 0.0 : pickCoordinate(in);
    poly.pos.push_back(x);
    poly.pos.push_back(y);
    poly.pos.push_back(z);
  }
  return poly;
}

// Directed sides of the pieces, counted; trigons absorbed into a quad are skipped when
// asked. Checks that every corner is a point of the polygon and a piece repeats none.
std::map<std::pair<int, int>, int> countSides(const TCDTriangulationData &work, int n,
                                              bool skipAbsorbed, int *cornersMinusTwo,
                                              std::vector<int> *used) {
  std::map<std::pair<int, int>, int> sides;
  *cornersMinusTwo = 0;
  for (const Trigon *t = work.trigonList; t; t = t->next) {
    if (skipAbsorbed && t->absorbed) continue;
    int m = skipAbsorbed ? t->numCorners : 3;
    FUZZ_CHECK(m == 3 || m == 4, "a piece of %d corners", m);
    for (int k = 0; k < m; ++k) {
      int index = t->corners[k]->index;
      FUZZ_CHECK(index >= 0 && index < n, "corner index %d of %d points", index, n);
      for (int j = 0; j < k; ++j)
        FUZZ_CHECK(t->corners[j] != t->corners[k], "a piece repeats corner %d", index);
      (*used)[index] = 1;
      sides[std::make_pair(index, t->corners[(k + 1) % m]->index)]++;
    }
    *cornersMinusTwo += m - 2;
  }
  return sides;
}

int runs(const std::map<std::pair<int, int>, int> &sides, int a, int b) {
  auto found = sides.find(std::make_pair(a, b));
  return found == sides.end() ? 0 : found->second;
}

// Polygon sides once each in polygon order, every other side twice, once each way.
void checkCover(const TCDTriangulationData &work, int n, bool pieces, const char *stage) {
  int cornersMinusTwo = 0;
  std::vector<int> used(n, 0);
  std::map<std::pair<int, int>, int> sides = countSides(work, n, pieces, &cornersMinusTwo, &used);
  FUZZ_CHECK(cornersMinusTwo == n - 2, "%s: pieces cover %d triangles of %d", stage,
             cornersMinusTwo, n - 2);
  for (int k = 0; k < n; ++k) {
    FUZZ_CHECK(used[k], "%s: point %d is in no piece", stage, k);
    int next = (k + 1) % n;
    FUZZ_CHECK(runs(sides, k, next) == 1 && runs(sides, next, k) == 0,
               "%s: polygon side %d-%d run %d/%d", stage, k, next, runs(sides, k, next),
               runs(sides, next, k));
  }
  for (const auto &side : sides) {
    int a = side.first.first, b = side.first.second;
    if ((a + 1) % n == b || (b + 1) % n == a) continue;
    FUZZ_CHECK(side.second == 1 && runs(sides, b, a) == 1, "%s: diagonal %d-%d run %d times", stage,
               a, b, side.second);
  }
}

double signedArea2D(const TCDTriangulationData &work, const Trigon *t) {
  double area = 0.0;
  for (int k = 0; k < t->numCorners; ++k) {
    const TCDVertex *a = t->corners[k], *b = t->corners[(k + 1) % t->numCorners];
    area += a->u * b->v - b->u * a->v;
  }
  (void)work;
  return 0.5 * area;
}

void checkConvexArea(const TCDTriangulationData &work, const Polygon &poly) {
  int n = poly.size();
  double polygonArea = 0.0;
  for (int k = 0; k < n; ++k) {
    const TCDVertex *a = &work.vertexPool[k], *b = &work.vertexPool[(k + 1) % n];
    polygonArea += a->u * b->v - b->u * a->v;
  }
  polygonArea = std::fabs(0.5 * polygonArea);
  double sum = 0.0;
  for (const Trigon *t = work.trigonList; t; t = t->next)
    if (!t->absorbed) sum += std::fabs(signedArea2D(work, t));
  FUZZ_CHECK(std::fabs(sum - polygonArea) <= 1e-9 * polygonArea, "pieces hold %.17g of area %.17g",
             sum, polygonArea);
}

void cutOne(TCDTriangulationData *work, const Polygon &poly) {
  int n = poly.size();
  int s = searchFineZeroIndexOfPoly(poly.pos.data(), n);
  FUZZ_CHECK(s >= 0 && s < n, "start vertex %d of %d points", s, n);
  setPolygonFrame(work, poly.pos.data(), n);
  if (!createTCDTriangulationData(work, poly.pos.data(), n)) return;
  int32_t cut = tcTriangulation(work);
  FUZZ_CHECK(cut || !poly.convex, "a convex polygon of %d points was not cut", n);
  if (!cut) return;
  FUZZ_CHECK(work->numTrigons == n - 2, "%d trigons for %d points", work->numTrigons, n);
  int edgeCount = 0;
  for (const TCDEdge *e = work->edgeList; e; e = e->next) {
    ++edgeCount;
    FUZZ_CHECK(e->trigonA != nullptr, "an edge without its first trigon");
  }
  FUZZ_CHECK(edgeCount == 2 * n - 3, "%d edges for %d points", edgeCount, n);
  checkCover(*work, n, false, "cut");
  int64_t flips = spinTDCTTrigonsAndCount(work);
  FUZZ_CHECK(flips >= 0 && flips <= int64_t(n) * n, "%lld flips for %d points", (long long)flips,
             n);
  checkCover(*work, n, false, "flips");
  unTripleTDCTTrigons(work);
  checkCover(*work, n, true, "quads");
  if (poly.convex) checkConvexArea(*work, poly);
  // The whole cut, as the scan calls it, ends in the same cover.
  FUZZ_CHECK(cutPolygonIntoPieces(work, poly.pos.data(), n) == kPolygonCutDone,
             "the whole cut failed where its steps succeeded (%d points)", n);
  checkCover(*work, n, true, "whole cut");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  TCDTriangulationData work;
  std::memset(&work, 0, sizeof work);
  ModuleAllocStats *stats = moduleAllocStats();
  *stats = ModuleAllocStats();
  int polygons = in.ConsumeIntegralInRange<int>(1, 3);
  for (int k = 0; k < polygons; ++k) {
    int n = in.ConsumeIntegralInRange<int>(3, kMaxPoints);
    Polygon poly = in.ConsumeIntegralInRange<int>(0, 3) == 0 && n >= 5 ? makeConvexPolygon(in, n)
                                                                       : makeRandomPolygon(in, n);
    cutOne(&work, poly);
  }
  destroyTCDTriangulationData(&work);
  FUZZ_CHECK(stats->allocCount == stats->freeCount, "%lld blocks allocated, %lld freed",
             (long long)stats->allocCount, (long long)stats->freeCount);
  return 0;
}
