// The frame of the host's checks, fan triangles of the taken polygons, and the edge facts of a
// surface (closed, wound one way, volume of each part).
#include "surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace app {
namespace {

// Brings a model into a centred, scaled frame and derives fan triangles, normals and edge facts
// from its polygons there. A Frame comes from the box round the finite points, framePositions()
// maps a layer through it, and coordinates that are not finite become NaN. isTakenPolygon() then
// rejects polygons that touch such points, and the geometry code relies on that test before it
// indexes positions. Each positions vector must therefore match the points of its own layer, index
// for index.
bool isTakenType(uint32_t type) {
  return type == host::kTypeFace || type == host::kTypePatch || type == host::kTypeSubd;
}

// Points joined by exact position; -0 and +0 are the same place.
struct PositionKey {
  uint64_t bits[3];
  bool operator==(const PositionKey &other) const {
    return std::memcmp(bits, other.bits, sizeof bits) == 0;
  }
};
// The shifts make the result depend on the order of the coordinates, so (1, 2, 3) and (3, 2, 1)
// normally land apart. A collision costs only time, as equality compares all the bits.
struct PositionHash {
  size_t operator()(const PositionKey &key) const {
    uint64_t h = key.bits[0] * 0x9E3779B97F4A7C15ull;
    h ^= key.bits[1] + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
    h ^= key.bits[2] + 0x85EBCA77C2B2AE63ull + (h << 6) + (h >> 2);
    return size_t(h);
  }
};

// There is no tolerance: corners that differ in the last bit stay separate places, and the seam
// between them counts as border edges. surfaceFacts() passes only finite corners, so NaN never
// becomes a key.
PositionKey keyOf(const Vec3 &p) {
  PositionKey key;
  for (int k = 0; k < 3; ++k) {
    double c = p[k] + 0.0;  // -0 becomes +0
    std::memcpy(&key.bits[k], &c, sizeof c);
  }
  return key;
}

// Each entry points towards its set's root, and a root is its own parent. find() shortens the path
// as it walks, which keeps later lookups cheap.
struct UnionFind {
  std::vector<uint32_t> parent;
  uint32_t add() {
    parent.push_back(uint32_t(parent.size()));
    return parent.back();
  }
  uint32_t find(uint32_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  }
  void join(uint32_t a, uint32_t b) { parent[find(a)] = find(b); }
};

// How often each undirected edge is run in each direction: forward from the smaller id.
struct EdgeUse {
  uint32_t forward = 0, backward = 0;
};

}  // namespace

// The centre is subtracted before the result is rounded to double, which preserves small detail in
// a model far from the origin where long double is the wider type. Each coordinate is tested
// alone, so a point can come out partly NaN.
Vec3 Frame::of(const double model[3]) const {
  Vec3 p;
  for (int k = 0; k < 3; ++k)
    p[k] = std::isfinite(model[k])
               ? double(std::ldexp((long double)model[k] - centre[size_t(k)], exponent))
               : NAN;
  return p;
}

// For lengths only: the centre is not added back, so a position cannot be converted this way.
double Frame::toModel(double frameLength) const {
  return std::ldexp(frameLength, -exponent);
}

double Frame::toFrame(double modelLength) const {
  return std::ldexp(modelLength, exponent);
}

namespace {

// The frame of the box round the finite points that `each` hands to `add`.
template <typename ForEach>
Frame frameOfPoints(ForEach each) {
  long double low[3] = {HUGE_VALL, HUGE_VALL, HUGE_VALL};
  long double high[3] = {-HUGE_VALL, -HUGE_VALL, -HUGE_VALL};
  each([&](const double *p) {
    // One bad coordinate drops the whole point, so a stray infinity cannot stretch the box.
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return;
    for (int k = 0; k < 3; ++k) {
      low[k] = std::min(low[k], (long double)p[k]);
      high[k] = std::max(high[k], (long double)p[k]);
    }
  });
  Frame frame;
  // The box is still inverted when no finite point was added; the default frame is returned then.
  if (low[0] > high[0]) return frame;
  long double squared = 0;
  for (int k = 0; k < 3; ++k) {
    frame.centre[size_t(k)] = (low[k] + high[k]) / 2;
    long double half = (high[k] - low[k]) / 2;
    // Sums up to the squared half diagonal, whose power of two sets the scale. Half sides 3, 4 and
    // 0 give 5, ilogb gives 2 and the exponent is -2, so the half diagonal becomes 1.25. Scaled
    // this way it lies between 1 and 2.
    squared += half * half;
  }
  // A body of one point keeps the model's scale.
  if (squared > 0) frame.exponent = -std::ilogb(std::sqrt(squared));
  return frame;
}

}  // namespace

