// The polygon grid of a mesh: polygons sorted into cubic cells, with an octree over them.
//
// A cell's list holds the polygons whose bounding box reaches into the cell (a box that
// ends exactly on a cell boundary reaches into the cell that begins there), newest polygon
// of the mesh's list last. A polygon whose box spans more than B = max(C / 8, 27) of the C
// cells is kept once, in bigPolyList, which the root node tests. A polygon whose box spans
// more than kHullTestCells cells (a long thin triangle of a fan, a side of a long tube) is
// a long polygon: it has one ball of its own and is listed, outside the cell lists, only in
// the cells near the hull of its corners, found row by row, so that a build's entries,
// memory and time stay near linear in the polygons whatever their shape. A polygon whose
// box is not finite is in no list and is never hit. Every leaf of the octree is one cell;
// an inner node splits each axis it spans into a lower part of ceil(cells / 2) and an
// upper rest.
//
// A failed allocation leaves the grid empty, exactly as destroyMat3D leaves it.
#include "collision.h"
#include "hull_box.h"
#include "mesh/mesh.h"
#include "runtime/crt.h"
#include "runtime/pool.h"

// Below this largest extent the bounds are treated as a unit cube: such a mesh is a speck,
// and a cell size derived from it would only magnify rounding.
static const double kMinExtent = 4e-6;
// The bisection on the cell scale stops when its interval is this narrow.
static const double kScaleInterval = 1e-7;
enum { kMaxCellsPerAxis = 256, kMinTargetCells = 8, kMinBigPolyCells = 27, kHullTestCells = 8 };
// How far the hull test widens a cell: 1/64 of a cell, and 2^-30 of the largest coordinate
// in play for the rounding of the clipping (far more than its few ulps).
static const double kHullCellMargin = 1.0 / 64.0;
static const double kHullRoundingScale = 1.0 / 1073741824.0;
// Dividing by slightly less than 256 keeps the capped axis at 256 cells despite rounding.
static const double kCapDivisor = 255.9;
static GridListing stGridListing = kGridListByHull;

// Entries per block when the mesh is too small for the usual estimate to hold one.
enum { kMinEntryBlockCapacity = 4 };

static void freeBlocks(PolyMat3DBlock *block, size_t itemSize) {
  while (block) {
    PolyMat3DBlock *next = block->next;
    freePool(block->items, block->capacity, itemSize);
    moduleFree(block);
    block = next;
  }
}

static int isFiniteBox(const PolyData *poly) {
  for (int axis = 0; axis < 3; axis++)
    if (!isFiniteValue(poly->bboxMin[axis]) || !isFiniteValue(poly->bboxMax[axis])) return 0;
  return 1;
}

// Bounds over the finite polygon boxes; 0 when no polygon has a finite box.
static int computeGridBounds(const PolyData *polyList, double boundsMin[3], double boundsMax[3]) {
  int found = 0;
  for (const PolyData *poly = polyList; poly; poly = poly->next) {
    if (!isFiniteBox(poly)) continue;
    for (int axis = 0; axis < 3; axis++) {
      if (!found || poly->bboxMin[axis] < boundsMin[axis]) boundsMin[axis] = poly->bboxMin[axis];
      if (!found || poly->bboxMax[axis] > boundsMax[axis]) boundsMax[axis] = poly->bboxMax[axis];
    }
    found = 1;
  }
  return found;
}

// floor(extent / cellSize) + 1. Extents so large that they overflow to infinity give a
// cell size that divides into nothing sensible; such a quotient counts as 0, and any
// quotient is held far below the 32-bit range.
static int32_t countCellsAlong(double extent, double cellSize) {
  double quotient = extent / cellSize;
  if (!(quotient >= 0.0)) quotient = 0.0;
  if (quotient > 1e9) quotient = 1e9;
  return (int32_t)quotient + 1;
}

static void countCells(const double extents[3], double cellSize, int32_t counts[3]) {
  for (int axis = 0; axis < 3; axis++) counts[axis] = countCellsAlong(extents[axis], cellSize);
}

// Cell index of coordinate c along an axis, held inside the grid.
static int32_t cellIndexOf(double c, double boundsMin, double cellSize, int32_t count) {
  double quotient = (c - boundsMin) / cellSize;
  // No finite box lies below boundsMin, so only a NaN comes here: a box and bounds so far
  // apart that c - boundsMin and the cell size both overflow to infinity.
  if (!(quotient >= 0.0)) return 0;
  // Never taken: c is at most boundsMax, and rounding keeps order, so the quotient is at most
  // the extent's quotient, whose floor is the count less one (the count of a speck, from an
  // extent of 1, is larger still). It holds the index inside the cell array all the same.
  if (quotient >= (double)count) return count - 1;
  return (int32_t)quotient;
}

