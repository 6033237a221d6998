// Embree counterparts of the tool's queries (see embree_side.h).
#include "bench/embree_side.h"

#include <chrono>
#include <cmath>
#include <limits>

#if defined(TAUTSKIN_WITH_EMBREE)
#include <embree3/rtcore.h>
#endif

namespace bench {

using Clock = std::chrono::steady_clock;

// The clock is steady, so a change of the system time during a run cannot distort a figure.
static double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

#if defined(TAUTSKIN_WITH_EMBREE)

// The Embree handles and the skin data that outlive the build. For a body only scene is set;
// geometry, vertices and the own lists belong to skins, so rebuildEmbreeSkin and castEmbreeSelf
// need a scene from makeEmbreeSkin.
struct EmbreeScene {
  RTCScene scene = nullptr;
  RTCGeometry geometry = nullptr;  // the skin's, for rebuilds
  float *vertices = nullptr;
  size_t vertexCount = 0;
  std::vector<unsigned> ownStart, ownPolys;  // per point: its polygons (CSR)
};

// The self ray's context: the point whose own polygons are filtered out.
struct SelfContext {
  // This must stay the first member: Embree hands the filter a pointer to the context alone, and
  // filterOwnPolygons casts it back to the whole SelfContext.
  RTCIntersectContext context;
  const unsigned *own;
  unsigned ownCount;
};

static RTCDevice device() {
  // Created on the first call and shared by all scenes here. If creation fails the null is kept,
  // so embreeAvailable goes on answering false without a second try.
  static RTCDevice dev = rtcNewDevice("threads=1");
  return dev;
}

bool embreeAvailable() {
  return device() != nullptr;
}

void EmbreeSceneDeleter::operator()(EmbreeScene *scene) const {
  // Releasing the scene also frees its geometry and the buffers in it, because the makers give up
  // their own geometry reference after attaching it.
  if (scene->scene) rtcReleaseScene(scene->scene);
  delete scene;
}

EmbreeScenePtr makeEmbreeBody(const host::Shape &body, double *buildSeconds) {
  EmbreeScenePtr out(new EmbreeScene);
  // The timed part includes copying points and indices into Embree's buffers, not just the commit.
  auto start = Clock::now();
  out->scene = rtcNewScene(device());
  RTCGeometry g = rtcNewGeometry(device(), RTC_GEOMETRY_TYPE_TRIANGLE);
  float *v = (float *)rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                              3 * sizeof(float), body.points.size());
  for (size_t i = 0; i < body.points.size(); i++)
    for (int k = 0; k < 3; k++) v[3 * i + k] = (float)body.points[i][k];
  unsigned *index = (unsigned *)rtcSetNewGeometryBuffer(
      g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), body.polygons.size());
  // Just the first three corners of a polygon are read, so the body must consist of triangles.
  for (size_t i = 0; i < body.polygons.size(); i++)
    for (int k = 0; k < 3; k++) index[3 * i + k] = (unsigned)body.polygons[i][k];
  rtcCommitGeometry(g);
  rtcAttachGeometry(out->scene, g);
  rtcReleaseGeometry(g);
  rtcCommitScene(out->scene);
  if (buildSeconds) *buildSeconds = secondsSince(start);
  return out;
}

// Embree calls this for each candidate hit of a self ray. Clearing valid[0] rejects the hit and
// lets the ray travel on to polygons behind it. Rays come from rtcIntersect1, so N is 1 and slot 0
// is the one to look at. The primitive number equals the polygon index because makeEmbreeSkin
// fills the index buffer in polygon order.
static void filterOwnPolygons(const RTCFilterFunctionNArguments *args) {
  const SelfContext *self = reinterpret_cast<const SelfContext *>(args->context);
  unsigned prim = RTCHitN_primID(args->hit, args->N, 0);
  for (unsigned i = 0; i < self->ownCount; i++)
    if (self->own[i] == prim) args->valid[0] = 0;
}