// Only background layers shape the frame, so skin points may fall well outside the body's range.
Frame bodyFrame(const host::Scene &scene) {
  return frameOfPoints([&](auto add) {
    for (const host::Layer &layer : scene.layers)
      if (layer.background)
        for (const host::Point &point : layer.points) add(point.pos);
  });
}

Frame layerFrame(const host::Layer &layer) {
  return frameOfPoints([&](auto add) {
    for (const host::Point &point : layer.points) add(point.pos);
  });
}

Frame pointsFrame(const std::vector<host::Point3> &points) {
  return frameOfPoints([&](auto add) {
    for (const host::Point3 &p : points) add(p.data());
  });
}

std::vector<Vec3> framePositions(const Frame &frame, const host::Layer &layer) {
  std::vector<Vec3> positions;
  positions.reserve(layer.points.size());
  for (const host::Point &point : layer.points) positions.push_back(frame.of(point.pos));
  return positions;
}

std::vector<Vec3> framePositions(const Frame &frame, const std::vector<host::Point3> &points) {
  std::vector<Vec3> positions;
  positions.reserve(points.size());
  for (const host::Point3 &point : points) positions.push_back(frame.of(point.data()));
  return positions;
}

bool isFinite(const Vec3 &p) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// A single bad corner rejects the whole polygon, since a fan over the remaining corners would be a
// different shape.
bool isTakenPolygon(const host::Polygon &polygon, const std::vector<Vec3> &positions) {
  if (!isTakenType(polygon.type) || polygon.points.size() < 3) return false;
  for (int index : polygon.points)
    if (index < 0 || size_t(index) >= positions.size() || !isFinite(positions[size_t(index)]))
      return false;
  return true;
}

// The polygon must have passed isTakenPolygon(). The result is not normalised: for a flat polygon
// its length is twice the area, so a unit square gives length 2. Fan triangles that fold back in a
// concave polygon subtract themselves.
Vec3 polygonNormal(const host::Polygon &polygon, const std::vector<Vec3> &positions) {
  Vec3 sum = {0, 0, 0};
  const Vec3 &a = positions[size_t(polygon.points[0])];
  for (size_t i = 1; i + 1 < polygon.points.size(); ++i) {
    Vec3 n = cross(sub(positions[size_t(polygon.points[i])], a),
                   sub(positions[size_t(polygon.points[i + 1])], a));
    for (int k = 0; k < 3; ++k) sum[size_t(k)] += n[size_t(k)];
  }
  return sum;
}

void appendFanTriangles(const host::Layer &layer, const std::vector<Vec3> &positions,
                        uint32_t polygonBase, std::vector<SurfaceTriangle> &triangles) {
  for (size_t p = 0; p < layer.polygons.size(); ++p) {
    const host::Polygon &polygon = layer.polygons[p];
    if (!isTakenPolygon(polygon, positions)) continue;
    const Vec3 &a = positions[size_t(polygon.points[0])];
    for (size_t i = 1; i + 1 < polygon.points.size(); ++i) {
      const Vec3 &b = positions[size_t(polygon.points[i])];
      const Vec3 &c = positions[size_t(polygon.points[i + 1])];
      Vec3 n = cross(sub(b, a), sub(c, a));
      // Triangles without area are left out, as they have no direction. The id uses the polygon's
      // index in the layer, skipped polygons included, so it leads back to layer.polygons once
      // polygonBase is subtracted.
      if (dot(n, n) > 0) triangles.push_back({{a, b, c}, polygonBase + uint32_t(p)});
    }
  }
}