// Cell size by bisection on a scale of the largest extent, aiming at targetCells cells.
// The last trial's size and counts stand, so the total may miss the target either way.
static double bisectCellSize(const double extents[3], double largest, int32_t targetCells,
                             int32_t counts[3]) {
  double lo = 1.0 / (double)targetCells;
  double hi = 1.0;
  double cellSize;
  for (;;) {
    double scale = (hi + lo) * 0.5;
    cellSize = largest * scale;
    countCells(extents, cellSize, counts);
    // In doubles: the counts of a degenerate trial must not overflow the product.
    double total = (double)counts[0] * (double)counts[1] * (double)counts[2];
    if (total == (double)targetCells) break;
    if (total < (double)targetCells)
      hi = scale;
    else
      lo = scale;
    if (hi - lo < kScaleInterval) break;
  }
  return cellSize;
}

// Largest count: x when strictly largest, else z when it leads y and ties or leads x,
// else y. A capped axis gets 256 cells; a tied axis with a slightly larger extent 257.
static double capCellSize(const double extents[3], double cellSize, int32_t counts[3]) {
  int axis;
  if (counts[0] > counts[1] && counts[0] > counts[2])
    axis = 0;
  else if (counts[2] >= counts[0] && counts[2] > counts[1])
    axis = 2;
  else
    axis = 1;
  if (counts[axis] <= kMaxCellsPerAxis) return cellSize;
  cellSize = extents[axis] / kCapDivisor;
  countCells(extents, cellSize, counts);
  for (int i = 0; i < 3; i++)
    if (counts[i] > kMaxCellsPerAxis + 1) counts[i] = kMaxCellsPerAxis + 1;
  return cellSize;
}

static int32_t computeTargetCells(int32_t numPolys) {
  int32_t half = numPolys / 2;
  return half > kMinTargetCells ? half : kMinTargetCells;
}

// Extents, cell size and cell counts of the grid over the given bounds.
static double sizeGrid(const double boundsMin[3], const double boundsMax[3], int32_t numPolys,
                       int32_t counts[3]) {
  double extents[3];
  for (int axis = 0; axis < 3; axis++) extents[axis] = boundsMax[axis] - boundsMin[axis];
  double largest = extents[0];
  if (extents[1] > largest) largest = extents[1];
  if (extents[2] > largest) largest = extents[2];
  if (largest < kMinExtent) extents[0] = extents[1] = extents[2] = largest = 1.0;
  double cellSize = bisectCellSize(extents, largest, computeTargetCells(numPolys), counts);
  return capCellSize(extents, cellSize, counts);
}

// The large allocations of a grid's last build, offered to the next build of the same mesh.
// A skin's grid is built again after every step with nearly the same sizes, and taking
// fresh memory each time costs a page fault per page touched, which for a dense skin is
// more than filling the grid (the largest blocks come from the system and go back to it).
enum SpareKind {
  kSpareCells,
  kSpareEntries,
  kSpareNodes,
  kSpareSpheres,
  kSpareCastNodes,
  kSpareLongBalls,
  kSpareLongStarts,
  kSpareLongDeltas,
  kSpareKinds
};
struct GridSpares {
  void *memory[kSpareKinds];
  size_t bytes[kSpareKinds];
};

static void keepSpare(GridSpares *spares, SpareKind kind, void *memory, size_t bytes) {
  spares->memory[kind] = memory;
  spares->bytes[kind] = memory ? bytes : 0;
}

// The newest block's items, taken out of the block so that releasing the pool leaves them.
static void keepSpareItems(GridSpares *spares, SpareKind kind, PolyMat3DBlock *block,
                           size_t itemSize) {
  if (!block) return;
  releasePoolMemory(block->items, (size_t)block->capacity * itemSize);
  keepSpare(spares, kind, block->items, (size_t)block->capacity * itemSize);
  block->items = NULL;
  block->capacity = 0;
}

// The spare of this kind when it holds bytes without wasting more than half as much again;
// else a new allocation. The size actually held goes to *heldBytes.
static void *takeSpareOrAlloc(GridSpares *spares, SpareKind kind, size_t bytes, size_t *heldBytes) {
  void *memory = spares ? spares->memory[kind] : NULL;
  if (memory && spares->bytes[kind] >= bytes && spares->bytes[kind] - bytes <= bytes / 2) {
    if (heldBytes) *heldBytes = spares->bytes[kind];
    spares->memory[kind] = NULL;
    return memory;
  }
  if (heldBytes) *heldBytes = bytes;
  return moduleAlloc(bytes);
}

static void freeSpares(GridSpares *spares) {
  for (int kind = 0; kind < kSpareKinds; kind++) moduleFree(spares->memory[kind]);
}

static PolyMat3DBlock *allocBlockFrom(GridSpares *spares, SpareKind kind, uint32_t capacity,
                                      size_t itemSize) {
  PolyMat3DBlock *block = (PolyMat3DBlock *)moduleAlloc(sizeof(PolyMat3DBlock));
  if (!block) return NULL;
  size_t heldBytes;
  block->items = takeSpareOrAlloc(spares, kind, (size_t)capacity * itemSize, &heldBytes);
  if (!block->items) {
    moduleFree(block);
    return NULL;
  }
  // A spare block may hold a few more items than asked for; they are part of the block.
  if (heldBytes / itemSize <= UINT32_MAX) capacity = (uint32_t)(heldBytes / itemSize);
  adoptPoolMemory(block->items, (size_t)capacity * itemSize);
  block->used = 0;
  block->capacity = capacity;
  block->next = NULL;
  return block;
}

