// Distances from points to the body's triangles, in long double and model units.
#include "body_distance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace app {
namespace {

// Long double: see body_distance.h.
using Real = long double;
static_assert(std::numeric_limits<Real>::max_exponent >=
                      4 * std::numeric_limits<double>::max_exponent + 16 &&
                  std::numeric_limits<Real>::min_exponent <=
                      4 * (std::numeric_limits<double>::min_exponent - 53) - 16,
              "the distance check needs a long double with four times double's exponent range");

using Vec = std::array<Real, 3>;
using Triangle = std::array<Vec, 3>;

Vec sub(const Vec &a, const Vec &b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Real dot(const Vec &a, const Vec &b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec along(const Vec &a, const Vec &d, Real t) {
  return {a[0] + t * d[0], a[1] + t * d[1], a[2] + t * d[2]};
}

bool isFinitePoint(const double p[3]) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// The point of triangle abc nearest to p, by the triangle's Voronoi regions (Ericson,
// Real-Time Collision Detection, 5.1.5). Callers skip triangles without area.
Vec closestOnTriangle(const Vec &p, const Triangle &t) {
  const Vec &a = t[0], &b = t[1], &c = t[2];
  Vec ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
  Real d1 = dot(ab, ap), d2 = dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return a;
  Vec bp = sub(p, b);
  Real d3 = dot(ab, bp), d4 = dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return b;
  Real vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return along(a, ab, d1 / (d1 - d3));
  Vec cp = sub(p, c);
  Real d5 = dot(ab, cp), d6 = dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return c;
  Real vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return along(a, ac, d2 / (d2 - d6));
  Real va = d3 * d6 - d5 * d4;
  if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0)
    return along(b, sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6)));
  Real v = vb / (va + vb + vc), w = vc / (va + vb + vc);
  return along(along(a, ab, v), ac, w);
}

bool hasArea(const Triangle &t) {
  Vec u = sub(t[1], t[0]), v = sub(t[2], t[0]);
  Vec n = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  return dot(n, n) > 0;
}

// Body polygons the tool takes, split into fans: close enough for a distance check even for
// a concave polygon, whose fan may stray outside it.
std::vector<Triangle> bodyTriangles(const host::Scene &scene) {
  std::vector<Triangle> triangles;
  for (const host::Layer &layer : scene.layers) {
    if (!layer.background) continue;
    for (const host::Polygon &polygon : layer.polygons) {
      bool taken = polygon.type == host::kTypeFace || polygon.type == host::kTypePatch ||
                   polygon.type == host::kTypeSubd;
      if (!taken || polygon.points.size() < 3) continue;
      // The tool skips a polygon with a corner it does not know or cannot place; so does the
      // check.
      bool known = true;
      for (int index : polygon.points)
        known = known && index >= 0 && size_t(index) < layer.points.size() &&
                isFinitePoint(layer.points[size_t(index)].pos);
      if (!known) continue;
      auto corner = [&](size_t i) {
        const double *p = layer.points[size_t(polygon.points[i])].pos;
        return Vec{p[0], p[1], p[2]};
      };
      for (size_t i = 1; i + 1 < polygon.points.size(); ++i) {
        Triangle t = {corner(0), corner(i), corner(i + 1)};
        if (hasArea(t)) triangles.push_back(t);
      }
    }
  }
  return triangles;
}

void boxOf(const Triangle &t, Vec &low, Vec &high) {
  for (int k = 0; k < 3; ++k) {
    low[k] = std::min({t[0][k], t[1][k], t[2][k]});
    high[k] = std::max({t[0][k], t[1][k], t[2][k]});
  }
}

// A bounding volume hierarchy over the triangles' boxes, split at the median of the boxes'
// centres along the widest axis. A query visits only the nodes whose box lies within its
// reach, so a floor far wider than the rest of the body, or a fan of long thin triangles, costs
// no more than the triangles near the point (a uniform grid puts a whole detailed body into
// one cell beside a wide floor).
class TriangleTree {
 public:
  explicit TriangleTree(const std::vector<Triangle> &triangles) : triangles_(triangles) {
    order_.resize(triangles.size());
    boxes_.resize(triangles.size());
    for (uint32_t i = 0; i < triangles.size(); ++i) {
      order_[i] = i;
      boxOf(triangles[i], boxes_[i].low, boxes_[i].high);
    }
    if (!triangles.empty()) build(0, uint32_t(triangles.size()));
  }

