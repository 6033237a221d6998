// The compact tree the casts walk: every listed octree node once, breadth first, so that a
// node's listed children follow one another in slot order.
//
// A crowded cell (a detailed body in the few cells of a grid sized by a large neighbour)
// would have every cast that enters it test its polygons one by one, so a listed node
// without listed children that holds more than kCrowdedCell balls is searched like a small
// tree: its balls are halved at the median of their centres along their longest spread,
// down to groups of at most kCrowdedCell, each group a record of its own. Such a record
// keeps the cell box of the node it splits (its polygons are in that cell's list, which the
// plain walk enters or not as a whole, so a cast that reaches a group has passed that box
// already) and the plane between its halves as the split plane that orders them. The
// root's own list (the polygons too big for the cells, as a fan's long blades can be in
// great number) is split the same way when the root also has listed children: its groups
// then hang below one record of their own (castBigRecord), which a cast takes once it has
// passed the root's box. The order of the balls changes within the node; which of two polygons
// at one distance a cast keeps does not depend on it (see the casts).
//
// A cast looks at many more nodes than it enters (most lie off the line), and an octree
// node spreads what it needs over four cache lines; here the box test that rejects a node,
// the planes that order its children and the links to them share one record, and the boxes of a node's children
// lie side by side in float rows that one SSE2 pass reads four at a time.
#include "collision.h"
#include "mesh/mesh.h"
#include "runtime/crt.h"

// Entries past the last node: a pass over the children of the last nodes may read up to
// seven entries beyond them, and four more round the stride up to whole SSE2 registers.
static uint32_t castBoxStrideFor(uint32_t listedCount) {
  return (listedCount + 8 + 3) & ~3u;
}

enum { kCrowdedCell = 64 };

// The box rows of record index: centre and half of lo..hi, rounded to hold it.
static void writeBoxRows(const PolyMat3D *grid, uint32_t index, const double lo3[3],
                         const double hi3[3]) {
  float *boxes = grid->castBoxes;
  const uint32_t stride = grid->castBoxStride;
  for (int axis = 0; axis < 3; axis++)
    roundIntervalToFloat(lo3[axis], hi3[axis], &boxes[(kCastBoxCentreX + axis) * stride + index],
                         &boxes[(kCastBoxHalfX + axis) * stride + index]);
}

static void copyCastFields(const PolyMat3D *grid, const PolyMat3DNode *node, uint32_t index) {
  double lo[3], hi[3];
  for (int axis = 0; axis < 3; axis++) {
    lo[axis] = node->polyBoxMin[axis];
    hi[axis] = node->polyBoxMax[axis];
  }
  writeBoxRows(grid, index, lo, hi);
  PolyMat3DCastNode *castNode = &grid->castNodes[index];
  castNode->firstChild = 0;
  castNode->listedChildren = node->listedChildren;
  castNode->inCheckedCell = 0;
  castNode->sphereStart = node->sphereStart;
  castNode->sphereCount = node->sphereCount;
  castNode->longStart = 0;
  castNode->longBytes = 0;
  if (grid->longStarts && !node->hasChildren) {
    size_t cell = getLeafCell(grid, node);
    castNode->longStart = grid->longStarts[cell];
    castNode->longBytes = grid->longStarts[cell + 1] - grid->longStarts[cell];
  }
  castNode->node = node;
  for (int axis = 0; axis < 3; axis++) {
    castNode->cellBox[axis] = node->boxMin[axis];
    castNode->cellBox[3 + axis] = node->boxMax[axis];
    castNode->split[axis] = node->split[axis];
  }
}

uint32_t countCrowdedGroups(uint32_t balls) {
  if (balls <= kCrowdedCell) return 0;
  uint32_t low = balls - balls / 2;
  return 2 + countCrowdedGroups(low) + countCrowdedGroups(balls / 2);
}

static double centreOf(const PolyMat3DSphere *ball, int axis) {
  return (double)ball->centre[axis];
}

// Puts the ball of rank k (by centre along axis) at k, the smaller before it and the
// larger after it (quickselect; ties in any order).
static void selectBall(PolyMat3DSphere *balls, uint32_t count, uint32_t k, int axis) {
  uint32_t lo = 0, hi = count - 1;
  while (lo < hi) {
    double pivot = centreOf(&balls[lo + (hi - lo) / 2], axis);
    uint32_t i = lo, j = hi;
    for (;;) {
      while (centreOf(&balls[i], axis) < pivot) i++;
      while (centreOf(&balls[j], axis) > pivot) j--;
      if (i >= j) break;
      PolyMat3DSphere swap = balls[i];
      balls[i] = balls[j];
      balls[j] = swap;
      i++;
      j--;
    }
    // balls[lo..j] hold no larger centre than balls[j + 1..hi].
    if (k <= j)
      hi = j;
    else
      lo = j + 1;
  }
}