static PolyMat3DBlock *allocBlock(uint32_t capacity, size_t itemSize) {
  return allocBlockFrom(NULL, kSpareEntries, capacity, itemSize);
}

// One item from the newest block, opening a new block when it is full; null when that
// allocation fails.
static void *takeFromPool(PolyMat3DBlock **blocks, uint32_t blockCapacity, size_t itemSize) {
  PolyMat3DBlock *block = *blocks;
  if (!block || block->used >= block->capacity) {
    block = allocBlock(blockCapacity, itemSize);
    if (!block) return NULL;
    block->next = *blocks;
    *blocks = block;
  }
  void *item = takePoolRecord(block->items, block->used, block->capacity, itemSize);
  block->used++;
  return item;
}

static int pushEntry(PolyMat3D *grid, PolyData *poly, PolyMat3DEntry **head) {
  PolyMat3DEntry *entry = (PolyMat3DEntry *)takeFromPool(
      &grid->entryBlocks, grid->entryBlockCapacity, sizeof(PolyMat3DEntry));
  if (!entry) return 0;
  entry->poly = poly;
  entry->next = *head;
  *head = entry;
  return 1;
}

static int64_t countCovered(const int32_t lo[3], const int32_t hi[3]) {
  return (int64_t)(hi[0] - lo[0] + 1) * (hi[1] - lo[1] + 1) * (hi[2] - lo[2] + 1);
}

int getPolygonCellRange(const PolyMat3D *grid, const PolyData *poly, int32_t lo[3],
                        int32_t hi[3]) {
  const int32_t counts[3] = {grid->numCellsX, grid->numCellsY, grid->numCellsZ};
  for (int axis = 0; axis < 3; axis++) {
    lo[axis] =
        cellIndexOf(poly->bboxMin[axis], grid->boundsMin[axis], grid->cellSize, counts[axis]);
    hi[axis] =
        cellIndexOf(poly->bboxMax[axis], grid->boundsMin[axis], grid->cellSize, counts[axis]);
  }
  return countCovered(lo, hi) > grid->bigPolyCells;
}

static int isLongPolygon(const PolyMat3D *grid, const int32_t i0[3], const int32_t i1[3]) {
  return !grid->listsEveryBoxCell && countCovered(i0, i1) > kHullTestCells;
}

// The cell at position `at` (in cells from the grid's minimum) held within lo..hi.
static int32_t clampCellIndex(double at, int32_t lo, int32_t hi) {
  if (!(at > (double)lo)) return lo;
  return at < (double)hi ? (int32_t)at : hi;
}

// Bytes of a difference in longDeltas.
static uint32_t countDeltaBytes(uint32_t delta) {
  uint32_t bytes = 1;
  while (delta >= 0x80) {
    delta >>= 7;
    bytes++;
  }
  return bytes;
}

static uint8_t *writeDelta(uint8_t *at, uint32_t delta) {
  while (delta >= 0x80) {
    *at++ = (uint8_t)(delta | 0x80);
    delta >>= 7;
  }
  *at++ = (uint8_t)delta;
  return at;
}

