// Crossing triangles by an octree of edges and triangles.
#include "crossings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "triangle_geometry.h"

namespace app {
namespace {

// Cells are split at most this often (a cell then measures 2^-24 of the whole).
constexpr int kMaxDepth = 24;
// A cell is tested as it is once its pairs to test are at most this many per item.
constexpr size_t kPairsPerItem = 8;
constexpr size_t kLeafPairs = 256;
// Every cell is widened by this share of its size and of the scene's size, far above the
// rounding of the tests that place edges and triangles into it.
constexpr double kCellMargin = 1e-9;
constexpr double kSceneMargin = 1e-12;
// The cells may hold at most this many entries per edge and triangle in all; past it, cells
// are tested as they are (a heap of crossing triangles costs time, never unbounded memory).
constexpr size_t kEntriesPerItem = 64;

struct Box {
  Vec3 low, high;
};

// Which corners of all triangles lie at one place: two corners at the same position have the
// same number (a sum with +0.0 makes -0.0 and 0.0 one).
struct CornerNumbers {
  using Key = std::array<uint64_t, 3>;
  struct Hash {
    size_t operator()(const Key &k) const {
      uint64_t h = k[0] * 0x9E3779B97F4A7C15ull;
      h = (h ^ (h >> 29) ^ k[1]) * 0xBF58476D1CE4E5B9ull;
      h = (h ^ (h >> 31) ^ k[2]) * 0x94D049BB133111EBull;
      return size_t(h ^ (h >> 32));
    }
  };
  std::unordered_map<Key, uint32_t, Hash> numbers;
  uint32_t of(const Vec3 &p) {
    Key key;
    for (size_t k = 0; k < 3; ++k) {
      double c = p[k] + 0.0;
      std::memcpy(&key[k], &c, sizeof c);
    }
    return numbers.emplace(key, uint32_t(numbers.size())).first->second;
  }
};

using Corners3 = std::array<uint32_t, 3>;

std::vector<Corners3> numberCorners(const std::vector<SurfaceTriangle> &triangles,
                                    CornerNumbers &numbers) {
  std::vector<Corners3> out(triangles.size());
  for (size_t i = 0; i < triangles.size(); ++i)
    for (int k = 0; k < 3; ++k) out[i][size_t(k)] = numbers.of(triangles[i].corner[size_t(k)]);
  return out;
}

// One search: the edges of one set of triangles against the triangles of another (or the same).
struct Search {
  const std::vector<SurfaceTriangle> &edgeOwners;
  const std::vector<Corners3> &edgeCorners;
  const std::vector<SurfaceTriangle> &targets;
  const std::vector<Corners3> &targetCorners;
  bool samePolygonSkipped;  // one set: an edge never crosses a triangle of its own polygon
  std::function<void(uint32_t owner, uint32_t target)> visit;
  double sceneMargin = 0;
  size_t entriesLeft = 0;