EmbreeScenePtr makeEmbreeSkin(const host::Shape &skin) {
  EmbreeScenePtr out(new EmbreeScene);
  out->scene = rtcNewScene(device());
  RTCGeometry g = rtcNewGeometry(device(), RTC_GEOMETRY_TYPE_QUAD);
  out->vertexCount = skin.points.size();
  // The buffer belongs to the geometry; the pointer is kept so that rebuildEmbreeSkin can
  // overwrite positions in place.
  out->vertices = (float *)rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                   3 * sizeof(float), skin.points.size());
  for (size_t i = 0; i < skin.points.size(); i++)
    for (int k = 0; k < 3; k++) out->vertices[3 * i + k] = (float)skin.points[i][k];
  unsigned *index = (unsigned *)rtcSetNewGeometryBuffer(
      g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT4, 4 * sizeof(unsigned), skin.polygons.size());
  std::vector<std::vector<unsigned>> own(skin.points.size());
  for (size_t i = 0; i < skin.polygons.size(); i++) {
    const auto &poly = skin.polygons[i];
    // A triangle (a, b, c) has no corner 3, so k = 3 falls back to corner 2 and gives the quad (a,
    // b, c, c).
    for (int k = 0; k < 4; k++) index[4 * i + k] = (unsigned)poly[k < (int)poly.size() ? k : 2];
    for (int corner : poly) own[corner].push_back((unsigned)i);
  }
  // Flattens the lists into one array with start offsets. Lists of 2, 0 and 3 polygons give
  // ownStart 0, 2, 2, 5: point 1 has the empty range from 2 to 2, and the closing 5 lets the last
  // point be read as start[i + 1] - start[i] like the others.
  for (const auto &list : own) {
    out->ownStart.push_back((unsigned)out->ownPolys.size());
    out->ownPolys.insert(out->ownPolys.end(), list.begin(), list.end());
  }
  out->ownStart.push_back((unsigned)out->ownPolys.size());
  rtcSetGeometryIntersectFilterFunction(g, filterOwnPolygons);
  rtcCommitGeometry(g);
  rtcAttachGeometry(out->scene, g);
  // The scene holds its own reference after the attach, so this handle stays valid after the
  // release below for as long as the scene lives.
  out->geometry = g;
  rtcReleaseGeometry(g);
  rtcCommitScene(out->scene);
  return out;
}

double rebuildEmbreeSkin(EmbreeScene *skin, const InstData *inst) {
  auto start = Clock::now();
  for (const PointData *p = inst->fgMesh.pointList; p; p = p->next) {
    // Ids are 1-based and the vertex buffer is 0-based. An id of 0 wraps to the largest size_t, so
    // the bound check below skips it along with ids beyond the original skin.
    size_t i = (size_t)(uintptr_t)p->id - 1;
    if (i >= skin->vertexCount) continue;
    for (int k = 0; k < 3; k++) skin->vertices[3 * i + k] = (float)p->pos[k];
  }
  // Embree does not notice writes to a shared buffer by itself: the buffer is marked as changed,
  // then the geometry is committed, and the scene last, which rebuilds over the new positions.
  rtcUpdateGeometryBuffer(skin->geometry, RTC_BUFFER_TYPE_VERTEX, 0);
  rtcCommitGeometry(skin->geometry);
  rtcCommitScene(skin->scene);
  return secondsSince(start);
}

// Casts one ray from o along sign * d and answers whether it hit. Embree measures tfar in
// multiples of the direction's length, so it is a distance only when d has unit length.
static bool intersect(RTCScene scene, RTCIntersectContext *context, const std::array<double, 3> &o,
                      const std::array<double, 3> &d, float sign,
                      float tfar = std::numeric_limits<float>::infinity()) {
  RTCRayHit rh;
  rh.ray.org_x = (float)o[0];
  rh.ray.org_y = (float)o[1];
  rh.ray.org_z = (float)o[2];
  rh.ray.dir_x = sign * (float)d[0];
  rh.ray.dir_y = sign * (float)d[1];
  rh.ray.dir_z = sign * (float)d[2];
  rh.ray.tnear = 0.0f;
  rh.ray.tfar = tfar;
  rh.ray.mask = 0xFFFFFFFFu;
  rh.ray.flags = 0;
  rh.ray.time = 0.0f;
  // Embree writes the hit fields only when it finds something, so this preset value is what a miss
  // looks like at the return.
  rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
  rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
  rtcIntersect1(scene, context, &rh);
  return rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
}