// Lists long polygon number `index` in the cells of the range i0..i1 that its corners' hull
// may meet: row by row across the range's longest axis, the cells that the hull's extent
// within the row's slab (widened by longCellWiden) reaches, widened again by as much. The
// widening is a part of a cell and far more than the rounding of the clipping. A cell's
// entry is the difference from the index it listed last (lastIndex, from 0). With deltas
// null it counts bytes instead: for cell c in starts[c + 2]; else it writes at the byte
// starts[c + 1], which it moves on. Answers the number of cells.
static uint32_t listHullCells(const PolyMat3D *grid, const PolyData *poly, const int32_t i0[3],
                              const int32_t i1[3], uint32_t index, uint32_t *lastIndex,
                              uint32_t *starts, uint8_t *deltas) {
  int axis = 0;
  for (int k = 1; k < 3; k++)
    if (i1[k] - i0[k] > i1[axis] - i0[axis]) axis = k;
  const int a = (axis + 1) % 3, b = (axis + 2) % 3;
  const double widen = grid->longCellWiden;
  // A product by the reciprocal may put a bound one cell off where it falls within a unit
  // in the last place of a cell boundary, which the widening far outweighs.
  const double perCell = 1.0 / grid->cellSize;
  const double axisMin = grid->boundsMin[axis];
  const size_t strides[3] = {1, grid->strideY, grid->strideZ};
  uint32_t listed = 0;
  const double *corners[4];
  for (int k = 0; k < poly->numCorners; k++) corners[k] = poly->corners[k]->pos;
  HullSlices slices;
  prepareHullSlices(corners, poly->numCorners, axis, &slices);
  int32_t at[3];
  for (at[a] = i0[a]; at[a] <= i1[a]; at[a]++)
    for (at[b] = i0[b]; at[b] <= i1[b]; at[b]++) {
      double lo[3], hi[3];
      for (int k = a, n = 0; n < 2; k = b, n++) {
        lo[k] = grid->boundsMin[k] + at[k] * grid->cellSize - widen;
        hi[k] = grid->boundsMin[k] + (at[k] + 1) * grid->cellSize + widen;
      }
      double from, to;
      if (!getHullSpanInSlab(&slices, lo, hi, &from, &to)) continue;
      double firstAt = (from - widen - axisMin) * perCell, lastAt = (to + widen - axisMin) * perCell;
      int32_t first = clampCellIndex(firstAt, i0[axis], i1[axis]);
      int32_t last = clampCellIndex(lastAt, i0[axis], i1[axis]);
      size_t cell = (size_t)at[a] * strides[a] + (size_t)at[b] * strides[b] +
                    (size_t)first * strides[axis];
      for (int32_t c = first; c <= last; c++, listed++, cell += strides[axis]) {
        uint32_t delta = index - lastIndex[cell];
        lastIndex[cell] = index;
        if (deltas)
          starts[cell + 1] = (uint32_t)(writeDelta(deltas + starts[cell + 1], delta) - deltas);
        else
          starts[cell + 2] += countDeltaBytes(delta);
      }
    }
  return listed;
}

// Enters one polygon in the cells its box reaches, or once in bigPolyList when the box
// reaches more than bigPolyCells cells; a long polygon only counts (its cells are listed
// later). 0 when the entry pool cannot grow.
PolygonListing getPolygonListing(const PolyMat3D *grid, const PolyData *poly, int32_t lo[3],
                                 int32_t hi[3]) {
  if (getPolygonCellRange(grid, poly, lo, hi)) return kListedBig;
  return isLongPolygon(grid, lo, hi) ? kListedLong : kListedInRange;
}

int listsPolygonInCell(const PolyMat3D *grid, size_t cell, const PolyData *poly,
                       PolygonListing listing) {
  TS_ASSERT(listing != kListedBig);
  if (listing == kListedInRange) return 1;
  if (!grid->longStarts) return 0;
  const uint8_t *at = grid->longDeltas + grid->longStarts[cell];
  const uint8_t *end = grid->longDeltas + grid->longStarts[cell + 1];
  for (uint32_t index = 0; at < end;) {
    index += readLongDelta(&at);
    if (grid->longBalls[index].poly == poly) return 1;
  }
  return 0;
}

static int enterPolygon(PolyMat3D *grid, PolyData *poly) {
  int32_t i0[3], i1[3];
  if (getPolygonCellRange(grid, poly, i0, i1)) return pushEntry(grid, poly, &grid->bigPolyList);
  if (isLongPolygon(grid, i0, i1)) {
    grid->longBallCount++;
    return 1;
  }
  int32_t at[3];
  for (at[2] = i0[2]; at[2] <= i1[2]; at[2]++)
    for (at[1] = i0[1]; at[1] <= i1[1]; at[1]++)
      for (at[0] = i0[0]; at[0] <= i1[0]; at[0]++) {
        size_t cell = (size_t)at[0] + (size_t)at[1] * grid->strideY + (size_t)at[2] * grid->strideZ;
        if (!pushEntry(grid, poly, &grid->cells[cell])) return 0;
      }
  return 1;
}

static PolyMat3DNode *newNode(PolyMat3D *grid, PolyMat3DNode *parent) {
  PolyMat3DNode *node = (PolyMat3DNode *)takeFromPool(&grid->nodeBlocks, grid->nodeBlockCapacity,
                                                      sizeof(PolyMat3DNode));
  if (!node) return NULL;
  memset(node, 0, sizeof *node);
  node->pending = 1;
  node->hasChildren = 255;
  node->parent = parent;
  return node;
}

static PolyMat3DNode *makeRootNode(PolyMat3D *grid) {
  PolyMat3DNode *root = newNode(grid, NULL);
  if (!root) return NULL;
  const int32_t counts[3] = {grid->numCellsX, grid->numCellsY, grid->numCellsZ};
  root->entries = grid->bigPolyList;
  for (int axis = 0; axis < 3; axis++) {
    root->cellMin[axis] = 0;
    root->cellMax[axis] = counts[axis] - 1;
    root->boxMin[axis] = grid->boundsMin[axis];
    root->boxMax[axis] = grid->boundsMin[axis] + (double)counts[axis] * grid->cellSize;
  }
  return root;
}