  // Edge e = 3 * owner + k runs from corner k to corner k + 1 of its owner.
  const Vec3 &edgeStart(uint32_t e) const { return edgeOwners[e / 3].corner[e % 3]; }
  const Vec3 &edgeEnd(uint32_t e) const { return edgeOwners[e / 3].corner[(e % 3 + 1) % 3]; }
  uint32_t startNumber(uint32_t e) const { return edgeCorners[e / 3][e % 3]; }
  uint32_t endNumber(uint32_t e) const { return edgeCorners[e / 3][(e % 3 + 1) % 3]; }
  bool hasCorner(uint32_t t, uint32_t number) const {
    const Corners3 &c = targetCorners[t];
    return c[0] == number || c[1] == number || c[2] == number;
  }
  // The pair cannot cross: the edge ends at a corner of the triangle, or they share a polygon.
  bool skipped(uint32_t e, uint32_t t) const {
    return (samePolygonSkipped && edgeOwners[e / 3].polygon == targets[t].polygon) ||
           hasCorner(t, startNumber(e)) || hasCorner(t, endNumber(e));
  }
};

struct Cell {
  Box box;
  int depth = 0;
  std::vector<uint32_t> edges, triangles;
};

// The cell widened by its margin: its centre and half sizes.
void widened(const Box &box, double sceneMargin, Vec3 &centre, Vec3 &half) {
  double size = 0;
  for (size_t k = 0; k < 3; ++k) size = std::max(size, box.high[k] - box.low[k]);
  double margin = kCellMargin * size + sceneMargin;
  for (size_t k = 0; k < 3; ++k) {
    centre[k] = box.low[k] / 2 + box.high[k] / 2;
    half[k] = box.high[k] / 2 - box.low[k] / 2 + margin;
  }
}

// The segment meets the box (centre, half): clipped against each slab. NaN answers meet.
bool segmentMeetsBox(const Vec3 &p, const Vec3 &q, const Vec3 &centre, const Vec3 &half) {
  double enter = 0, leave = 1;
  for (size_t k = 0; k < 3; ++k) {
    double low = centre[k] - half[k], high = centre[k] + half[k], d = q[k] - p[k];
    if (d == 0) {
      if (p[k] < low || p[k] > high) return false;
      continue;
    }
    double t0 = (low - p[k]) / d, t1 = (high - p[k]) / d;
    if (t0 > t1) std::swap(t0, t1);
    enter = std::max(enter, t0);
    leave = std::min(leave, t1);
    if (enter > leave) return false;
  }
  return true;
}

// The triangle meets the box (centre, half), by the separating-axis test: the box's axes, the
// triangle's normal and the nine products of an axis with a side. NaN answers meet.
bool triangleMeetsBox(const std::array<Vec3, 3> &corner, const Vec3 &centre, const Vec3 &half) {
  Vec3 v[3];
  for (size_t i = 0; i < 3; ++i) v[i] = sub(corner[i], centre);
  for (size_t k = 0; k < 3; ++k) {
    if (std::min({v[0][k], v[1][k], v[2][k]}) > half[k]) return false;
    if (std::max({v[0][k], v[1][k], v[2][k]}) < -half[k]) return false;
  }
  auto separates = [&](const Vec3 &axis) {
    double p0 = dot(axis, v[0]), p1 = dot(axis, v[1]), p2 = dot(axis, v[2]);
    double r = half[0] * std::fabs(axis[0]) + half[1] * std::fabs(axis[1]) +
               half[2] * std::fabs(axis[2]);
    return std::min({p0, p1, p2}) > r || std::max({p0, p1, p2}) < -r;
  };
  Vec3 side[3] = {sub(v[1], v[0]), sub(v[2], v[1]), sub(v[0], v[2])};
  if (separates(cross(side[0], side[1]))) return false;
  for (const Vec3 &f : side) {
    if (separates({0, -f[2], f[1]})) return false;
    if (separates({f[2], 0, -f[0]})) return false;
    if (separates({-f[1], f[0], 0})) return false;
  }
  return true;
}

// The cell's triangles sorted into four lists by whether they have the cell's most common
// corner and whether they belong to its most common polygon, so that an edge skips at once
// the lists it cannot cross.
struct CellLists {
  uint32_t corner = UINT32_MAX, polygon = UINT32_MAX;
  std::vector<uint32_t> lists[4];  // bit 0: has the corner; bit 1: of the polygon

