// The host checks' triangle hierarchy on Embree: boxes in Embree, decisions in double.
#include "triangle_bvh.h"

#include <embree3/rtcore.h>

#include <algorithm>
#include <cmath>

#include "triangle_geometry.h"

namespace app {
namespace {

// The boxes' margin, relative to the largest coordinate of the triangles or of the query
// (at least 1): float rounding moves a query's origin, direction and distances by a few 2^-24
// (6e-8) of those, far below it.
constexpr double kMarginScale = 1e-6;
// Boxes beyond the float range are clamped; clamping is monotone, so overlapping boxes still
// overlap.
constexpr float kFloatLimit = 1e30f;
// A query from farther than this, relative to the triangles' largest coordinate (at least 1),
// tests every triangle instead: moving its origin to the box loses more than the margin to
// double rounding (1e-16 of the distance).
constexpr double kFarFactor = 1e8;

// One device for the program; one thread, as the host runs beside the user's other work.
RTCDevice device() {
  static RTCDevice shared = rtcNewDevice("threads=1");
  return shared;
}

// Rounded outward to float; clamped first, since a double beyond the float range has no
// float to convert to.
float floatAtOrBelow(double x) {
  if (!(x > -kFloatLimit)) return -kFloatLimit;
  if (x >= kFloatLimit) return kFloatLimit;
  float f = float(x);
  return double(f) > x ? std::nextafter(f, -HUGE_VALF) : f;
}
float floatAtOrAbove(double x) {
  if (!(x < kFloatLimit)) return kFloatLimit;
  if (x <= -kFloatLimit) return -kFloatLimit;
  float f = float(x);
  return double(f) < x ? std::nextafter(f, HUGE_VALF) : f;
}

double largestCoordinate(const Vec3 &p) {
  return std::max({std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2])});
}

// A ray query: the Embree context first, since Embree hands the callbacks a pointer to it.
struct RayJob {
  RTCIntersectContext context;
  const std::vector<SurfaceTriangle> *triangles;
  Vec3 origin, direction;
  RayCrossings result;
  bool hit = false;
};

void countCrossing(const RTCIntersectFunctionNArguments *args) {
  if (!args->valid[0]) return;
  RayJob *job = reinterpret_cast<RayJob *>(args->context);
  int crossing = rayCrossing(job->origin, job->direction, (*job->triangles)[args->primID].corner);
  // The hit is never reported to Embree, so that the walk goes on to every box on the ray.
  if (crossing != 0) {
    job->result.winding += crossing;
    job->result.count++;
  }
}

void stopAtCrossing(const RTCOccludedFunctionNArguments *args) {
  if (!args->valid[0]) return;
  RayJob *job = reinterpret_cast<RayJob *>(args->context);
  if (!rayMeets(job->origin, job->direction, (*job->triangles)[args->primID].corner)) return;
  job->hit = true;
  RTCRayN_tfar(args->ray, args->N, 0) = -HUGE_VALF;  // Embree's sign of an occluded ray
}

struct PointJob {
  const std::vector<SurfaceTriangle> *triangles;
  Vec3 point;
  double slack;
  double nearest = HUGE_VAL;
};

bool shrinkToNearest(RTCPointQueryFunctionArguments *args) {
  PointJob *job = static_cast<PointJob *>(args->userPtr);
  double d = distanceToTriangle(job->point, (*job->triangles)[args->primID].corner);
  if (!(d < job->nearest)) return false;
  job->nearest = d;
  args->query->radius = floatAtOrAbove(d + job->slack);
  return true;
}

}  // namespace

struct TriangleBvh::Impl {
  RTCScene scene = nullptr;
  std::vector<RTCBounds> boxes;
  Vec3 low = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, high = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  double margin = kMarginScale;
  double farCoordinate = kFarFactor;

  ~Impl() {
    if (scene) rtcReleaseScene(scene);
  }

  // The part of the ray inside the triangles' box (widened by the margin), as the distance
  // where it enters; false when the ray passes the box by.
  bool entersBox(const Vec3 &origin, const Vec3 &direction, double &entry) const {
    double near = 0, far = HUGE_VAL;
    for (int k = 0; k < 3; ++k) {
      double lo = low[size_t(k)] - margin, hi = high[size_t(k)] + margin;
      double o = origin[size_t(k)], d = direction[size_t(k)];
      if (d == 0) {
        if (o < lo || o > hi) return false;
        continue;
      }
      double t0 = (lo - o) / d, t1 = (hi - o) / d;
      near = std::max(near, std::min(t0, t1));
      far = std::min(far, std::max(t0, t1));
    }
    entry = near;
    return near <= far;
  }
};

namespace {

void boxOfPrimitive(const RTCBoundsFunctionArguments *args) {
  const TriangleBvh::Impl *impl = static_cast<const TriangleBvh::Impl *>(args->geometryUserPtr);
  *args->bounds_o = impl->boxes[args->primID];
}

}  // namespace