// Splits an inner node into its 2, 4 or 8 children and links them, in slot order, to be
// visited before the node is visited again. Answers the first child, or null when the
// node pool cannot grow.
static PolyMat3DNode *splitNode(PolyMat3D *grid, PolyMat3DNode *node) {
  int32_t lowCells[3];
  int partCount[3];
  for (int axis = 0; axis < 3; axis++) {
    int32_t r = node->cellMax[axis] - node->cellMin[axis];
    lowCells[axis] = (r + 2) / 2;
    partCount[axis] = r > 0 ? 2 : 1;
    node->split[axis] = node->boxMin[axis] + (double)lowCells[axis] * grid->cellSize;
  }
  PolyMat3DNode *first = NULL, *last = NULL;
  for (int slot = 0; slot < 8; slot++) {
    node->children[slot] = NULL;
    const int high[3] = {slot & 1, (slot >> 1) & 1, (slot >> 2) & 1};
    if (high[0] >= partCount[0] || high[1] >= partCount[1] || high[2] >= partCount[2]) continue;
    PolyMat3DNode *child = newNode(grid, node);
    if (!child) return NULL;
    for (int axis = 0; axis < 3; axis++) {
      if (high[axis]) {
        child->cellMin[axis] = node->cellMin[axis] + lowCells[axis];
        child->cellMax[axis] = node->cellMax[axis];
        child->boxMin[axis] = node->split[axis];
        child->boxMax[axis] = node->boxMax[axis];
      } else {
        child->cellMin[axis] = node->cellMin[axis];
        child->cellMax[axis] = node->cellMin[axis] + lowCells[axis] - 1;
        child->boxMin[axis] = node->boxMin[axis];
        child->boxMax[axis] = node->split[axis];
      }
    }
    node->children[slot] = child;
    if (last)
      last->next = child;
    else
      first = child;
    last = child;
  }
  last->next = node;
  node->pending = 0;
  return first;
}

static void growBox(PolyMat3DNode *node, const float addMin[3], const float addMax[3]) {
  for (int axis = 0; axis < 3; axis++) {
    if (!node->listed || addMin[axis] < node->polyBoxMin[axis])
      node->polyBoxMin[axis] = addMin[axis];
    if (!node->listed || addMax[axis] > node->polyBoxMax[axis])
      node->polyBoxMax[axis] = addMax[axis];
  }
  node->listed = 1;
}

// A float ball that holds the polygon's box: the centre is rounded to float, and the
// radius grows by that rounding (at most 2^-24 of each coordinate) and is rounded up.
static void makeSphere(PolyData *poly, PolyMat3DSphere *sphere) {
  double radius2 = 0.0, shift = 0.0;
  for (int axis = 0; axis < 3; axis++) {
    double centre = (poly->bboxMin[axis] + poly->bboxMax[axis]) * 0.5;
    double half = (poly->bboxMax[axis] - poly->bboxMin[axis]) * 0.5;
    radius2 += half * half;
    sphere->centre[axis] = (float)centre;
    shift += fabs(centre - (double)sphere->centre[axis]);
  }
  // The slack covers the rounding of the squares, the sums and the root (see the rounding
  // of the fast walk in collision.h).
  double radius = (sqrt(radius2) + shift) * (1.0 + 1.0 / 1048576.0) + 1e-300;
  sphere->radius = floatAtOrAbove(radius);
  sphere->poly = poly;
}

// A leaf that lists long polygons holds their parts in its cell, so its box of polygons
// grows by the cell's box as the listing widened it (a hit of such a polygon lies in a cell
// that lists it, and that cell's box holds it).
static void listLongPolygonsOf(const PolyMat3D *grid, PolyMat3DNode *node) {
  if (!grid->longStarts || node->hasChildren) return;
  size_t cell = getLeafCell(grid, node);
  if (grid->longStarts[cell] == grid->longStarts[cell + 1]) return;
  float boxMin[3], boxMax[3];
  for (int axis = 0; axis < 3; axis++) {
    boxMin[axis] = floatAtOrBelow(node->boxMin[axis] - grid->longCellWiden);
    boxMax[axis] = floatAtOrAbove(node->boxMax[axis] + grid->longCellWiden);
  }
  growBox(node, boxMin, boxMax);
}

static void listPolygonsOf(PolyMat3D *grid, PolyMat3DNode *node, const PolyMat3DEntry *entry) {
  node->sphereStart = grid->sphereCapacity;
  node->sphereCount = 0;
  for (; entry; entry = entry->next) {
    PolyData *poly = entry->poly;
    makeSphere(poly, &grid->spheres[node->sphereStart + node->sphereCount++]);
    float boxMin[3], boxMax[3];
    for (int axis = 0; axis < 3; axis++) {
      boxMin[axis] = floatAtOrBelow(poly->bboxMin[axis]);
      boxMax[axis] = floatAtOrAbove(poly->bboxMax[axis]);
    }
    growBox(node, boxMin, boxMax);
  }
}