  // One list of every triangle, none skipped at once.
  explicit CellLists(const Cell &cell) { lists[0] = cell.triangles; }
  CellLists(const Search &search, const Cell &cell) {
    std::unordered_map<uint32_t, uint32_t> corners, polygons;
    uint32_t bestCorner = 0, bestPolygon = 0;
    for (uint32_t t : cell.triangles) {
      for (uint32_t c : search.targetCorners[t])
        if (++corners[c] > bestCorner) {
          bestCorner = corners[c];
          corner = c;
        }
      if (search.samePolygonSkipped && ++polygons[search.targets[t].polygon] > bestPolygon) {
        bestPolygon = polygons[search.targets[t].polygon];
        polygon = search.targets[t].polygon;
      }
    }
    for (uint32_t t : cell.triangles) lists[listOf(search, t)].push_back(t);
  }
  size_t listOf(const Search &search, uint32_t t) const {
    return size_t(search.hasCorner(t, corner)) |
           size_t(search.samePolygonSkipped && search.targets[t].polygon == polygon) << 1;
  }
  // The lists an edge must be tested against: bit i of the answer for list i.
  unsigned listsFor(const Search &search, uint32_t e) const {
    unsigned lists = 0xF;
    if (search.startNumber(e) == corner || search.endNumber(e) == corner) lists &= ~0xAu;
    if (search.samePolygonSkipped && search.edgeOwners[e / 3].polygon == polygon) lists &= ~0xCu;
    return lists;
  }
  size_t pairs(const Search &search, const Cell &cell) const {
    size_t total = 0;
    for (uint32_t e : cell.edges) {
      unsigned wanted = listsFor(search, e);
      for (size_t i = 0; i < 4; ++i)
        if (wanted & (1u << i)) total += lists[i].size();
    }
    return total;
  }
};

void testCell(const Search &search, const Cell &cell, const CellLists &lists) {
  for (uint32_t e : cell.edges) {
    unsigned wanted = lists.listsFor(search, e);
    for (size_t i = 0; i < 4; ++i) {
      if (!(wanted & (1u << i))) continue;
      for (uint32_t t : lists.lists[i])
        if (!search.skipped(e, t) &&
            segmentPierces(search.edgeStart(e), search.edgeEnd(e), search.targets[t].corner))
          search.visit(e / 3, t);
    }
  }
}

// Splits the cell in halves along each of its axes at least half as long as its longest (a
// flat cell is not split across its thin side, where each half would keep everything).
void splitCell(Search &search, const Cell &cell, std::vector<Cell> &stack) {
  Vec3 middle;
  double longest = 0;
  for (size_t k = 0; k < 3; ++k) {
    middle[k] = cell.box.low[k] / 2 + cell.box.high[k] / 2;
    longest = std::max(longest, cell.box.high[k] / 2 - cell.box.low[k] / 2);
  }
  bool split[3];
  for (size_t k = 0; k < 3; ++k)
    split[k] = !(cell.box.high[k] / 2 - cell.box.low[k] / 2 < longest / 2);
  for (int octant = 0; octant < 8; ++octant) {
    bool skip = false;
    for (size_t k = 0; k < 3; ++k) skip = skip || (!split[k] && ((octant >> k) & 1));
    if (skip) continue;
    Cell child;
    child.depth = cell.depth + 1;
    for (size_t k = 0; k < 3; ++k) {
      bool upper = (octant >> k) & 1;
      child.box.low[k] = split[k] && upper ? middle[k] : cell.box.low[k];
      child.box.high[k] = split[k] && !upper ? middle[k] : cell.box.high[k];
    }
    Vec3 centre, half;
    widened(child.box, search.sceneMargin, centre, half);
    for (uint32_t t : cell.triangles)
      if (triangleMeetsBox(search.targets[t].corner, centre, half)) child.triangles.push_back(t);
    if (child.triangles.empty()) continue;
    for (uint32_t e : cell.edges)
      if (segmentMeetsBox(search.edgeStart(e), search.edgeEnd(e), centre, half))
        child.edges.push_back(e);
    if (child.edges.empty()) continue;
    size_t entries = child.edges.size() + child.triangles.size();
    search.entriesLeft -= std::min(search.entriesLeft, entries);
    stack.push_back(std::move(child));
  }
}

void run(Search &search) {
  if (search.edgeOwners.empty() || search.targets.empty()) return;
  Cell root;
  root.box = {{HUGE_VAL, HUGE_VAL, HUGE_VAL}, {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL}};
  for (const auto *set : {&search.edgeOwners, &search.targets})
    for (const SurfaceTriangle &t : *set)
      for (const Vec3 &c : t.corner)
        for (size_t k = 0; k < 3; ++k) {
          root.box.low[k] = std::min(root.box.low[k], c[k]);
          root.box.high[k] = std::max(root.box.high[k], c[k]);
        }
  double scale = 0;
  for (size_t k = 0; k < 3; ++k)
    scale = std::max({scale, std::fabs(root.box.low[k]), std::fabs(root.box.high[k])});
  search.sceneMargin = kSceneMargin * scale;
  for (uint32_t e = 0; e < 3 * search.edgeOwners.size(); ++e) root.edges.push_back(e);
  for (uint32_t t = 0; t < search.targets.size(); ++t) root.triangles.push_back(t);
  search.entriesLeft = kEntriesPerItem * (root.edges.size() + root.triangles.size());
  std::vector<Cell> stack;
  stack.push_back(std::move(root));
  while (!stack.empty()) {
    Cell cell = std::move(stack.back());
    stack.pop_back();
    size_t items = cell.edges.size() + cell.triangles.size();
    auto fewPairs = [&](size_t pairs) {
      return pairs <= kLeafPairs || pairs <= kPairsPerItem * items;
    };
    // A cell small without sorting its triangles is tested with one list.
    if (fewPairs(cell.edges.size() * cell.triangles.size())) {
      testCell(search, cell, CellLists(cell));
      continue;
    }
    CellLists lists(search, cell);
    bool small = fewPairs(lists.pairs(search, cell));
    if (small || cell.depth >= kMaxDepth || search.entriesLeft < 8 * items)
      testCell(search, cell, lists);
    else
      splitCell(search, cell, stack);
  }
}

}  // namespace

void forEachCrossing(const std::vector<SurfaceTriangle> &a, const std::vector<SurfaceTriangle> *b,
                     const std::function<void(uint32_t, uint32_t)> &visit) {
  CornerNumbers numbers;
  std::vector<Corners3> aCorners = numberCorners(a, numbers);
  if (!b) {
    Search self{a, aCorners, a, aCorners, true, visit};
    run(self);
    return;
  }
  std::vector<Corners3> bCorners = numberCorners(*b, numbers);
  Search edgesOfA{a, aCorners, *b, bCorners, false, visit};
  run(edgesOfA);
  Search edgesOfB{*b, bCorners, a, aCorners, false,
                  [&](uint32_t owner, uint32_t target) { visit(target, owner); }};
  run(edgesOfB);
}

}  // namespace app
