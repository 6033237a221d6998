// The quality of a wrap, measured by the host on the run's scene after the drag (the module is
// not asked): skin points inside the body, their distances to the body's surface, skin
// polygons turned over, edges stretched, skin polygons crossing each other or cutting the
// body. quality_report.h prints the figures and writes them as JSON.
//
// The checks run on the fan triangles of the polygons the tool takes (surface.h), in the frame
// of the body, with Embree's hierarchy to choose the triangles to test (triangle_bvh.h). The
// host's build without Embree (TAUTSKIN_NO_EMBREE) has no quality report: every report there
// says it is not available.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "scene.h"
#include "surface.h"

namespace app {

class TriangleBvh;
class BodyDistance;

// Smallest, median, 95th percentile and largest of a set of values, each by its nearest rank
// (the value at rank ceil(q n) of the n sorted values); NaN for an empty set.
struct Spread {
  size_t count = 0;
  double min = NAN, median = NAN, p95 = NAN, max = NAN;
};
Spread spreadOf(std::vector<double> values);

// A skin point counts as inside only when it lies deeper than this, relative to the body's
// size (the frame's scale): a point the tool stopped at offset 0 sits on the surface up to
// rounding, and there the side it is on says nothing.
constexpr double kSurfaceBand = 1e-9;

struct QualityReport {
  bool available = false;  // false in the build without Embree: nothing below is set

  // The body: its taken polygons and what their edges say.
  SurfaceFacts body;

  // Skin points (those with a finite position) inside the body. Where the body is not closed
  // the count is taken by ray parity all the same, and it is not meaningful.
  size_t checkedPoints = 0;
  size_t insidePoints = 0;
  size_t onSurfacePoints = 0;  // within surfaceBand of the body's surface: neither in nor out
  double surfaceBand = 0;      // model units
  bool insideMeaningful = false;

  // Distances from the skin points to the body's surface (model units), beside the offset.
  Spread distance;
  double offset = 0;

  // Skin polygons whose normal turned more than 90 degrees from the scanned one (polygons
  // with a normal both before and after the drag are compared).
  size_t comparedPolygons = 0;
  size_t flippedPolygons = 0;

  // Each skin edge's length over its scanned length (edges of a scanned length above zero).
  Spread edgeRatio;

  // Pairs of skin polygons that cross each other (polygons sharing a corner or a side cross
  // only where one passes through the other beyond what they share), and skin polygons that
  // cut the body (cross one of its polygons, or have a corner inside a closed body). Contacts
  // only at corners or along sides, such as a polygon meeting another exactly at a corner,
  // are no crossing: a skin polygon that passes into the body exactly through its corners
  // and sides, all of its own corners outside, is not counted.
  size_t crossingPairs = 0;
  size_t cuttingPolygons = 0;

  // Per skin point (layer 0's points): its distance to the body (NaN without a finite
  // position), whether it is inside, and the ratio of its edges that is farthest from 1
  // (NaN for a point on no measured edge).
  std::vector<double> pointDistance;
  std::vector<uint8_t> pointInside;
  std::vector<double> pointStretch;
  // Per skin polygon (layer 0's polygons): turned over, crossing another skin polygon,
  // cutting the body.
  std::vector<uint8_t> polygonFlipped;
  std::vector<uint8_t> polygonCrossesSkin;
  std::vector<uint8_t> polygonCutsBody;
};

// The two figures a drag watches while it runs (settle.h): cheap enough for every few steps.
struct QualityTrend {
  size_t insidePoints = 0;  // as in QualityReport; 0 when the body is not closed
  size_t crossingPairs = 0;
  size_t flippedPolygons = 0;  // only when the scanned positions are given to trend()
};

// The body's side of the checks, made once per run: its frame, facts and hierarchy. The
// scene's body layers must not change while it lives; the skin may.
class QualityChecker {
 public:
  explicit QualityChecker(const host::Scene &scene);
  ~QualityChecker();
  QualityChecker(const QualityChecker &) = delete;
  QualityChecker &operator=(const QualityChecker &) = delete;

  // False in the build without Embree, or when Embree failed; the checks then answer nothing.
  bool available() const;
  const Frame &frame() const { return frame_; }
  const SurfaceFacts &bodyFacts() const { return bodyFacts_; }

  // For points in the frame: 1 inside the body (deeper than the surface band), else 0. All 0
  // when not available.
  std::vector<uint8_t> insideFlags(const std::vector<Vec3> &points) const;
  // The ray from origin along the unit direction (frame) meets a body triangle ahead, a touch
  // of a side or corner included.
  bool rayHitsBody(const Vec3 &origin, const Vec3 &direction) const;

  // The whole report for the scene's skin as it stands now, against scene.skinBefore.
  QualityReport measure(const RunScene &scene, double offset) const;
  // The figures a drag watches, for the skin as it stands now; the flipped polygons too when
  // the skin's scanned positions are given.
  QualityTrend trend(const host::Layer &skin,
                     const std::vector<host::Point3> *before = nullptr) const;

 private:
  // The hierarchy is defined only in the build with Embree.
  struct BvhDeleter {
    void operator()(TriangleBvh *bvh) const;
  };

  Frame frame_;
  SurfaceFacts bodyFacts_;
  std::unique_ptr<TriangleBvh, BvhDeleter> bodyBvh_;  // null when not available
  // The distances in model units (body_distance.h), which hold however far the body reaches.
  std::unique_ptr<BodyDistance> bodyDistance_;
};

}  // namespace app