// What a cast needs to pass by a subtree: whether it lists any polygon, and where those
// polygons lie. The children are complete when this runs.
static void gatherListedPolygons(PolyMat3D *grid, PolyMat3DNode *node, uint32_t *listedCount) {
  listPolygonsOf(grid, node, node->entries);
  grid->sphereCapacity += node->sphereCount;
  listLongPolygonsOf(grid, node);
  if (node->hasChildren) {
    for (int slot = 0; slot < 8; slot++) {
      const PolyMat3DNode *child = node->children[slot];
      if (!child || !child->listed) continue;
      node->listedChildren |= (uint8_t)(1 << slot);
      growBox(node, child->polyBoxMin, child->polyBoxMax);
    }
  }
  if (node->listed) {
    (*listedCount)++;
    if (!node->listedChildren)
      *listedCount += countCrowdedGroups(node->sphereCount);
    else if (node == grid->root && countCrowdedGroups(node->sphereCount) > 0)
      *listedCount += 1 + countCrowdedGroups(node->sphereCount);
  }
}

// Depth first without recursion: a node is split on its first visit, its children are
// visited next and lead back to it, and its second visit moves on along its own link.
static int subdivideTree(PolyMat3D *grid, uint32_t *listedCount) {
  PolyMat3DNode *node = grid->root;
  while (node) {
    if (!node->pending) {
      gatherListedPolygons(grid, node, listedCount);
      node = node->next;
      continue;
    }
    if (node->cellMin[0] == node->cellMax[0] && node->cellMin[1] == node->cellMax[1] &&
        node->cellMin[2] == node->cellMax[2]) {
      // A one-cell root only arises from extents that overflow; its big list is then
      // empty, since no box can span more cells than the grid has.
      node->entries =
          grid->cells[(size_t)node->cellMin[0] + (size_t)node->cellMin[1] * grid->strideY +
                      (size_t)node->cellMin[2] * grid->strideZ];
      node->pending = 0;
      node->hasChildren = 0;
      gatherListedPolygons(grid, node, listedCount);
      node = node->next;
      continue;
    }
    node = splitNode(grid, node);
    if (!node) return 0;
  }
  return 1;
}

// The octree's node count, known before it is built: every cell is a leaf and every inner
// node halves each axis it spans, independently of the others. A level's nodes are then the
// combinations of the axes' segments at that level, less those that descend from leaves
// above (whose segments were all one cell wide a level earlier). Grows no faster than the
// cells (at most 2 C - 1), so the node pool holds exactly the tree.
static uint32_t countTreeNodes(const int32_t counts[3]) {
  // Segments of each axis by width; a level halves the wider ones into ceil and floor. A
  // capped grid may keep 257 cells on a tied axis.
  enum { kWidths = kMaxCellsPerAxis + 2 };
  size_t widths[3][kWidths];
  memset(widths, 0, sizeof widths);
  for (int axis = 0; axis < 3; axis++) TS_ASSERT(counts[axis] >= 1 && counts[axis] < kWidths);
  for (int axis = 0; axis < 3; axis++) widths[axis][counts[axis]] = 1;
  size_t nodes = 1;
  for (;;) {
    size_t combinations = 1, leaves = 1;
    int wide = 0;
    for (int axis = 0; axis < 3; axis++) {
      size_t next[kWidths];
      memset(next, 0, sizeof next);
      next[1] = widths[axis][1];
      for (int width = 2; width <= counts[axis]; width++) {
        next[(width + 1) / 2] += widths[axis][width];
        next[width / 2] += widths[axis][width];
        if (widths[axis][width]) wide = 1;
      }
      leaves *= widths[axis][1];
      size_t segments = 0;
      for (int width = 1; width <= counts[axis]; width++) segments += next[width];
      combinations *= segments;
      memcpy(widths[axis], next, sizeof next);
    }
    if (!wide) break;
    nodes += combinations - leaves;
  }
  return (uint32_t)nodes;
}

