// Polygon grid: cell sizing, the big-polygon limit, cell lists, the octree's shape, and
// what a failed allocation or a non-finite box leaves behind.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <utility>

#include "collision/hand_mesh.h"
#include "runtime/crt.h"

namespace {

using handmesh::cellAt;
using handmesh::cellPolygons;
using handmesh::cellCount;
using handmesh::countCellsHolding;
using handmesh::HandMesh;
using handmesh::listPolys;
using handmesh::Vec3;

// A flat triangle whose box is exactly lo..hi.
PolyData *addBoxSpanner(HandMesh &m, Vec3 lo, Vec3 hi) {
  return m.addPolyAt({lo, hi, {hi.x, lo.y, lo.z}});
}

// Splits seen in a tree: (cells of a node along an axis, cells of its lower part).
using SplitSet = std::set<std::pair<int, int>>;

struct TreeReport {
  int nodeCount = 0;
  int leafCount = 0;
  SplitSet splits[3];
};

// Checks the shape of the subtree below node and collects what it saw.
void checkNode(const PolyMat3D &grid, const PolyMat3DNode *node, const char *name,
               TreeReport &report, std::vector<int> &leafOfCell) {
  report.nodeCount++;
  EXPECT_EQ(node->pending, 0) << name;
  bool single = true;
  for (int axis = 0; axis < 3; axis++)
    single = single && node->cellMin[axis] == node->cellMax[axis];
  if (!node->hasChildren) {
    ASSERT_TRUE(single) << name << ": a leaf spans one cell";
    int cell = node->cellMin[0] + node->cellMin[1] * grid.strideY + node->cellMin[2] * grid.strideZ;
    EXPECT_EQ(node->entries, grid.cells[cell]) << name << ": a leaf reads its cell list";
    leafOfCell[cell]++;
    report.leafCount++;
    return;
  }
  ASSERT_FALSE(single) << name << ": a one-cell node is a leaf";
  int lowCells[3];
  for (int axis = 0; axis < 3; axis++) {
    int cells = node->cellMax[axis] - node->cellMin[axis] + 1;
    lowCells[axis] = (cells + 1) / 2;
    if (cells > 1) report.splits[axis].insert({cells, lowCells[axis]});
    EXPECT_DOUBLE_EQ(node->split[axis], node->boxMin[axis] + lowCells[axis] * grid.cellSize)
        << name;
  }
  for (int slot = 0; slot < 8; slot++) {
    const int high[3] = {slot & 1, (slot >> 1) & 1, (slot >> 2) & 1};
    bool exists = true;
    for (int axis = 0; axis < 3; axis++)
      if (high[axis] && node->cellMax[axis] == node->cellMin[axis]) exists = false;
    const PolyMat3DNode *child = node->children[slot];
    ASSERT_EQ(child != nullptr, exists) << name << ": slot " << slot;
    if (!child) continue;
    EXPECT_EQ(child->parent, node) << name;
    EXPECT_EQ(child->entries == nullptr || !child->hasChildren, true) << name;
    for (int axis = 0; axis < 3; axis++) {
      int lowEnd = node->cellMin[axis] + lowCells[axis] - 1;
      EXPECT_EQ(child->cellMin[axis], high[axis] ? lowEnd + 1 : node->cellMin[axis]) << name;
      EXPECT_EQ(child->cellMax[axis], high[axis] ? node->cellMax[axis] : lowEnd) << name;
      EXPECT_EQ(child->boxMin[axis], high[axis] ? node->split[axis] : node->boxMin[axis]) << name;
      EXPECT_EQ(child->boxMax[axis], high[axis] ? node->boxMax[axis] : node->split[axis]) << name;
    }
    checkNode(grid, child, name, report, leafOfCell);
  }
}

// The polygons a subtree lists, the node's own first (a leaf's long polygons after its list).
void collectListed(const PolyMat3D &grid, const PolyMat3DNode *node,
                   std::vector<const PolyData *> &polys) {
  if (!node->hasChildren) {
    for (PolyData *poly : cellPolygons(grid, (int)getLeafCell(&grid, node))) polys.push_back(poly);
    return;
  }
  for (const PolyMat3DEntry *e = node->entries; e; e = e->next) polys.push_back(e->poly);
  for (const PolyMat3DNode *child : node->children)
    if (child) collectListed(grid, child, polys);
}

// The long polygons' lists: one ball for each polygon whose box reaches more than 8 cells
// (and no more than the big list's limit), in the mesh's order and holding its corners;
// each cell's run in that order without repeats; every long polygon in some cell.
void checkLongLists(const PolyMat3D &grid, PolyData *polyList, const char *name) {
  std::vector<PolyData *> longPolys;
  for (PolyData *poly = polyList; poly; poly = poly->next) {
    int32_t lo[3], hi[3];
    if (getPolygonCellRange(&grid, poly, lo, hi)) continue;
    if ((hi[0] - lo[0] + 1) * (hi[1] - lo[1] + 1) * (hi[2] - lo[2] + 1) > 8 &&
        !grid.listsEveryBoxCell)
      longPolys.push_back(poly);
  }
  ASSERT_EQ(grid.longBallCount, longPolys.size()) << name;
  ASSERT_EQ(grid.longStarts == nullptr, longPolys.empty()) << name;
  if (longPolys.empty()) return;
  for (size_t i = 0; i < longPolys.size(); i++) {
    const PolyMat3DSphere &ball = grid.longBalls[i];
    ASSERT_EQ(ball.poly, longPolys[i]) << name << ": ball " << i;
    for (int k = 0; k < ball.poly->numCorners; k++) {
      double gap2 = 0;
      for (int axis = 0; axis < 3; axis++) {
        double d = ball.poly->corners[k]->pos[axis] - ball.centre[axis];
        gap2 += d * d;
      }
      EXPECT_LE(std::sqrt(gap2), ball.radius) << name << ": ball " << i;
    }
  }
  EXPECT_EQ(grid.longStarts[0], 0u) << name;
  EXPECT_EQ(grid.longStarts[cellCount(grid)], grid.longByteCount) << name;
  std::vector<int> cellsOf(longPolys.size(), 0);
  uint32_t entries = 0;
  for (int cell = 0; cell < cellCount(grid); cell++) {
    ASSERT_LE(grid.longStarts[cell], grid.longStarts[cell + 1]) << name;
    std::vector<uint32_t> indices = handmesh::cellLongIndices(grid, cell);
    for (size_t i = 0; i < indices.size(); i++) {
      ASSERT_LT(indices[i], grid.longBallCount) << name;
      if (i > 0) {
        EXPECT_LT(indices[i - 1], indices[i]) << name;
      }
      cellsOf[indices[i]]++;
    }
    entries += (uint32_t)indices.size();
    // The casts' reader reads the same run.
    std::vector<uint32_t> read;
    const uint8_t *at = grid.longDeltas + grid.longStarts[cell];
    const uint8_t *end = grid.longDeltas + grid.longStarts[cell + 1];
    for (uint32_t index = 0; at < end;) read.push_back(index += readLongDelta(&at));
    EXPECT_EQ(read, indices) << name << ": cell " << cell;
  }
  EXPECT_EQ(entries, grid.longEntryCount) << name;
  for (size_t i = 0; i < longPolys.size(); i++) EXPECT_GT(cellsOf[i], 0) << name << ": ball " << i;
}

// The balls of a record and of every record below it, in record order.
void collectBalls(const PolyMat3D &grid, uint32_t index, std::vector<const PolyData *> &balls) {
  const PolyMat3DCastNode &c = grid.castNodes[index];
  for (uint32_t k = 0; k < c.sphereCount; k++) balls.push_back(grid.spheres[c.sphereStart + k].poly);
  int children = 0;
  for (int slot = 0; slot < 8; slot++) children += c.listedChildren >> slot & 1;
  for (int i = 0; i < children; i++) collectBalls(grid, c.firstChild + i, balls);
}

// The compact tree holds exactly the octree nodes that list a polygon at or below them,
// breadth first, each node's listed children side by side in slot order, and below a node
// without listed children that lists more than 64 polygons, halves of its balls down to
// groups of at most 64 (which skip the cell box test their node passed). Each record's box holds the boxes of the polygons below it; a
// node's balls are its own list (in order unless the node is split into groups).
void checkCastTree(const PolyMat3D &grid, const char *name) {
  std::vector<const PolyMat3DNode *> expected, queue{grid.root};
  for (size_t i = 0; i < queue.size(); i++) {
    std::vector<const PolyData *> polys;
    collectListed(grid, queue[i], polys);
    if (polys.empty()) continue;
    expected.push_back(queue[i]);
    if (queue[i]->hasChildren)
      for (const PolyMat3DNode *child : queue[i]->children)
        if (child) queue.push_back(child);
  }
  ASSERT_EQ(grid.castNodes == nullptr, expected.empty()) << name;
  // Every record is reached once, from a record before it, children side by side.
  std::vector<int> parents(grid.castNodeCount, 0);
  std::vector<const PolyMat3DNode *> octreeRecords;
  uint32_t next = 1;
  for (uint32_t i = 0; i < grid.castNodeCount; i++) {
    const PolyMat3DCastNode &c = grid.castNodes[i];
    // A node's own record comes before the groups it is split into.
    bool group =
        std::find(octreeRecords.begin(), octreeRecords.end(), c.node) != octreeRecords.end();
    if (!group) octreeRecords.push_back(c.node);
    int children = 0;
    for (int slot = 0; slot < 8; slot++) children += c.listedChildren >> slot & 1;
    if (children) {
      ASSERT_EQ(c.firstChild, next) << name << ": record " << i << ", children side by side";
      for (int k = 0; k < children; k++) {
        ASSERT_LT(c.firstChild + k, grid.castNodeCount) << name;
        parents[c.firstChild + k]++;
      }
      next += children;
    }
    if (i == 0 && grid.castBigRecord) {
      // The root's big list, split in groups, in a record of its own after its children.
      EXPECT_EQ(grid.castBigRecord, next) << name;
      parents[next++]++;
    }
    for (int axis = 0; axis < 6; axis++)
      EXPECT_EQ(c.cellBox[axis], axis < 3 ? c.node->boxMin[axis] : c.node->boxMax[axis - 3]) << name;
    // A leaf's own record holds its cell's long polygons, and its box holds the cell's.
    uint32_t longBytes = 0, longStart = 0;
    if (!group && !c.node->hasChildren && grid.longStarts) {
      size_t cell = getLeafCell(&grid, c.node);
      longStart = grid.longStarts[cell];
      longBytes = grid.longStarts[cell + 1] - longStart;
    }
    EXPECT_EQ(c.longBytes, longBytes) << name << ": record " << i;
    if (longBytes) {
      EXPECT_EQ(c.longStart, longStart) << name << ": record " << i;
    }
    for (int axis = 0; axis < 3 && longBytes; axis++) {
      double centre = grid.castBoxes[(kCastBoxCentreX + axis) * grid.castBoxStride + i];
      double half = grid.castBoxes[(kCastBoxHalfX + axis) * grid.castBoxStride + i];
      EXPECT_LE(centre - half, c.cellBox[axis]) << name;
      EXPECT_GE(centre + half, c.cellBox[3 + axis]) << name;
    }
    std::vector<const PolyData *> below;
    collectBalls(grid, i, below);
    for (const PolyData *poly : below)
      for (int axis = 0; axis < 3; axis++) {
        double centre = grid.castBoxes[(kCastBoxCentreX + axis) * grid.castBoxStride + i];
        double half = grid.castBoxes[(kCastBoxHalfX + axis) * grid.castBoxStride + i];
        EXPECT_LE(centre - half, poly->bboxMin[axis]) << name;
        EXPECT_GE(centre + half, poly->bboxMax[axis]) << name;
      }
    std::vector<const PolyData *> own;
    for (const PolyMat3DEntry *e = c.node->entries; e; e = e->next) own.push_back(e->poly);
    if (!group && c.node->listedChildren) {
      // An octree record: its octree children, its own list in order (the root's big list
      // may have moved to a record of its own).
      EXPECT_EQ(c.listedChildren, c.node->listedChildren) << name;
      int k = 0;
      for (int slot = 0; slot < 8; slot++) {
        if (c.node->listedChildren >> slot & 1) {
          EXPECT_EQ(grid.castNodes[c.firstChild + k++].node, c.node->children[slot]) << name;
        }
      }
      std::vector<const PolyData *> balls;
      for (uint32_t b = 0; b < c.sphereCount; b++) balls.push_back(grid.spheres[c.sphereStart + b].poly);
      if (i == 0 && grid.castBigRecord) {
        EXPECT_EQ(c.sphereCount, 0u) << name;
        collectBalls(grid, grid.castBigRecord, balls);
        std::sort(balls.begin(), balls.end());
        std::sort(own.begin(), own.end());
        EXPECT_GT(own.size(), 64u) << name << ": only a crowded big list moves";
      }
      EXPECT_EQ(balls, own) << name << ": the balls are the node's list";
      continue;
    }
    EXPECT_EQ(c.inCheckedCell, group ? 1 : 0) << name;
    if (!group && own.size() <= 64) {
      EXPECT_EQ(children, 0) << name;
      EXPECT_EQ(below, own) << name << ": the balls are the node's list, in order";
      continue;
    }
    if (!group || i == grid.castBigRecord) {
      // A crowded node: its groups hold its list in another order.
      std::vector<const PolyData *> sortedBelow = below, sortedOwn = own;
      std::sort(sortedBelow.begin(), sortedBelow.end());
      std::sort(sortedOwn.begin(), sortedOwn.end());
      EXPECT_EQ(sortedBelow, sortedOwn) << name << ": a crowded node's groups hold its list";
    }
    if (children) {
      // Halves: slot 0 and one slot of a single axis, nothing tested here, sizes differ by 1.
      EXPECT_EQ(c.sphereCount, 0u) << name;
      EXPECT_EQ(children, 2) << name;
      EXPECT_TRUE(c.listedChildren == 0x03 || c.listedChildren == 0x05 || c.listedChildren == 0x11)
          << name << ": mask " << int(c.listedChildren);
      std::vector<const PolyData *> low, high;
      collectBalls(grid, c.firstChild, low);
      collectBalls(grid, c.firstChild + 1, high);
      EXPECT_EQ(low.size(), high.size() + below.size() % 2) << name;
      EXPECT_EQ(grid.castNodes[c.firstChild].node, c.node) << name;
      EXPECT_EQ(grid.castNodes[c.firstChild + 1].node, c.node) << name;
    } else {
      EXPECT_LE(c.sphereCount, 64u) << name << ": a group holds at most 64 balls";
    }
  }
  EXPECT_EQ(next, grid.castNodeCount) << name << ": every record is some record's child";
  for (uint32_t i = 1; i < grid.castNodeCount; i++) EXPECT_EQ(parents[i], 1) << name;
  EXPECT_EQ(octreeRecords, expected) << name << ": the listed octree nodes, breadth first";
}

TreeReport checkTree(const PolyMat3D &grid, PolyData *polyList, const char *name) {
  TreeReport report;
  const PolyMat3DNode *root = grid.root;
  EXPECT_NE(root, nullptr) << name;
  if (!root) return report;
  EXPECT_EQ(root->parent, nullptr) << name;
  EXPECT_EQ(root->entries, grid.bigPolyList) << name << ": the root tests the big polygons";
  const int counts[3] = {grid.numCellsX, grid.numCellsY, grid.numCellsZ};
  for (int axis = 0; axis < 3; axis++) {
    EXPECT_EQ(root->cellMin[axis], 0) << name;
    EXPECT_EQ(root->cellMax[axis], counts[axis] - 1) << name;
    EXPECT_EQ(root->boxMin[axis], grid.boundsMin[axis]) << name;
    EXPECT_EQ(root->boxMax[axis], grid.boundsMin[axis] + counts[axis] * grid.cellSize) << name;
    EXPECT_GE(root->boxMax[axis], grid.boundsMax[axis]) << name;
  }
  std::vector<int> leafOfCell(cellCount(grid), 0);
  checkNode(grid, root, name, report, leafOfCell);
  for (int cell = 0; cell < cellCount(grid); cell++)
    EXPECT_EQ(leafOfCell[cell], 1) << name << ": cell " << cell << " has one leaf";
  EXPECT_LT(report.nodeCount, 2 * cellCount(grid)) << name;
  // The node pool is one block that the tree fills, counted before it was built.
  EXPECT_NE(grid.nodeBlocks, nullptr) << name;
  if (!grid.nodeBlocks) return report;
  EXPECT_EQ(grid.nodeBlocks->next, nullptr) << name << ": one node block";
  EXPECT_EQ(grid.nodeBlocks->used, (uint32_t)report.nodeCount) << name;
  checkCastTree(grid, name);
  checkLongLists(grid, polyList, name);
  return report;
}

struct SizeRow {
  const char *name;
  Vec3 boundsMin, extents;
  int32_t numPolys;  // the grid is sized for this many polygons
  int32_t nx, ny, nz;
  double cellSize;
};

// Two polygons span the bounds; numPolys alone sets the target cell count, so a grid sized
// for a million polygons needs no million records.
TEST(PolyGrid, SizesCellsByBisectionAndCapsLongAxes) {
  const SizeRow rows[] = {
      {"cube of 10 meets the target on the sixth trial",
       {0, 0, 0},
       {10, 10, 10},
       2000,
       10,
       10,
       10,
       1.10265625},
      {"target never met: the interval limit stops",
       {0, 0, 0},
       {2, 1, 0.5},
       100,
       7,
       4,
       2,
       0.3333332324028015},
      {"polygons on a line along x", {-3, 2, 7}, {1, 0, 0}, 16, 8, 1, 1, 0.138671875},
      {"long bar capped at 256 along x", {0, 0, 0}, {1000, 1, 1}, 1000000, 256, 1, 1, 1000 / 255.9},
      {"x and y tie: y is capped, the longer x gets 257",
       {0, 0, 0},
       {1000.5, 1000, 1},
       180000,
       257,
       256,
       1,
       1000 / 255.9},
      {"x and z tie: z is capped", {0, 0, 0}, {1000, 1, 1000}, 200000, 256, 1, 256, 1000 / 255.9},
      {"a count of exactly 256 stays uncapped",
       {0, 0, 0},
       {255.5, 0.5, 0.5},
       512,
       256,
       1,
       1,
       1.0019302666187286},
      {"a count of 257 is capped", {0, 0, 0}, {255.5, 0.5, 0.5}, 514, 256, 1, 1, 255.5 / 255.9},
      {"a lone polygon still gets at least 8 cells", {0, 0, 0}, {1, 1, 1}, 1, 2, 2, 2, 0.5625},
  };
  for (const SizeRow &r : rows) {
    HandMesh m;
    Vec3 hi = {r.boundsMin.x + r.extents.x, r.boundsMin.y + r.extents.y,
               r.boundsMin.z + r.extents.z};
    addBoxSpanner(m, r.boundsMin, hi);
    if (r.numPolys > 1) addBoxSpanner(m, r.boundsMin, hi);
    m.mesh->numPolys = r.numPolys;
    EXPECT_EQ(m.build(), 0) << r.name;
    const PolyMat3D &g = m.grid();
    ASSERT_NE(g.cells, nullptr) << r.name;
    EXPECT_EQ(g.numCellsX, r.nx) << r.name;
    EXPECT_EQ(g.numCellsY, r.ny) << r.name;
    EXPECT_EQ(g.numCellsZ, r.nz) << r.name;
    EXPECT_DOUBLE_EQ(g.cellSize, r.cellSize) << r.name;
    EXPECT_EQ(g.strideY, (uint32_t)r.nx) << r.name;
    EXPECT_EQ(g.strideZ, (uint32_t)(r.nx * r.ny)) << r.name;
    EXPECT_EQ(g.boundsMin[0], r.boundsMin.x) << r.name;
    EXPECT_EQ(g.boundsMax[2], hi.z) << r.name;
    EXPECT_EQ(g.nodeBlocks->capacity, g.nodeBlocks->used) << r.name << ": no node left unused";
    EXPECT_EQ(g.entryBlockCapacity, r.numPolys == 1 ? 4u : (uint32_t)(4 * (r.numPolys / 2)))
        << r.name;
    checkTree(g, m.mesh->polyList, r.name);
  }
}

TEST(PolyGrid, OctreeSplitsEachAxisIntoCeilingHalves) {
  struct Row {
    const char *name;
    Vec3 extents;
    int32_t numPolys;
    SplitSet x, y, z;
  } rows[] = {
      {"7 x 4 x 2 cells",
       {2, 1, 0.5},
       100,
       {{7, 4}, {4, 2}, {3, 2}, {2, 1}},
       {{4, 2}, {2, 1}},
       {{2, 1}}},
      {"a line along x splits only along x", {1, 0, 0}, 16, {{8, 4}, {4, 2}, {2, 1}}, {}, {}},
      {"a layer flat in z never splits along z",
       {3, 2, 0},
       40,
       {{5, 3}, {3, 2}, {2, 1}},
       {{4, 2}, {2, 1}},
       {}},
  };
  for (const auto &r : rows) {
    HandMesh m;
    addBoxSpanner(m, {0, 0, 0}, r.extents);
    addBoxSpanner(m, {0, 0, 0}, r.extents);
    m.mesh->numPolys = r.numPolys;
    m.build();
    TreeReport report = checkTree(m.grid(), m.mesh->polyList, r.name);
    EXPECT_EQ(report.splits[0], r.x) << r.name;
    EXPECT_EQ(report.splits[1], r.y) << r.name;
    EXPECT_EQ(report.splits[2], r.z) << r.name;
    EXPECT_EQ(report.leafCount, cellCount(m.grid())) << r.name;
  }
}

TEST(PolyGrid, SpeckOfAMeshIsGriddedAsAUnitCube) {
  HandMesh m;
  PolyData *a = m.addPolyAt({{5, 5, 5}, {5.000001, 5, 5}, {5, 5.000001, 5}});
  PolyData *b = m.addPolyAt({{5, 5, 5.000001}, {5.000002, 5, 5}, {5, 5.000003, 5.000001}});
  PolyData *c = m.addPolyAt({{5.000003, 5.000003, 5.000003}, {5, 5, 5}, {5.000001, 5, 5}});
  m.build();
  const PolyMat3D &g = m.grid();
  EXPECT_EQ(g.numCellsX * 100 + g.numCellsY * 10 + g.numCellsZ, 222);
  EXPECT_EQ(g.cellSize, 0.5625);
  EXPECT_EQ(listPolys(cellAt(g, 0, 0, 0)), (std::vector<PolyData *>{a, b, c}));
  for (int cell = 1; cell < cellCount(g); cell++) EXPECT_EQ(g.cells[cell], nullptr) << cell;
  EXPECT_EQ(g.bigPolyList, nullptr);
}

// The 10 x 10 x 10 grid over (0, 0, 0)-(10, 10, 10), sized for 2000 polygons.
struct CubeGrid {
  HandMesh m;
  CubeGrid() {
    addBoxSpanner(m, {0, 0, 0}, {0.1, 0.1, 0.1});
    addBoxSpanner(m, {9.9, 9.9, 9.9}, {10, 10, 10});
  }
  void build() {
    m.mesh->numPolys = 2000;
    m.build();
    ASSERT_EQ(cellCount(m.grid()), 1000);
  }
};

TEST(PolyGrid, PolygonsSpanningMoreThanTheLimitGoToTheBigList) {
  CubeGrid cube;
  // Cells are 1.10265625 wide: 0.5 .. 5.0 covers cells 0..4, 0.5 .. 6.0 cells 0..5.
  PolyData *fits = addBoxSpanner(cube.m, {0.5, 0.5, 0.5}, {5, 5, 5});
  PolyData *tooBig = addBoxSpanner(cube.m, {0.5, 0.5, 0.5}, {5, 5, 6});
  cube.build();
  const PolyMat3D &g = cube.m.grid();
  // 125 cells, exactly the limit: the triangle is listed in the cells of its box that it
  // may meet, or in all of them in a grid that lists by box.
  int listed = countCellsHolding(g, fits);
  EXPECT_GT(listed, 0);
  EXPECT_LT(listed, 125);
  {
    handmesh::GridListingScope byBox(kGridListByBox);
    cube.build();
    EXPECT_EQ(countCellsHolding(cube.m.grid(), fits), 125);
    EXPECT_EQ(countCellsHolding(cube.m.grid(), tooBig), 0);
  }
  EXPECT_EQ(countCellsHolding(g, tooBig), 0);
  EXPECT_EQ(listPolys(g.bigPolyList), (std::vector<PolyData *>{tooBig}));
  EXPECT_EQ(g.root->entries, g.bigPolyList);
}

// A polygon whose box reaches many cells is listed where its corners' hull may meet a cell:
// far fewer cells than its box reaches, and every point of the hull lies in a cell that
// lists it (the cell found here from the point's coordinates).
TEST(PolyGrid, LongPolygonsAreListedWhereTheyMayMeetACell) {
  struct Row {
    const char *name;
    std::vector<Vec3> corners;
  } rows[] = {
      {"a thin blade", {{0.3, 0.2, 0.4}, {5.2, 4.9, 0.6}, {5.4, 4.6, 0.5}}},
      {"a long quad on a slope", {{0.5, 4.9, 0.5}, {9.5, 4.9, 4.5}, {9.5, 5.2, 5.0}, {0.5, 5.2, 1.0}}},
      {"a long twisted quad", {{0.5, 0.5, 0.5}, {6.5, 5.5, 0.9}, {6.6, 5.9, 0.5}, {0.7, 0.9, 1.2}}},
  };
  for (const Row &r : rows) {
    CubeGrid cube;
    PolyData *poly = r.corners.size() == 3
                         ? cube.m.addPolyAt({r.corners[0], r.corners[1], r.corners[2]})
                         : cube.m.addPolyAt({r.corners[0], r.corners[1], r.corners[2], r.corners[3]});
    cube.build();
    const PolyMat3D &g = cube.m.grid();
    ASSERT_EQ(listPolys(g.bigPolyList).size(), 0u) << r.name;
    int32_t lo[3], hi[3];
    getPolygonCellRange(&g, poly, lo, hi);
    int boxCells = (hi[0] - lo[0] + 1) * (hi[1] - lo[1] + 1) * (hi[2] - lo[2] + 1);
    EXPECT_GT(boxCells, 20) << r.name;
    EXPECT_LE(2 * countCellsHolding(g, poly), boxCells) << r.name;
    checkTree(g, cube.m.mesh->polyList, r.name);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> weight(0.0, 1.0);
    for (int sample = 0; sample < 4000; sample++) {
      double w[4] = {0, 0, 0, 0}, sum = 0;
      for (int k = 0; k < poly->numCorners; k++) {
        // Corners, sides and the inside.
        w[k] = sample < 8 ? (k == sample % poly->numCorners) : sample < 400 && k > 1 ? 0 : weight(rng);
        sum += w[k];
      }
      if (sum == 0) continue;
      int cell[3];
      for (int axis = 0; axis < 3; axis++) {
        double p = 0;
        for (int k = 0; k < poly->numCorners; k++) p += w[k] / sum * poly->corners[k]->pos[axis];
        int at = (int)std::floor((p - g.boundsMin[axis]) / g.cellSize);
        cell[axis] = std::min(std::max(at, 0), 9);
      }
      std::vector<PolyData *> list = cellPolygons(g, cell[0], cell[1], cell[2]);
      ASSERT_NE(std::find(list.begin(), list.end(), poly), list.end())
          << r.name << ": sample " << sample << " in cell " << cell[0] << " " << cell[1] << " "
          << cell[2];
    }
  }
}

// A fan of many blades (those along the diagonals reach too many cells and go to the big
// list): the cell at the hub lists every long one, a cell whose first blade comes late in
// the fan writes its index in three bytes, and the runs of neighbouring blades take a byte
// each. Every cell's run reads back, each long blade is listed where its hull may meet a
// cell, and the lists take little more than a byte an entry.
TEST(PolyGrid, ManyLongPolygonsListAndReadBackInEveryCell) {
  HandMesh m;
  m.addMesh(corpus::fan(30000, true));
  m.build();
  const PolyMat3D &g = m.grid();
  checkTree(g, m.mesh->polyList, "fan of 30000");
  EXPECT_EQ(g.longBallCount + listPolys(g.bigPolyList).size(), 30000u);
  EXPECT_GT(g.longBallCount, 20000u);
  EXPECT_GT(g.longEntryCount, 20u * g.longBallCount);
  EXPECT_LT(g.longByteCount, g.longEntryCount + g.longEntryCount / 8);
  uint32_t longest = 0, latestFirst = 0;
  for (int cell = 0; cell < cellCount(g); cell++) {
    std::vector<uint32_t> indices = handmesh::cellLongIndices(g, cell);
    longest = std::max(longest, (uint32_t)indices.size());
    if (!indices.empty()) latestFirst = std::max(latestFirst, indices.front());
  }
  EXPECT_EQ(longest, g.longBallCount) << "the cell at the hub lists every long blade";
  EXPECT_GE(latestFirst, 1u << 14) << "some run starts with a three-byte index";
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> weight(0.0, 1.0);
  for (int sample = 0; sample < 2000; sample++) {
    const PolyData *poly = g.longBalls[rng() % g.longBallCount].poly;
    double w[3] = {weight(rng), weight(rng), weight(rng)}, sum = w[0] + w[1] + w[2];
    int cell[3];
    for (int axis = 0; axis < 3; axis++) {
      double p = 0;
      for (int k = 0; k < 3; k++) p += w[k] / sum * poly->corners[k]->pos[axis];
      int at = (int)std::floor((p - g.boundsMin[axis]) / g.cellSize);
      int count = axis == 0 ? g.numCellsX : axis == 1 ? g.numCellsY : g.numCellsZ;
      cell[axis] = std::min(std::max(at, 0), count - 1);
    }
    std::vector<PolyData *> list = cellPolygons(g, cell[0], cell[1], cell[2]);
    ASSERT_NE(std::find(list.begin(), list.end(), poly), list.end()) << "sample " << sample;
  }
}

TEST(PolyGrid, BoxEndingOnACellBoundaryReachesTheNextCell) {
  CubeGrid cube;
  PolyData *poly = addBoxSpanner(cube.m, {1.5, 1.5, 1.5}, {1.6, 1.6, 1.6});
  cube.build();
  // Now that the cell size is known, end the box exactly where cell 2 begins.
  double boundary = 2 * cube.m.grid().cellSize;
  poly->corners[1]->pos[0] = boundary;
  cube.m.refresh();
  cube.build();
  const PolyMat3D &g = cube.m.grid();
  EXPECT_EQ(countCellsHolding(g, poly), 2);
  EXPECT_EQ(listPolys(cellAt(g, 1, 1, 1)).front(), poly);
  EXPECT_EQ(listPolys(cellAt(g, 2, 1, 1)).front(), poly);
}

TEST(PolyGrid, CellListsRunInReverseOfThePolygonList) {
  CubeGrid cube;
  PolyData *older = addBoxSpanner(cube.m, {4.5, 4.5, 4.5}, {4.6, 4.6, 4.6});
  PolyData *newer = addBoxSpanner(cube.m, {4.7, 4.7, 4.7}, {4.8, 4.8, 4.8});
  cube.build();
  ASSERT_EQ(cube.m.mesh->polyList, newer);
  EXPECT_EQ(listPolys(cellAt(cube.m.grid(), 4, 4, 4)), (std::vector<PolyData *>{older, newer}));
}

// Every cell list and the big list, for comparing two builds.
std::vector<std::vector<PolyData *>> snapshotLists(const PolyMat3D &g) {
  std::vector<std::vector<PolyData *>> lists{listPolys(g.bigPolyList)};
  for (int cell = 0; cell < cellCount(g); cell++) lists.push_back(cellPolygons(g, cell));
  return lists;
}

TEST(PolyGrid, DestroyTwiceAndBuildTwiceAreHarmless) {
  ModuleAllocStats *stats = moduleAllocStats();
  int64_t liveBefore = stats->allocCount - stats->freeCount;
  {
    HandMesh m;
    for (int i = 0; i < 30; i++)
      addBoxSpanner(m, {i * 0.3, i * 0.1, 0}, {i * 0.3 + (i % 5) * 0.7, i * 0.1 + 0.2, 1});
    m.build();
    PolyMat3D first = m.grid();
    auto lists = snapshotLists(m.grid());
    m.build();
    const PolyMat3D &g = m.grid();
    EXPECT_EQ(g.numCellsX, first.numCellsX);
    EXPECT_EQ(g.numCellsY, first.numCellsY);
    EXPECT_EQ(g.numCellsZ, first.numCellsZ);
    EXPECT_EQ(g.cellSize, first.cellSize);
    EXPECT_EQ(snapshotLists(g), lists);
    checkTree(g, m.mesh->polyList, "second build");

    destroyMat3D(&m.grid());
    destroyMat3D(&m.grid());
    EXPECT_EQ(g.cells, nullptr);
    EXPECT_EQ(g.root, nullptr);
    EXPECT_EQ(g.bigPolyList, nullptr);
    EXPECT_EQ(g.entryBlocks, nullptr);
    EXPECT_EQ(g.nodeBlocks, nullptr);
    EXPECT_EQ(g.entryBlockCapacity, 0u);
    EXPECT_EQ(g.nodeBlockCapacity, 0u);
    EXPECT_EQ(g.cellSize, first.cellSize) << "sizes outlive the release";
    EXPECT_EQ(g.numCellsX, first.numCellsX);
  }
  EXPECT_EQ(stats->allocCount - stats->freeCount, liveBefore);
}

// Small triangles in two clusters and one far off leave most of the tree unlisted; a big
// triangle puts polygons in the root's own list.
TEST(PolyGrid, CastTreeHoldsTheListedSubtreesBreadthFirst) {
  for (int big : {0, 1, 100}) {
    bool withBig = big > 0;
    HandMesh m;
    // Two clusters, and a crowd of 300 in one corner cell that the compact tree splits.
    for (int i = 0; i < 300; i++) {
      double x = 2.9 + (i % 17) * 0.003, y = 0.01 + (i / 17) * 0.002, z = 0.9 + (i % 5) * 0.01;
      m.addPolyAt({{x, y, z}, {x + 0.002, y, z}, {x, y + 0.002, z + 0.001}});
    }
    for (int i = 0; i < 40; i++) {
      double x = (i % 7) * 0.05, y = (i / 7) * 0.05, z = (i % 3) * 0.04;
      m.addPolyAt({{x, y, z}, {x + 0.03, y, z}, {x, y + 0.03, z + 0.01}});
      m.addPolyAt(
          {{3 - x, 2 - y, 1 - z}, {3 - x, 2 - y - 0.02, 1 - z}, {3 - x - 0.02, 2 - y, 1 - z}});
    }
    m.addPolyAt({{1.5, 0.1, 0.9}, {1.52, 0.1, 0.9}, {1.5, 0.12, 0.9}});
    for (int i = 0; i < big; i++) m.addPolyAt({{0, 0, 0.01 * i}, {3, 2, 0}, {3, 0, 1}});
    m.build();
    const char *name = big == 100  ? "clusters and 100 big triangles"
                       : withBig ? "clusters and a big triangle"
                                 : "clusters";
    checkTree(m.grid(), m.mesh->polyList, name);
    EXPECT_LT(m.grid().castNodeCount, 150u) << name << ": empty subtrees are left out";
    uint32_t groups = 0;
    for (uint32_t i = 0; i < m.grid().castNodeCount; i++) groups += m.grid().castNodes[i].inCheckedCell;
    EXPECT_GE(groups, 6u) << name << ": the crowd is split into groups";
    // One big triangle stays the root's own ball; a hundred move to the big record.
    EXPECT_EQ(m.grid().castNodes[0].sphereCount, big == 1 ? 1u : 0u) << name;
    EXPECT_EQ(m.grid().castBigRecord != 0, big == 100) << name;
  }
}

TEST(PolyGrid, MeshWithoutPolygonsHasAnEmptyGrid) {
  HandMesh m;
  m.addPoint({1, 2, 3});
  EXPECT_EQ(m.build(), 0);
  EXPECT_EQ(m.grid().cells, nullptr);
  EXPECT_EQ(m.grid().root, nullptr);
}

TEST(PolyGrid, LonePolygonGetsAnEntryBlockThatHoldsIt) {
  HandMesh m;
  // A box of 3 x 3 x 3 of the 8 cells is impossible; this one covers all 8.
  PolyData *poly = m.addPolyAt({{0, 0, 0}, {1, 1, 1}, {1, 0, 1}});
  m.build();
  const PolyMat3D &g = m.grid();
  ASSERT_NE(g.cells, nullptr);
  EXPECT_GE(g.entryBlockCapacity, 1u);
  EXPECT_EQ(countCellsHolding(g, poly), 8);
}

// A pool block that fills up opens another; no allocation of the build may fail into a
// half-built grid.
TEST(PolyGrid, FailedAllocationLeavesAnEmptyGridAndNoLeak) {
  ModuleAllocStats *stats = moduleAllocStats();
  auto fill = [](HandMesh &m) {
    // Two polygons: blocks of 4 entries, while each spans 8 cells of a 2 x 2 x 2 grid.
    addBoxSpanner(m, {0, 0, 0}, {1, 1, 1});
    addBoxSpanner(m, {0, 0, 0}, {1, 1, 1});
  };
  // The same with a long blade among small triangles, for the long polygons' lists.
  auto fillWithLong = [](HandMesh &m) {
    for (int i = 0; i < 40; i++)
      m.addPolyAt({{i * 0.1, 0, 0}, {i * 0.1 + 0.05, 0, 0}, {i * 0.1, 0.05, 0.05}});
    m.addPolyAt({{0, 0, 0}, {3.9, 0.05, 0.05}, {3.9, 0.02, 0.04}});
  };
  {
    HandMesh m;
    fill(m);
    m.build();
    int blocks = 0;
    for (PolyMat3DBlock *b = m.grid().entryBlocks; b; b = b->next) blocks++;
    EXPECT_EQ(blocks, 4) << "16 entries in blocks of 4";
  }
  for (auto filler : {+fill, +fillWithLong}) {
    int64_t attemptsPerBuild;
    {
      HandMesh m;
      filler(m);
      int64_t before = stats->attempts;
      m.build();
      attemptsPerBuild = stats->attempts - before;
      if (filler == +fillWithLong) {
        EXPECT_EQ(m.grid().longBallCount, 1u);
      }
    }
    ASSERT_GT(attemptsPerBuild, 8);
    for (int64_t failing = 1; failing <= attemptsPerBuild; failing++) {
      int64_t live = stats->allocCount - stats->freeCount;
      {
        HandMesh m;
        filler(m);
        stats->failAt = stats->attempts + failing;
        EXPECT_EQ(m.build(), 0);
        stats->failAt = 0;
        const PolyMat3D &g = m.grid();
        EXPECT_EQ(g.cells, nullptr) << "allocation " << failing;
        EXPECT_EQ(g.root, nullptr) << "allocation " << failing;
        EXPECT_EQ(g.entryBlocks, nullptr) << "allocation " << failing;
        EXPECT_EQ(g.nodeBlocks, nullptr) << "allocation " << failing;
        EXPECT_EQ(g.longBalls, nullptr) << "allocation " << failing;
        EXPECT_EQ(g.longStarts, nullptr) << "allocation " << failing;
        EXPECT_EQ(g.longDeltas, nullptr) << "allocation " << failing;
        EXPECT_EQ(stats->allocCount - stats->freeCount, live) << "allocation " << failing;
      }
    }
  }
}

// A scattered layer of small triangles and two blades across it; step moves every
// point a little, as a drag step moves a skin.
void fillScattered(HandMesh &m, int step) {
  for (int i = 0; i < 60; i++) {
    double x = (i % 8) * 0.3 + 0.01 * step, y = (i / 8) * 0.25, z = (i % 5) * 0.1 - 0.02 * step;
    m.addPolyAt({{x, y, z}, {x + 0.2, y, z}, {x, y + 0.2, z + 0.05}});
  }
  double dx = 0.01 * step, dz = -0.02 * step;
  m.addPolyAt({{dx, 0, dz}, {2.2 + dx, 1.9, 0.3 + dz}, {2.3 + dx, 1.8, 0.3 + dz}});
  m.addPolyAt({{2.2 + dx, 0.1, dz}, {0.1 + dx, 1.9, 0.2 + dz}, {0.1 + dx, 1.8, 0.3 + dz}});
}

void movePoints(HandMesh &m, int step) {
  for (PointData &point : m.points) {
    point.pos[0] += 0.01 * step;
    point.pos[2] -= 0.02 * step;
  }
  m.refresh();
}

// A grid built again (as a skin's is after every step) takes over its last build's large
// blocks, holding stale contents: it must equal a fresh build of the same polygons, and a
// failure at any allocation of the rebuild must still leave an empty grid and no leak.
TEST(PolyGrid, RebuildOverItsOwnBlocksEqualsAFreshBuild) {
  ModuleAllocStats *stats = moduleAllocStats();
  int64_t live = stats->allocCount - stats->freeCount;
  int64_t freshAttempts, rebuildAttempts;
  {
    HandMesh moved, fresh;
    fillScattered(moved, 0);
    moved.build();
    movePoints(moved, 1);
    int64_t before = stats->attempts;
    moved.build();
    rebuildAttempts = stats->attempts - before;
    fillScattered(fresh, 1);
    before = stats->attempts;
    fresh.build();
    freshAttempts = stats->attempts - before;
    checkTree(moved.grid(), moved.mesh->polyList, "rebuilt");
    EXPECT_GE(moved.grid().longBallCount, 1u) << "a blade is listed as a long polygon";
    EXPECT_EQ(moved.grid().cellSize, fresh.grid().cellSize);
    ASSERT_EQ(cellCount(moved.grid()), cellCount(fresh.grid()));
    // Same lists, position by position (the two meshes' polygons pair up by index).
    auto indexList = [](HandMesh &m, int cell) {
      std::vector<size_t> out;
      for (PolyData *listed : cellPolygons(m.grid(), cell))
        for (size_t k = 0; k < m.polys.size(); k++)
          if (&m.polys[k] == listed) out.push_back(k);
      return out;
    };
    for (int cell = 0; cell < cellCount(fresh.grid()); cell++)
      EXPECT_EQ(indexList(moved, cell), indexList(fresh, cell)) << "cell " << cell;
    EXPECT_EQ(moved.grid().castNodeCount, fresh.grid().castNodeCount);
  }
  EXPECT_LT(rebuildAttempts, freshAttempts) << "the rebuild reuses its blocks";
  EXPECT_EQ(stats->allocCount - stats->freeCount, live);

  for (int64_t failing = 1; failing <= rebuildAttempts; failing++) {
    {
      HandMesh m;
      fillScattered(m, 0);
      m.build();
      movePoints(m, 1);
      stats->failAt = stats->attempts + failing;
      m.build();
      stats->failAt = 0;
      EXPECT_EQ(m.grid().cells, nullptr) << "allocation " << failing;
      EXPECT_EQ(m.grid().root, nullptr) << "allocation " << failing;
      EXPECT_EQ(m.grid().castNodes, nullptr) << "allocation " << failing;
    }
    EXPECT_EQ(stats->allocCount - stats->freeCount, live) << "allocation " << failing;
  }
}

TEST(PolyGrid, NonFiniteBoxesStayOutAndHugeOnesStayInside) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    const char *name;
    Vec3 a, b;  // corners of the odd polygon beside two ordinary ones
    bool odd_in_grid;
  } rows[] = {
      {"NaN corner", {nan, 0, 0}, {1, 1, 1}, false},
      {"infinite corner", {0, 0, 0}, {1, inf, 1}, false},
      {"huge but finite corner", {0, 0, 0}, {1e300, 1, 1}, true},
      {"extents that overflow", {-1e308, -1e308, -1e308}, {1e308, 1e308, 1e308}, true},
  };
  for (const Row &r : rows) {
    HandMesh m;
    PolyData *ordinary1 = addBoxSpanner(m, {0, 0, 0}, {1, 1, 0});
    PolyData *odd = m.addPolyAt({r.a, r.b, {0.5, 0.5, 0.5}});
    PolyData *ordinary2 = addBoxSpanner(m, {2, 2, 2}, {3, 3, 3});
    m.build();
    const PolyMat3D &g = m.grid();
    ASSERT_NE(g.cells, nullptr) << r.name;
    for (int axis = 0; axis < 3; axis++) {
      EXPECT_TRUE(std::isfinite(g.boundsMin[axis])) << r.name;
      EXPECT_TRUE(std::isfinite(g.boundsMax[axis])) << r.name;
    }
    auto listed = [&](PolyData *p) {
      int big = 0;
      for (PolyData *q : listPolys(g.bigPolyList)) big += q == p;
      return countCellsHolding(g, p) + big;
    };
    EXPECT_GT(listed(ordinary1), 0) << r.name;
    EXPECT_GT(listed(ordinary2), 0) << r.name;
    EXPECT_EQ(listed(odd) > 0, r.odd_in_grid) << r.name;
    EXPECT_LE(g.numCellsX, 257) << r.name;
    EXPECT_LE(g.numCellsY, 257) << r.name;
    EXPECT_LE(g.numCellsZ, 257) << r.name;
  }
}

TEST(PolyGrid, OnlyNonFiniteBoxesGiveAnEmptyGrid) {
  HandMesh m;
  m.addPolyAt({{std::nan(""), 0, 0}, {1, 1, 1}, {0, 1, 0}});
  m.build();
  EXPECT_EQ(m.grid().cells, nullptr);
  EXPECT_EQ(m.grid().root, nullptr);
}

}  // namespace