// Works in two passes, because a part's root is final only after every polygon has been joined.
// Ids are shared by all the layers given, so layers that touch at an equal position form one part;
// their positions must therefore be in the same frame.
SurfaceFacts surfaceFacts(const std::vector<const host::Layer *> &layers,
                          const std::vector<const std::vector<Vec3> *> &positions) {
  // Each polygon's corners as ids of distinct positions.
  std::unordered_map<PositionKey, uint32_t, PositionHash> idOf;
  UnionFind parts;
  std::vector<std::vector<uint32_t>> polygonIds;
  std::vector<double> polygonVolumes;
  for (size_t l = 0; l < layers.size(); ++l) {
    const std::vector<Vec3> &at = *positions[l];
    for (const host::Polygon &polygon : layers[l]->polygons) {
      if (!isTakenPolygon(polygon, at)) continue;
      std::vector<uint32_t> ids;
      for (int index : polygon.points) {
        auto [it, added] = idOf.try_emplace(keyOf(at[size_t(index)]), 0);
        // A union-find entry is added only for a new position, which keeps ids and entries in
        // step.
        if (added) it->second = parts.add();
        ids.push_back(it->second);
      }
      // Sharing one position is enough to connect two polygons, even without a common edge.
      for (size_t i = 1; i < ids.size(); ++i) parts.join(ids[0], ids[i]);
      // The divergence theorem over the fan: each triangle adds the signed volume of the
      // tetrahedron it makes with the frame's origin.
      double volume = 0;
      const Vec3 &a = at[size_t(polygon.points[0])];
      for (size_t i = 1; i + 1 < polygon.points.size(); ++i)
        volume += dot(a, cross(at[size_t(polygon.points[i])], at[size_t(polygon.points[i + 1])]));
      polygonIds.push_back(std::move(ids));
      // Each triple product is six times its tetrahedron's volume. Outward winding makes a closed
      // part's sum positive and inward winding negative; for an open part the sum depends on where
      // the origin lies.
      polygonVolumes.push_back(volume / 6);
    }
  }

  SurfaceFacts facts;
  facts.polygons = polygonIds.size();
  std::unordered_map<uint32_t, size_t> partIndex;  // union-find root -> index in facts.parts
  // The returned reference may dangle once a later call adds a part, so it is used before the next
  // call.
  auto partOf = [&](uint32_t id) -> SurfacePart & {
    auto [it, added] = partIndex.try_emplace(parts.find(id), facts.parts.size());
    if (added) facts.parts.emplace_back();
    return facts.parts[it->second];
  };
  std::unordered_map<uint64_t, EdgeUse> edges;
  for (size_t p = 0; p < polygonIds.size(); ++p) {
    const std::vector<uint32_t> &ids = polygonIds[p];
    SurfacePart &part = partOf(ids[0]);
    part.polygons++;
    part.volume += polygonVolumes[p];
    for (size_t i = 0; i < ids.size(); ++i) {
      // The modulo closes the loop from the last corner back to the first.
      uint32_t a = ids[i], b = ids[(i + 1) % ids.size()];
      if (a == b) continue;  // a repeated corner makes no edge
      // The smaller id goes in the high half, so both directions share one entry: 3 to 7 counts as
      // forward and 7 to 3 as backward.
      EdgeUse &use = edges[uint64_t(std::min(a, b)) << 32 | std::max(a, b)];
      (a < b ? use.forward : use.backward)++;
    }
  }
  for (const auto &[key, use] : edges) {
    // Either end would do, as both corners of an edge were joined into the same part.
    SurfacePart &part = partOf(uint32_t(key >> 32));
    uint32_t total = use.forward + use.backward;
    if (total == 1) part.borderEdges++;
    if (total >= 3) part.overusedEdges++;
    // Two neighbours wound alike run their shared edge in opposite directions, one forward and one
    // backward. Counts of 2 and 0, or 0 and 2, mean that one of them is turned over.
    if (total == 2 && use.forward != 1) part.misorientedEdges++;
  }
  for (const SurfacePart &part : facts.parts) {
    facts.borderEdges += part.borderEdges;
    facts.overusedEdges += part.overusedEdges;
    facts.misorientedEdges += part.misorientedEdges;
  }
  return facts;
}

}  // namespace app