TriangleBvh::TriangleBvh(std::vector<SurfaceTriangle> triangles)
    : triangles_(std::move(triangles)), impl_(std::make_unique<Impl>()) {
  Impl &impl = *impl_;
  for (const SurfaceTriangle &t : triangles_)
    for (const Vec3 &c : t.corner)
      for (size_t k = 0; k < 3; ++k) {
        impl.low[k] = std::min(impl.low[k], c[k]);
        impl.high[k] = std::max(impl.high[k], c[k]);
      }
  if (triangles_.empty() || !device()) return;
  double largest = std::max({1.0, largestCoordinate(impl.low), largestCoordinate(impl.high)});
  impl.margin = kMarginScale * largest;
  // Triangles that reach near the float range have clamped boxes, which only the overlap of
  // boxes survives: queries then test every triangle.
  impl.farCoordinate = largest < kFloatLimit / (16 * kFarFactor) ? kFarFactor * largest : 0;
  impl.boxes.resize(triangles_.size());
  for (size_t i = 0; i < triangles_.size(); ++i) {
    const auto &c = triangles_[i].corner;
    RTCBounds &box = impl.boxes[i];
    float *lower[3] = {&box.lower_x, &box.lower_y, &box.lower_z};
    float *upper[3] = {&box.upper_x, &box.upper_y, &box.upper_z};
    for (size_t k = 0; k < 3; ++k) {
      *lower[k] = floatAtOrBelow(std::min({c[0][k], c[1][k], c[2][k]}) - impl.margin);
      *upper[k] = floatAtOrAbove(std::max({c[0][k], c[1][k], c[2][k]}) + impl.margin);
    }
  }
  impl.scene = rtcNewScene(device());
  rtcSetSceneFlags(impl.scene, RTC_SCENE_FLAG_ROBUST);
  RTCGeometry geometry = rtcNewGeometry(device(), RTC_GEOMETRY_TYPE_USER);
  rtcSetGeometryUserPrimitiveCount(geometry, unsigned(triangles_.size()));
  rtcSetGeometryUserData(geometry, &impl);
  rtcSetGeometryBoundsFunction(geometry, boxOfPrimitive, &impl);
  rtcSetGeometryIntersectFunction(geometry, countCrossing);
  rtcSetGeometryOccludedFunction(geometry, stopAtCrossing);
  rtcCommitGeometry(geometry);
  rtcAttachGeometry(impl.scene, geometry);
  rtcReleaseGeometry(geometry);
  rtcCommitScene(impl.scene);
  if (rtcGetDeviceError(device()) != RTC_ERROR_NONE) {
    rtcReleaseScene(impl.scene);
    impl.scene = nullptr;
  }
}

TriangleBvh::~TriangleBvh() = default;

bool TriangleBvh::valid() const {
  return triangles_.empty() || impl_->scene != nullptr;
}

double TriangleBvh::nearestDistance(const Vec3 &p) const {
  PointJob job{&triangles_, p, 0};
  if (!impl_->scene) return HUGE_VAL;
  if (largestCoordinate(p) > impl_->farCoordinate) {
    for (const SurfaceTriangle &t : triangles_)
      job.nearest = std::min(job.nearest, distanceToTriangle(p, t.corner));
    return job.nearest;
  }
  job.slack = kMarginScale * std::max(1.0, largestCoordinate(p)) + 2 * impl_->margin;
  RTCPointQuery query;
  query.x = float(p[0]);
  query.y = float(p[1]);
  query.z = float(p[2]);
  query.time = 0;
  query.radius = HUGE_VALF;
  RTCPointQueryContext context;
  rtcInitPointQueryContext(&context);
  rtcPointQuery(impl_->scene, &query, &context, shrinkToNearest, &job);
  return job.nearest;
}

namespace {

// Embree's ray for a query from origin: it starts where the ray enters the triangles' box
// (no triangle lies before), moved back a little so that float rounding loses no box near the
// start; the crossings are judged from the true origin.
void startRay(const Vec3 &origin, const Vec3 &direction, double entry, double back, RTCRay &ray) {
  double start = entry - back;
  ray.org_x = float(origin[0] + start * direction[0]);
  ray.org_y = float(origin[1] + start * direction[1]);
  ray.org_z = float(origin[2] + start * direction[2]);
  ray.dir_x = float(direction[0]);
  ray.dir_y = float(direction[1]);
  ray.dir_z = float(direction[2]);
  ray.tnear = 0;
  ray.tfar = HUGE_VALF;
  ray.time = 0;
  ray.mask = ~0u;
  ray.id = 0;
  ray.flags = 0;
}

}  // namespace

RayCrossings TriangleBvh::crossings(const Vec3 &origin, const Vec3 &direction) const {
  RayJob job;
  job.triangles = &triangles_;
  job.origin = origin;
  job.direction = direction;
  double entry = 0;
  if (!impl_->scene || !impl_->entersBox(origin, direction, entry)) return job.result;
  if (largestCoordinate(origin) > impl_->farCoordinate) {
    for (const SurfaceTriangle &t : triangles_) {
      int crossing = rayCrossing(origin, direction, t.corner);
      job.result.winding += crossing;
      job.result.count += crossing != 0;
    }
    return job.result;
  }
  rtcInitIntersectContext(&job.context);
  RTCRayHit rayHit;
  startRay(origin, direction, entry, 4 * impl_->margin, rayHit.ray);
  rayHit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
  rtcIntersect1(impl_->scene, &job.context, &rayHit);
  return job.result;
}

bool TriangleBvh::hitsAny(const Vec3 &origin, const Vec3 &direction) const {
  RayJob job;
  job.triangles = &triangles_;
  job.origin = origin;
  job.direction = direction;
  double entry = 0;
  if (!impl_->scene || !impl_->entersBox(origin, direction, entry)) return false;
  if (largestCoordinate(origin) > impl_->farCoordinate) {
    for (const SurfaceTriangle &t : triangles_)
      if (rayMeets(origin, direction, t.corner)) return true;
    return false;
  }
  rtcInitIntersectContext(&job.context);
  RTCRay ray;
  startRay(origin, direction, entry, 4 * impl_->margin, ray);
  rtcOccluded1(impl_->scene, &job.context, &ray);
  return job.hit;
}

}  // namespace app