// A group record of `count` balls from `start`, in the cell of `parent`: its box holds the
// boxes of its polygons.
static void makeGroupRecord(const PolyMat3D *grid, const PolyMat3DCastNode *parent,
                            uint32_t index, uint32_t start, uint32_t count) {
  double lo[3] = {0.0, 0.0, 0.0}, hi[3] = {0.0, 0.0, 0.0};
  for (uint32_t b = 0; b < count; b++) {
    const PolyData *poly = grid->spheres[start + b].poly;
    for (int axis = 0; axis < 3; axis++) {
      if (b == 0 || poly->bboxMin[axis] < lo[axis]) lo[axis] = poly->bboxMin[axis];
      if (b == 0 || poly->bboxMax[axis] > hi[axis]) hi[axis] = poly->bboxMax[axis];
    }
  }
  writeBoxRows(grid, index, lo, hi);
  PolyMat3DCastNode *record = &grid->castNodes[index];
  *record = *parent;
  record->firstChild = 0;
  record->listedChildren = 0;
  record->inCheckedCell = 1;
  record->sphereStart = start;
  record->sphereCount = count;
  record->longStart = 0;
  record->longBytes = 0;
  for (int axis = 0; axis < 3; axis++) record->split[axis] = parent->cellBox[3 + axis];
}

// Halves the balls of a crowded record into two group records at `used`: the lower half
// along the longest spread of their centres in slot 0, the upper in the slot of that axis.
static void splitCrowdedRecord(const PolyMat3D *grid, uint32_t index, uint32_t *used) {
  PolyMat3DCastNode *record = &grid->castNodes[index];
  PolyMat3DSphere *balls = grid->spheres + record->sphereStart;
  uint32_t count = record->sphereCount;
  // The first ball sets both (a crowded record has many); the zeros quiet the optimiser.
  double lo[3] = {0.0, 0.0, 0.0}, hi[3] = {0.0, 0.0, 0.0};
  for (uint32_t b = 0; b < count; b++)
    for (int axis = 0; axis < 3; axis++) {
      double c = centreOf(&balls[b], axis);
      if (b == 0 || c < lo[axis]) lo[axis] = c;
      if (b == 0 || c > hi[axis]) hi[axis] = c;
    }
  int axis = 0;
  for (int k = 1; k < 3; k++)
    if (hi[k] - lo[k] > hi[axis] - lo[axis]) axis = k;
  uint32_t low = count - count / 2;
  selectBall(balls, count, low, axis);
  // Slot 0 and the slot whose bit for this axis is set (a slot is x + 2 y + 4 z).
  record->listedChildren = (uint8_t)(1u | 1u << (1u << axis));
  record->split[axis] = centreOf(&balls[low], axis);
  makeGroupRecord(grid, record, (*used)++, record->sphereStart, low);
  makeGroupRecord(grid, record, (*used)++, record->sphereStart + low, count - low);
  record->sphereCount = 0;
}

size_t castTreeSize(uint32_t listedCount) {
  return (size_t)listedCount * sizeof(PolyMat3DCastNode) +
         (size_t)kCastBoxRows * castBoxStrideFor(listedCount) * sizeof(float);
}

void makeCastTree(PolyMat3D *grid, void *memory, uint32_t listedCount) {
  TS_ASSERT(grid->root && grid->root->listed && listedCount > 0);
  grid->castNodes = (PolyMat3DCastNode *)memory;
  grid->castBoxes = (float *)(grid->castNodes + listedCount);
  grid->castBoxStride = castBoxStrideFor(listedCount);
  memset(grid->castBoxes, 0, (size_t)kCastBoxRows * grid->castBoxStride * sizeof(float));
  uint32_t used = 1;
  grid->castBigRecord = 0;
  copyCastFields(grid, grid->root, 0);
  for (uint32_t i = 0; i < used; i++) {
    PolyMat3DCastNode *record = &grid->castNodes[i];
    const PolyMat3DNode *node = record->node;
    record->firstChild = used;
    if (!record->inCheckedCell && node->listedChildren) {
      for (int slot = 0; slot < 8; slot++)
        if (node->listedChildren >> slot & 1 && used < listedCount)
          copyCastFields(grid, node->children[slot], used++);
      if (i == 0 && record->sphereCount > kCrowdedCell && used < listedCount) {
        // The root's big list moves to a record of its own, split in turn below.
        grid->castBigRecord = used;
        makeGroupRecord(grid, record, used++, record->sphereStart, record->sphereCount);
        record->sphereCount = 0;
      }
    } else if (record->sphereCount > kCrowdedCell && used + 2 <= listedCount) {
      splitCrowdedRecord(grid, i, &used);
    }
  }
  TS_ASSERT(used == listedCount);
  grid->castNodeCount = used;
}