  // Nearest distance from p to the triangles within `reach` (HUGE_VAL: any distance);
  // HUGE_VAL when none is that near. The nearer child is walked first, so that the best
  // distance found soon passes by the rest.
  Real nearestWithin(const Vec &p, Real reach) const {
    Real best = reach * reach;
    bool found = false;
    if (nodes_.empty()) return HUGE_VALL;
    uint32_t stack[128];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
      const Node &node = nodes_[stack[--top]];
      // A box's distance is rounded like the triangles' own: until a triangle is found, the
      // slack keeps one at the reach on its box's face, as every triangle is, from being
      // passed by. Once one is found, a box no nearer than it can only tie: a fan's triangles
      // all lie this near a point above their hub.
      Real boxDistance = boxDistanceSquared(p, node.box);
      if (found ? boxDistance >= best : boxDistance > best * (1 + kBoxSlack)) continue;
      if (node.count > 0) {
        for (uint32_t i = node.first; i < node.first + node.count; ++i) {
          Vec d = sub(p, closestOnTriangle(p, triangles_[order_[i]]));
          Real squared = dot(d, d);
          if (squared <= best) {
            best = squared;
            found = true;
          }
        }
      } else if (top + 2 <= int(sizeof stack / sizeof stack[0])) {
        bool firstNearer = boxDistanceSquared(p, nodes_[node.first].box) <=
                           boxDistanceSquared(p, nodes_[node.first + 1].box);
        stack[top++] = firstNearer ? node.first + 1 : node.first;
        stack[top++] = firstNearer ? node.first : node.first + 1;
      }
    }
    return found ? std::sqrt(best) : HUGE_VALL;
  }

 private:
  struct Box {
    Vec low, high;
  };
  struct Node {
    Box box;
    uint32_t first = 0;  // a leaf: its first entry of order_; else its first child node
    uint32_t count = 0;  // a leaf's triangles; 0 for an inner node
  };
  static constexpr uint32_t kLeafSize = 4;
  static constexpr Real kBoxSlack = 1e-12L;

  static Real boxDistanceSquared(const Vec &p, const Box &box) {
    Real squared = 0;
    for (int k = 0; k < 3; ++k) {
      Real d = p[k] < box.low[k] ? box.low[k] - p[k] : p[k] > box.high[k] ? p[k] - box.high[k] : 0;
      squared += d * d;
    }
    return squared;
  }

  // Builds the node for order_[first, end) at nodes_.back(), depth first; a node's two
  // children sit side by side. The depth stays below 64: each split halves the range.
  void build(uint32_t first, uint32_t end) {
    nodes_.push_back(Node());
    std::vector<std::pair<uint32_t, uint32_t>> work = {{0, first}};
    std::vector<uint32_t> ends = {end};
    while (!work.empty()) {
      auto [nodeIndex, begin] = work.back();
      uint32_t stop = ends.back();
      work.pop_back();
      ends.pop_back();
      Box box = boxes_[order_[begin]];
      for (uint32_t i = begin + 1; i < stop; ++i)
        for (int k = 0; k < 3; ++k) {
          box.low[k] = std::min(box.low[k], boxes_[order_[i]].low[k]);
          box.high[k] = std::max(box.high[k], boxes_[order_[i]].high[k]);
        }
      nodes_[nodeIndex].box = box;
      if (stop - begin <= kLeafSize) {
        nodes_[nodeIndex].first = begin;
        nodes_[nodeIndex].count = stop - begin;
        continue;
      }
      int axis = 0;
      for (int k = 1; k < 3; ++k)
        if (box.high[k] - box.low[k] > box.high[axis] - box.low[axis]) axis = k;
      uint32_t middle = begin + (stop - begin) / 2;
      std::nth_element(order_.begin() + begin, order_.begin() + middle, order_.begin() + stop,
                       [&](uint32_t a, uint32_t b) {
                         return boxes_[a].low[axis] + boxes_[a].high[axis] <
                                boxes_[b].low[axis] + boxes_[b].high[axis];
                       });
      uint32_t child = uint32_t(nodes_.size());
      nodes_.push_back(Node());
      nodes_.push_back(Node());
      nodes_[nodeIndex].first = child;
      work.push_back({child, begin});
      ends.push_back(middle);
      work.push_back({child + 1, middle});
      ends.push_back(stop);
    }
  }

  const std::vector<Triangle> &triangles_;
  std::vector<uint32_t> order_;
  std::vector<Box> boxes_;
  std::vector<Node> nodes_;
};

}  // namespace

struct BodyDistance::Impl {
  std::vector<Triangle> triangles;
  TriangleTree tree;
  explicit Impl(const host::Scene &scene) : triangles(bodyTriangles(scene)), tree(triangles) {}
};

BodyDistance::BodyDistance(const host::Scene &scene) : impl_(std::make_unique<Impl>(scene)) {}

BodyDistance::~BodyDistance() = default;

bool BodyDistance::empty() const {
  return impl_->triangles.empty();
}

long double BodyDistance::nearestWithin(const double p[3], long double reach) const {
  if (!isFinitePoint(p)) return HUGE_VALL;
  return impl_->tree.nearestWithin({p[0], p[1], p[2]}, reach);
}

long double BodyDistance::nearest(const double p[3]) const {
  return nearestWithin(p, HUGE_VALL);
}

}  // namespace app
