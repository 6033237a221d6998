// The progress line, the distance check against the body, and the summary.
#include "report.h"

#include "interrupt.h"
#include "platform.h"

#if !defined(_WIN32)
#include <iconv.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace app {
namespace {

// Runs with fewer moves finish before a progress line would help.
constexpr int kProgressMinMoves = 20;
// A terminal's progress line is redrawn at most this often.
constexpr double kRedrawSeconds = 0.1;
// A point the tool stopped at the offset may land a rounding error beyond it.
constexpr double kOffsetTolerance = 1e-6;

// The distance check computes in long double so that it works at any finite scale of the
// scene: the closest-point formulas multiply up to four coordinate differences (about
// 2^4100 for points near +-1e308, 2^-4300 for neighbours 1e-324 apart), which x87's 80-bit
// and IEEE quad precision hold and a double does not.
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

  // Nearest distance from p to the triangles within `reach`; HUGE_VAL when none is that near.
  Real nearestWithin(const Vec &p, Real reach) const {
    Real best = reach * reach;
    bool found = false;
    if (nodes_.empty()) return HUGE_VALL;
    uint32_t stack[128];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
      const Node &node = nodes_[stack[--top]];
      // A box's distance is rounded like the triangles' own: the slack keeps a triangle on
      // its box's face, as every triangle is, from being passed by.
      if (boxDistanceSquared(p, node.box) > best * (1 + kBoxSlack)) continue;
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
        stack[top++] = node.first;
        stack[top++] = node.first + 1;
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

std::string layerLine(const char *role, const std::string &name, const host::MeshLayer &layer,
                      const std::string &selected) {
  char text[512];
  std::snprintf(text, sizeof text, "%-6s %s: %zu points%s, %zu polygons, %zu n-gons (5+ points)",
                role, name.c_str(), layer.points.size(), selected.c_str(), layer.polygons.size(),
                ngonCount(layer));
  return text;
}

// A point the tool could not place (a NaN or infinite coordinate as read) never moves and is
// left out of the move and distance figures.
void printMoves(const RunScene &scene) {
  const host::Layer &skin = scene.skin();
  Real largest = 0;
  size_t largestAt = 0, moved = 0;
  for (size_t i = 0; i < skin.points.size(); ++i) {
    const double *p = skin.points[i].pos;
    const host::Point3 &q = scene.skinBefore[i];
    if (!isFinitePoint(p) || !isFinitePoint(q.data())) continue;
    Vec d = sub(Vec{p[0], p[1], p[2]}, Vec{q[0], q[1], q[2]});
    Real length = std::sqrt(dot(d, d));
    moved += length > 0;
    if (length > largest) {
      largest = length;
      largestAt = i;
    }
  }
  std::printf("moved  %zu of %zu skin points; largest move %.6Lg (point %zu)\n", moved,
              skin.points.size(), largest, largestAt);
}

void printDistances(const host::Scene &scene, const RunRecord &record) {
  BodyDistances d =
      record.measuredDistances ? record.distances : measureBodyDistances(scene, record.offset);
  std::printf("body   %zu of %zu skin points within the offset (%g) of the body", d.withinOffset,
              scene.layers[0].points.size(), record.offset);
  if (d.nearest >= 0) std::printf("; nearest %.6g", d.nearest);
  std::printf("\n");
  if (d.withoutPosition > 0)
    std::printf(
        "skin   %zu of %zu skin points without a finite position: the tool leaves them "
        "where they are, and the figures above leave them out\n",
        d.withoutPosition, scene.layers[0].points.size());
}

// "4.2 s", "3 min 05 s", "2 h 07 min": short enough for a progress line.
std::string durationText(double seconds) {
  char text[32];
  if (!(seconds < 60)) {
    long whole = seconds < 1e9 ? long(seconds) : long(1e9);
    if (whole < 3600)
      std::snprintf(text, sizeof text, "%ld min %02ld s", whole / 60, whole % 60);
    else
      std::snprintf(text, sizeof text, "%ld h %02ld min", whole / 3600, whole / 60 % 60);
  } else {
    std::snprintf(text, sizeof text, "%.1f s", seconds);
  }
  return text;
}

}  // namespace

Progress::Progress(int moveCount)
    : moveCount_(moveCount),
      enabled_(moveCount >= kProgressMinMoves),
      terminal_(host::isTerminal(stderr)),
      start_(std::chrono::steady_clock::now()) {}

void Progress::update(int move, size_t moved, double largestMove, double buildSeconds) {
  if (!enabled_) return;
  bool last = move >= moveCount_;
  auto now = std::chrono::steady_clock::now();
  if (terminal_) {
    if (!last && std::chrono::duration<double>(now - lastDraw_).count() < kRedrawSeconds) return;
    lastDraw_ = now;
  } else {
    int tenth = int(int64_t(move) * 10 / moveCount_);
    if (tenth <= lastTenth_) return;
    lastTenth_ = tenth;
  }
  double elapsed = std::chrono::duration<double>(now - start_).count();
  double left = move > 0 ? elapsed / move * (moveCount_ - move) : 0;
  std::fprintf(stderr,
               "%sstep %d/%d: %zu points moved (largest %.4g), %.2f ms a build, %s elapsed, "
               "about %s left%s",
               terminal_ ? "\r" : "", move, moveCount_, moved, largestMove, buildSeconds * 1e3,
               durationText(elapsed).c_str(), durationText(left).c_str(), terminal_ ? "   " : "\n");
  lineOpen_ = terminal_;
  std::fflush(stderr);
}

void Progress::finish() {
  if (lineOpen_) std::fputc('\n', stderr);
  lineOpen_ = false;
}

BodyDistances measureBodyDistances(const host::Scene &scene, double offset) {
  BodyDistances result;
  for (const host::Layer &layer : scene.layers)
    if (layer.foreground)
      for (const host::Point &point : layer.points)
        result.withoutPosition += !isFinitePoint(point.pos);
  Real reach = Real(offset) * (1 + kOffsetTolerance);
  std::vector<Triangle> triangles = bodyTriangles(scene);
  if (triangles.empty() || !(reach > 0) || !std::isfinite(reach)) return result;
  TriangleTree tree(triangles);
  for (const host::Layer &layer : scene.layers) {
    if (!layer.foreground) continue;
    for (const host::Point &point : layer.points) {
      if (!isFinitePoint(point.pos)) continue;
      Real d = tree.nearestWithin({point.pos[0], point.pos[1], point.pos[2]}, reach);
      if (d == HUGE_VALL) continue;
      result.withinOffset++;
      if (result.nearest < 0 || d < result.nearest) result.nearest = double(d);
    }
  }
  return result;
}

void printSummary(const RunPlan &plan, const RunScene &scene, const RunRecord &record,
                  const std::vector<std::string> &moreLines) {
  const host::Layer &skin = scene.skin();
  size_t selected = 0;
  for (const host::Point &p : skin.points) selected += (p.flags & EDDF_SELECT) != 0;
  std::printf("Tautskin %s: %s: %s, %s: %g\n", record.moduleVersion.c_str(),
              record.typeLabel.c_str(), record.typeText.c_str(), record.offsetLabel.c_str(),
              record.offset);
  std::string selectedText = " (" + std::to_string(selected) + " selected)";
  std::printf("%s\n", layerLine("skin", plan.inputs.describe(plan.inputs.skin),
                                plan.inputs.skinLayer(), selectedText)
                          .c_str());
  for (const LayerChoice &body : plan.inputs.bodies)
    std::printf("%s\n",
                layerLine("body", plan.inputs.describe(body), plan.inputs.layer(body), "").c_str());
  double mean = record.builds > 0 ? record.buildSeconds / record.builds : 0;
  std::printf("builds %d in %.3f s (%.2f ms a build, slowest %.2f ms); the run took %.3f s",
              record.builds, record.buildSeconds, mean * 1e3, record.slowestBuild * 1e3,
              record.runSeconds);
  if (record.checkSeconds >= 0) std::printf(", the host's checks %.3f s", record.checkSeconds);
  std::printf("\n");
  if (record.interruptedAfterMove >= 0)
    std::printf("stopped by %s after move %d of %d: the results are the drag so far\n",
                stopSignalName(record.stopSignal), record.interruptedAfterMove, record.moveCount);
  printMoves(scene);
  printDistances(scene, record);
  for (const std::string &line : moreLines) std::printf("%s\n", line.c_str());
  if (record.wroteOutput) std::printf("wrote  %s\n", plan.output.c_str());
  if (record.wrotePng) std::printf("wrote  %s\n", plan.png.c_str());
  if (record.wroteReport) std::printf("wrote  %s\n", plan.report.c_str());
}

std::string panelTextForTerminal(const std::string &bytes, bool shiftJis) {
  if (!shiftJis) return bytes;
#if defined(_WIN32)
  return bytes;  // the Windows build prints the panel's bytes as they are
#else
  iconv_t convert = iconv_open("UTF-8", "SHIFT_JIS");
  if (convert == iconv_t(-1)) return bytes;
  std::string in = bytes, out(bytes.size() * 4 + 4, '\0');
  char *inPtr = in.data(), *outPtr = out.data();
  size_t inLeft = in.size(), outLeft = out.size();
  size_t result = iconv(convert, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(convert);
  if (result == size_t(-1)) return bytes;
  out.resize(out.size() - outLeft);
  return out;
#endif
}

}  // namespace app