// Lists the long polygons that enterPolygon counted: a ball each, and their cells by two
// walks over their hulls, one that counts the cells' bytes and one that fills them (a list
// of the cells found in the first walk would cost more in fresh memory than the second
// walk costs). 0 when an allocation fails or the bytes would pass the 32-bit range.
static int listLongPolygons(PolyMat3D *grid, const MeshData *mesh, size_t cellCount,
                            GridSpares *spares) {
  if (grid->longBallCount == 0) return 1;
  grid->longBalls = (PolyMat3DSphere *)takeSpareOrAlloc(
      spares, kSpareLongBalls, (size_t)grid->longBallCount * sizeof(PolyMat3DSphere), NULL);
  grid->longStarts = (uint32_t *)takeSpareOrAlloc(spares, kSpareLongStarts,
                                                  (cellCount + 2) * sizeof(uint32_t), NULL);
  uint32_t *lastIndex = (uint32_t *)moduleAlloc(cellCount * sizeof(uint32_t));
  int done = grid->longBalls && grid->longStarts && lastIndex;
  if (done) memset(grid->longStarts, 0, (cellCount + 2) * sizeof(uint32_t));
  uint64_t entries = 0;
  for (int fill = 0; fill < 2 && done; fill++) {
    memset(lastIndex, 0, cellCount * sizeof(uint32_t));
    uint32_t index = 0;
    for (PolyData *poly = mesh->polyList; poly; poly = poly->next) {
      int32_t i0[3], i1[3];
      if (!isFiniteBox(poly) || getPolygonCellRange(grid, poly, i0, i1) ||
          !isLongPolygon(grid, i0, i1))
        continue;
      if (!fill) makeSphere(poly, &grid->longBalls[index]);
      entries += listHullCells(grid, poly, i0, i1, index, lastIndex, grid->longStarts,
                               fill ? grid->longDeltas : NULL);
      index++;
    }
    if (fill) break;
    // Cell c's bytes are at c + 2; afterwards c + 1 holds where its run begins, and moves on
    // as the run fills, to end where the next run begins.
    uint64_t bytes = 0;
    for (size_t c = 2; c < cellCount + 2; c++) {
      bytes += grid->longStarts[c];
      grid->longStarts[c] = (uint32_t)bytes;
    }
    grid->longEntryCount = (uint32_t)entries;
    grid->longByteCount = (uint32_t)bytes;
    done = bytes <= UINT32_MAX && entries <= UINT32_MAX;
    if (done) {
      grid->longDeltas = (uint8_t *)takeSpareOrAlloc(spares, kSpareLongDeltas,
                                                     bytes ? (size_t)bytes : 1, NULL);
      done = grid->longDeltas != NULL;
    }
  }
  moduleFree(lastIndex);
  return done;
}

static int fillGrid(PolyMat3D *grid, MeshData *mesh, GridSpares *spares) {
  int32_t counts[3];
  grid->cellSize = sizeGrid(grid->boundsMin, grid->boundsMax, mesh->numPolys, counts);
  grid->numCellsX = counts[0];
  grid->numCellsY = counts[1];
  grid->numCellsZ = counts[2];
  grid->strideY = (uint32_t)counts[0];
  grid->strideZ = (uint32_t)counts[0] * (uint32_t)counts[1];
  size_t cellCount = (size_t)grid->strideZ * (size_t)counts[2];
  grid->cells = (PolyMat3DEntry **)takeSpareOrAlloc(spares, kSpareCells,
                                                    cellCount * sizeof(PolyMat3DEntry *), NULL);
  if (!grid->cells) return 0;
  memset(grid->cells, 0, cellCount * sizeof(PolyMat3DEntry *));

  // 4 x floor(numPolys / 2), held within 32 bits, and at least a few for a lone polygon.
  int64_t entryCapacity = 4 * (int64_t)(mesh->numPolys > 0 ? mesh->numPolys / 2 : 0);
  if (entryCapacity < kMinEntryBlockCapacity) entryCapacity = kMinEntryBlockCapacity;
  if (entryCapacity > (int64_t)UINT32_MAX) entryCapacity = (int64_t)UINT32_MAX;
  grid->entryBlockCapacity = (uint32_t)entryCapacity;
  grid->entryBlocks =
      allocBlockFrom(spares, kSpareEntries, grid->entryBlockCapacity, sizeof(PolyMat3DEntry));
  if (!grid->entryBlocks) return 0;

  grid->listsEveryBoxCell = stGridListing == kGridListByBox;
  grid->bigPolyCells = (int64_t)(cellCount / 8);
  if (grid->bigPolyCells < kMinBigPolyCells) grid->bigPolyCells = kMinBigPolyCells;
  double largest = 0.0;
  for (int axis = 0; axis < 3; axis++) {
    if (fabs(grid->boundsMin[axis]) > largest) largest = fabs(grid->boundsMin[axis]);
    if (fabs(grid->boundsMax[axis]) > largest) largest = fabs(grid->boundsMax[axis]);
  }
  grid->longCellWiden = grid->cellSize * kHullCellMargin + largest * kHullRoundingScale;
  uint32_t gridIndex = 0;
  for (PolyData *poly = mesh->polyList; poly; poly = poly->next) {
    poly->gridIndex = gridIndex++;
    if (isFiniteBox(poly) && !enterPolygon(grid, poly)) return 0;
  }
  if (!listLongPolygons(grid, mesh, cellCount, spares)) return 0;

  // One ball per entry; the capacity counts them out again as the tree is finished.
  size_t entryCount = 0;
  for (const PolyMat3DBlock *block = grid->entryBlocks; block; block = block->next)
    entryCount += block->used;
  if (entryCount > UINT32_MAX) return 0;
  grid->spheres = (PolyMat3DSphere *)takeSpareOrAlloc(
      spares, kSpareSpheres, (entryCount ? entryCount : 1) * sizeof(PolyMat3DSphere), NULL);
  if (!grid->spheres) return 0;
  grid->sphereCapacity = 0;

  grid->nodeBlockCapacity = countTreeNodes(counts);
  grid->nodeBlocks =
      allocBlockFrom(spares, kSpareNodes, grid->nodeBlockCapacity, sizeof(PolyMat3DNode));
  if (!grid->nodeBlocks) return 0;
  grid->root = makeRootNode(grid);
  if (!grid->root) return 0;
  uint32_t listedCount = 0;
  if (!subdivideTree(grid, &listedCount)) return 0;
  if (listedCount == 0) return 1;
  void *castTree = takeSpareOrAlloc(spares, kSpareCastNodes, castTreeSize(listedCount), NULL);
  if (!castTree) return 0;
  makeCastTree(grid, castTree, listedCount);
  return 1;
}