double castEmbreeBody(EmbreeScene *body, const SkinCasts &casts, size_t *frontHits) {
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  size_t hits = 0;
  auto start = Clock::now();
  for (size_t i = 0; i < casts.origins.size(); i++) {
    hits += intersect(body->scene, &context, casts.origins[i], casts.directions[i], 1.0f);
    // The backward ray's answer is dropped; it is cast for its share of the time, while frontHits
    // counts forward hits alone.
    intersect(body->scene, &context, casts.origins[i], casts.directions[i], -1.0f);
  }
  double seconds = secondsSince(start);
  if (frontHits) *frontHits = hits;
  return seconds;
}

double castEmbreeSelf(EmbreeScene *skin, const SkinCasts &casts, size_t *hitCount,
                      double reach) {
  // A double beyond float's range cannot be converted with a defined result, so a huge reach,
  // HUGE_VAL included, becomes float infinity explicitly.
  const float tfar = reach < (double)std::numeric_limits<float>::max()
                         ? (float)reach
                         : std::numeric_limits<float>::infinity();
  SelfContext self;
  rtcInitIntersectContext(&self.context);
  size_t hits = 0;
  auto start = Clock::now();
  for (size_t i = 0; i < casts.points.size(); i++) {
    // The id selects the point's range in the own lists, so the casts must come from the same skin
    // the scene was made from, with ids from 1 to its point count.
    size_t point = (size_t)(uintptr_t)casts.points[i]->id - 1;
    self.own = skin->ownPolys.data() + skin->ownStart[point];
    self.ownCount = skin->ownStart[point + 1] - skin->ownStart[point];
    hits += intersect(skin->scene, &self.context, casts.origins[i], casts.directions[i], 1.0f,
                      tfar);
  }
  double seconds = secondsSince(start);
  if (hitCount) *hitCount = hits;
  return seconds;
}

double embreeStepModel(EmbreeScene *skin, EmbreeScene *body, const InstData *inst,
                       const SkinCasts &casts, double selfReach) {
  // One clock spans all the passes. The rays start from the casts as passed in, not from the
  // rebuilt positions, and both body passes repeat the same rays.
  auto start = Clock::now();
  rebuildEmbreeSkin(skin, inst);
  castEmbreeSelf(skin, casts, nullptr, selfReach);
  castEmbreeBody(body, casts, nullptr);
  castEmbreeBody(body, casts, nullptr);
  return secondsSince(start);
}

#else

// An empty type is enough for the makers below to return real, non-null handles, so callers can
// hold and delete them the same way in both builds.
struct EmbreeScene {};
bool embreeAvailable() {
  return false;
}
void EmbreeSceneDeleter::operator()(EmbreeScene *scene) const {
  delete scene;
}
EmbreeScenePtr makeEmbreeBody(const host::Shape &, double *buildSeconds) {
  if (buildSeconds) *buildSeconds = 0;
  return EmbreeScenePtr(new EmbreeScene);
}
EmbreeScenePtr makeEmbreeSkin(const host::Shape &) {
  return EmbreeScenePtr(new EmbreeScene);
}
double rebuildEmbreeSkin(EmbreeScene *, const InstData *) {
  return 0;
}
double castEmbreeBody(EmbreeScene *, const SkinCasts &, size_t *hits) {
  if (hits) *hits = 0;
  return 0;
}
double castEmbreeSelf(EmbreeScene *, const SkinCasts &, size_t *hits, double) {
  if (hits) *hits = 0;
  return 0;
}
double embreeStepModel(EmbreeScene *, EmbreeScene *, const InstData *, const SkinCasts &,
                       double) {
  return 0;
}

#endif

}  // namespace bench
