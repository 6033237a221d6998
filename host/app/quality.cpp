// The quality report's figures: the skin against the body, and against its scanned self.
#include "quality.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "body_distance.h"
#include "crossings.h"
#include "triangle_bvh.h"
#include "triangle_geometry.h"

namespace app {

Spread spreadOf(std::vector<double> values) {
  Spread spread;
  spread.count = values.size();
  if (values.empty()) return spread;
  std::sort(values.begin(), values.end());
  auto rank = [&](double q) {
    size_t r = size_t(std::ceil(q * double(values.size())));
    return values[std::clamp<size_t>(r, 1, values.size()) - 1];
  };
  spread.min = values.front();
  spread.median = rank(0.5);
  spread.p95 = rank(0.95);
  spread.max = values.back();
  return spread;
}

void QualityChecker::BvhDeleter::operator()(TriangleBvh *bvh) const {
#if defined(TAUTSKIN_NO_EMBREE)
  (void)bvh;  // never made in this build
#else
  delete bvh;
#endif
}

QualityChecker::QualityChecker(const host::Scene &scene) : frame_(bodyFrame(scene)) {
  std::vector<const host::Layer *> layers;
  std::vector<std::vector<Vec3>> positions;
  for (const host::Layer &layer : scene.layers)
    if (layer.background) {
      layers.push_back(&layer);
      positions.push_back(framePositions(frame_, layer));
    }
  std::vector<const std::vector<Vec3> *> positionPointers;
  for (const std::vector<Vec3> &p : positions) positionPointers.push_back(&p);
  bodyFacts_ = surfaceFacts(layers, positionPointers);
#if !defined(TAUTSKIN_NO_EMBREE)
  std::vector<SurfaceTriangle> triangles;
  uint32_t polygonBase = 0;
  for (size_t l = 0; l < layers.size(); ++l) {
    appendFanTriangles(*layers[l], positions[l], polygonBase, triangles);
    polygonBase += uint32_t(layers[l]->polygons.size());
  }
  bodyBvh_.reset(new TriangleBvh(std::move(triangles)));
  if (!bodyBvh_->valid()) bodyBvh_.reset();
  bodyDistance_ = std::make_unique<BodyDistance>(scene);
#endif
}

QualityChecker::~QualityChecker() = default;

bool QualityChecker::available() const {
  return bodyBvh_ != nullptr;
}

#if defined(TAUTSKIN_NO_EMBREE)

// The build without Embree has no hierarchy (available() is false): the checks answer nothing.

std::vector<uint8_t> QualityChecker::insideFlags(const std::vector<Vec3> &points) const {
  return std::vector<uint8_t>(points.size(), 0);
}

bool QualityChecker::rayHitsBody(const Vec3 &, const Vec3 &) const {
  return false;
}

QualityReport QualityChecker::measure(const RunScene &, double) const {
  return QualityReport();
}

QualityTrend QualityChecker::trend(const host::Layer &, const std::vector<host::Point3> *) const {
  return QualityTrend();
}

#else

namespace {

double length(const Vec3 &a, const Vec3 &b) {
  Vec3 d = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(dot(d, d));
}

bool isZero(const Vec3 &v) {
  return v[0] == 0 && v[1] == 0 && v[2] == 0;
}

// The stretch farther from 1, a collapse (ratio 0) farthest of all.
bool fartherFromOne(double ratio, double than) {
  return std::isnan(than) || std::fabs(std::log(ratio)) > std::fabs(std::log(than));
}

uint64_t pairKey(uint32_t a, uint32_t b) {
  return uint64_t(std::min(a, b)) << 32 | std::max(a, b);
}

// The taken polygons' edges (each pair of points once) with their scanned and current lengths.
void measureEdges(const host::Layer &skin, const std::vector<Vec3> &before,
                  const std::vector<Vec3> &after, QualityReport &report) {
  std::unordered_set<uint64_t> seen;
  std::vector<double> ratios;
  for (const host::Polygon &polygon : skin.polygons) {
    if (!isTakenPolygon(polygon, before) || !isTakenPolygon(polygon, after)) continue;
    for (size_t i = 0; i < polygon.points.size(); ++i) {
      size_t a = size_t(polygon.points[i]);
      size_t b = size_t(polygon.points[(i + 1) % polygon.points.size()]);
      if (!seen.insert(pairKey(uint32_t(a), uint32_t(b))).second) continue;
      double scanned = length(before[a], before[b]);
      if (!(scanned > 0)) continue;
      double ratio = length(after[a], after[b]) / scanned;
      ratios.push_back(ratio);
      for (size_t end : {a, b})
        if (fartherFromOne(ratio, report.pointStretch[end])) report.pointStretch[end] = ratio;
    }
  }
  report.edgeRatio = spreadOf(std::move(ratios));
}

void measureFlips(const host::Layer &skin, const std::vector<Vec3> &before,
                  const std::vector<Vec3> &after, QualityReport &report) {
  for (size_t p = 0; p < skin.polygons.size(); ++p) {
    const host::Polygon &polygon = skin.polygons[p];
    if (!isTakenPolygon(polygon, before) || !isTakenPolygon(polygon, after)) continue;
    Vec3 scanned = polygonNormal(polygon, before), now = polygonNormal(polygon, after);
    if (isZero(scanned) || isZero(now)) continue;
    report.comparedPolygons++;
    if (dot(scanned, now) < 0) {
      report.flippedPolygons++;
      report.polygonFlipped[p] = 1;
    }
  }
}

// Pairs of skin polygons that cross (crossings.h); marks both polygons of each pair when
// `crossing` is given.
size_t countCrossingPairs(const std::vector<SurfaceTriangle> &triangles,
                          std::vector<uint8_t> *crossing) {
  std::unordered_set<uint64_t> found;
  forEachCrossing(triangles, nullptr, [&](uint32_t i, uint32_t j) {
    uint32_t a = triangles[i].polygon, b = triangles[j].polygon;
    if (!found.insert(pairKey(a, b)).second) return;
    if (crossing) (*crossing)[a] = (*crossing)[b] = 1;
  });
  return found.size();
}

// Skin polygons that pass into the body: one of their triangles crosses a body triangle, or,
// with a closed body, one of their corners lies inside it. The corners catch a polygon whose
// every contact with the body's triangles falls on their corners or sides, which are no
// proper crossing.
size_t countCuttingPolygons(const host::Layer &skinLayer, const std::vector<SurfaceTriangle> &skin,
                            const TriangleBvh &body, const std::vector<uint8_t> *insidePoints,
                            std::vector<uint8_t> &cutting) {
  size_t count = 0;
  if (insidePoints)
    for (size_t p = 0; p < skinLayer.polygons.size(); ++p)
      for (int index : skinLayer.polygons[p].points)
        if (index >= 0 && size_t(index) < insidePoints->size() && (*insidePoints)[size_t(index)] &&
            !cutting[p]) {
          cutting[p] = 1;
          count++;
        }
  forEachCrossing(skin, &body.triangles(), [&](uint32_t i, uint32_t) {
    uint32_t polygon = skin[i].polygon;
    if (cutting[polygon]) return;
    cutting[polygon] = 1;
    count++;
  });
  return count;
}

std::vector<SurfaceTriangle> skinTriangles(const host::Layer &skin,
                                           const std::vector<Vec3> &positions) {
  std::vector<SurfaceTriangle> triangles;
  appendFanTriangles(skin, positions, 0, triangles);
  return triangles;
}

// Three rays a point, off the axes and the diagonals along which meshes made by code line up
// their sides and corners; a point is inside when two of them say so, so that one ray through
// a corner or along a side, where a crossing may be counted twice or not at all, is outvoted.
const Vec3 kInsideRays[3] = {
    {0.8017497380878013, 0.4530281044702183, 0.3898241834933578},
    {-0.3361166213779009, 0.8750432719597241, -0.3483172247126536},
    {-0.44708707559494987, -0.25123654315074, 0.8584831659512153},
};

}  // namespace

std::vector<uint8_t> QualityChecker::insideFlags(const std::vector<Vec3> &points) const {
  std::vector<uint8_t> inside(points.size(), 0);
  if (!available()) return inside;
  // A closed surface wound one way has a winding number; one wound both ways, or open, only
  // its parity.
  bool winding = bodyFacts_.consistentlyWound();
  for (size_t i = 0; i < points.size(); ++i) {
    const Vec3 &p = points[i];
    if (!isFinite(p)) continue;
    int votes = 0;
    for (const Vec3 &direction : kInsideRays) {
      RayCrossings c = bodyBvh_->crossings(p, direction);
      votes += winding ? c.winding != 0 : c.count % 2 == 1;
    }
    inside[i] = votes >= 2 && bodyBvh_->nearestDistance(p) > kSurfaceBand;
  }
  return inside;
}

bool QualityChecker::rayHitsBody(const Vec3 &origin, const Vec3 &direction) const {
  return available() && bodyBvh_->hitsAny(origin, direction);
}

QualityReport QualityChecker::measure(const RunScene &scene, double offset) const {
  QualityReport report;
  if (!available()) return report;
  report.available = true;
  report.body = bodyFacts_;
  report.offset = offset;
  report.surfaceBand = frame_.toModel(kSurfaceBand);
  report.insideMeaningful = bodyFacts_.closed();
  const host::Layer &skin = scene.skin();
  std::vector<Vec3> after = framePositions(frame_, skin);
  std::vector<Vec3> before = framePositions(frame_, scene.skinBefore);
  size_t pointCount = after.size(), polygonCount = skin.polygons.size();
  report.pointDistance.assign(pointCount, NAN);
  report.pointStretch.assign(pointCount, NAN);
  report.polygonFlipped.assign(polygonCount, 0);
  report.polygonCrossesSkin.assign(polygonCount, 0);
  report.polygonCutsBody.assign(polygonCount, 0);

  // inside the body, and the distance to its surface
  report.pointInside = insideFlags(after);
  std::vector<double> distances;
  for (size_t i = 0; i < pointCount; ++i) {
    if (!isFinite(after[i])) continue;
    report.checkedPoints++;
    // In model units: in the body's frame a skin far smaller than the body's reach (a box
    // and one triangle at 1e300) would have no size left.
    double d = double(bodyDistance_->nearest(skin.points[i].pos));
    report.onSurfacePoints += d <= report.surfaceBand;
    report.insidePoints += report.pointInside[i];
    report.pointDistance[i] = d;
    distances.push_back(report.pointDistance[i]);
  }
  report.distance = spreadOf(std::move(distances));

  // The skin against its scanned self, and against itself, in the skin's own frame: a body
  // that reaches far (one triangle at 1e300 beside a box) must not shrink the skin to nothing.
  Frame skinFrame = pointsFrame(scene.skinBefore);
  std::vector<Vec3> ownBefore = framePositions(skinFrame, scene.skinBefore);
  std::vector<Vec3> ownAfter = framePositions(skinFrame, skin);
  measureFlips(skin, ownBefore, ownAfter, report);
  measureEdges(skin, ownBefore, ownAfter, report);
  report.crossingPairs = countCrossingPairs(
      skinTriangles(skin, framePositions(layerFrame(skin), skin)), &report.polygonCrossesSkin);

  // crossings with the body
  std::vector<SurfaceTriangle> skinFan = skinTriangles(skin, after);
  report.cuttingPolygons = countCuttingPolygons(skin, skinFan, *bodyBvh_,
                                                bodyFacts_.closed() ? &report.pointInside : nullptr,
                                                report.polygonCutsBody);
  return report;
}

QualityTrend QualityChecker::trend(const host::Layer &skin,
                                   const std::vector<host::Point3> *before) const {
  QualityTrend trend;
  if (!available()) return trend;
  if (before) {
    Frame skinFrame = pointsFrame(*before);
    QualityReport flips;
    flips.polygonFlipped.assign(skin.polygons.size(), 0);
    measureFlips(skin, framePositions(skinFrame, *before), framePositions(skinFrame, skin), flips);
    trend.flippedPolygons = flips.flippedPolygons;
  }
  std::vector<Vec3> positions = framePositions(frame_, skin);
  if (bodyFacts_.closed())
    for (uint8_t inside : insideFlags(positions)) trend.insidePoints += inside;
  // In the skin's own frame, as the report counts them.
  trend.crossingPairs =
      countCrossingPairs(skinTriangles(skin, framePositions(layerFrame(skin), skin)), nullptr);
  return trend;
}

#endif

}  // namespace app