// Takes the large allocations out of the grid before it is released.
static void keepSparesOf(PolyMat3D *grid, GridSpares *spares) {
  memset(spares, 0, sizeof *spares);
  if (!grid->cells) return;
  size_t cellCount = (size_t)grid->numCellsX * (size_t)grid->numCellsY * (size_t)grid->numCellsZ;
  keepSpare(spares, kSpareCells, grid->cells, cellCount * sizeof(PolyMat3DEntry *));
  grid->cells = NULL;
  keepSpareItems(spares, kSpareEntries, grid->entryBlocks, sizeof(PolyMat3DEntry));
  keepSpareItems(spares, kSpareNodes, grid->nodeBlocks, sizeof(PolyMat3DNode));
  keepSpare(spares, kSpareSpheres, grid->spheres,
            (size_t)grid->sphereCapacity * sizeof(PolyMat3DSphere));
  grid->spheres = NULL;
  keepSpare(spares, kSpareCastNodes, grid->castNodes, castTreeSize(grid->castNodeCount));
  grid->castNodes = NULL;
  grid->castBoxes = NULL;
  keepSpare(spares, kSpareLongBalls, grid->longBalls,
            (size_t)grid->longBallCount * sizeof(PolyMat3DSphere));
  grid->longBalls = NULL;
  keepSpare(spares, kSpareLongStarts, grid->longStarts, (cellCount + 2) * sizeof(uint32_t));
  grid->longStarts = NULL;
  keepSpare(spares, kSpareLongDeltas, grid->longDeltas, grid->longByteCount);
  grid->longDeltas = NULL;
}

void setGridListing(GridListing listing) {
  TS_ASSERT(listing == kGridListByHull || listing == kGridListByBox);
  stGridListing = listing;
}

GridListing getGridListing(void) {
  return stGridListing;
}

int32_t makePolyMat3D(MeshData *mesh) {
  TS_ASSERT(mesh);
  PolyMat3D *grid = &mesh->polyMat;
  GridSpares spares;
  keepSparesOf(grid, &spares);
  // The index outlives the grid's release, to be refitted over the same polygons.
  CastIndex index = grid->castIndex;
  memset(&grid->castIndex, 0, sizeof grid->castIndex);
  destroyMat3D(grid);
  if (mesh->polyList && computeGridBounds(mesh->polyList, grid->boundsMin, grid->boundsMax) &&
      !fillGrid(grid, mesh, &spares))
    destroyMat3D(grid);
  freeSpares(&spares);
  grid->largestCoordinate = 0.0;
  if (grid->root)
    for (int axis = 0; axis < 3; axis++) {
      const double bounds[4] = {grid->root->boxMin[axis], grid->root->boxMax[axis],
                                grid->boundsMin[axis], grid->boundsMax[axis]};
      for (int i = 0; i < 4; i++)
        if (fabs(bounds[i]) > grid->largestCoordinate) grid->largestCoordinate = fabs(bounds[i]);
    }
  grid->castIndex = index;
  if (!grid->root)
    destroyCastIndex(&grid->castIndex);
  else if (!updateCastIndex(&grid->castIndex, mesh))
    destroyMat3D(grid);
  return 0;
}

int32_t destroyMat3D(PolyMat3D *grid) {
  destroyCastIndex(&grid->castIndex);
  freeBlocks(grid->entryBlocks, sizeof(PolyMat3DEntry));
  grid->entryBlocks = NULL;
  grid->entryBlockCapacity = 0;
  moduleFree(grid->cells);
  grid->cells = NULL;
  grid->bigPolyList = NULL;
  freeBlocks(grid->nodeBlocks, sizeof(PolyMat3DNode));
  grid->nodeBlocks = NULL;
  grid->nodeBlockCapacity = 0;
  grid->root = NULL;
  moduleFree(grid->spheres);
  grid->spheres = NULL;
  grid->sphereCapacity = 0;
  moduleFree(grid->castNodes);
  grid->castNodes = NULL;
  grid->castNodeCount = 0;
  grid->castBigRecord = 0;
  grid->castBoxes = NULL;
  grid->castBoxStride = 0;
  moduleFree(grid->longBalls);
  grid->longBalls = NULL;
  grid->longBallCount = 0;
  moduleFree(grid->longStarts);
  grid->longStarts = NULL;
  moduleFree(grid->longDeltas);
  grid->longDeltas = NULL;
  grid->longByteCount = 0;
  grid->longEntryCount = 0;
  return 0;
}
