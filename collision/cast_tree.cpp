// The compact tree the casts walk: every listed octree node once, breadth first, so that a
// node's listed children follow one another in slot order.
//
// A cast looks at many more nodes than it enters (most lie off the line), and an octree
// node spreads what it needs over four cache lines; here the box test that rejects a node,
// the planes that order its children and the links to them share one record, and the boxes of a node's children
// lie side by side in float rows that one SSE2 pass reads four at a time.
#include "collision.h"
#include "runtime/crt.h"

// Entries past the last node: a pass over the children of the last nodes may read up to
// seven entries beyond them, and four more round the stride up to whole SSE2 registers.
static uint32_t castBoxStrideFor(uint32_t listedCount) {
  return (listedCount + 8 + 3) & ~3u;
}

static void copyCastFields(const PolyMat3D *grid, const PolyMat3DNode *node, uint32_t index) {
  float *boxes = grid->castBoxes;
  const uint32_t stride = grid->castBoxStride;
  for (int axis = 0; axis < 3; axis++) {
    // The float centre moves by its rounding, which the half takes up, together with the
    // rounding of the double sums (far below 2^-52 of the coordinates).
    double lo = node->polyBoxMin[axis], hi = node->polyBoxMax[axis];
    double centre = (lo + hi) * 0.5;
    float centreF = (float)centre;
    double shift = fabs(centre - (double)centreF);
    double sumsRounding = (fabs(lo) + fabs(hi)) * (1.0 / 4503599627370496.0);  // 2^-52
    boxes[(kCastBoxCentreX + axis) * stride + index] = centreF;
    boxes[(kCastBoxHalfX + axis) * stride + index] =
        floatAtOrAbove((hi - lo) * 0.5 + shift + sumsRounding);
  }
  PolyMat3DCastNode *castNode = &grid->castNodes[index];
  castNode->firstChild = 0;
  castNode->listedChildren = node->listedChildren;
  castNode->sphereStart = node->sphereStart;
  castNode->sphereCount = node->sphereCount;
  castNode->node = node;
  for (int axis = 0; axis < 3; axis++) {
    castNode->cellBox[axis] = node->boxMin[axis];
    castNode->cellBox[3 + axis] = node->boxMax[axis];
    castNode->split[axis] = node->split[axis];
  }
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
  copyCastFields(grid, grid->root, 0);
  for (uint32_t i = 0; i < used; i++) {
    const PolyMat3DNode *node = grid->castNodes[i].node;
    grid->castNodes[i].firstChild = used;
    for (int slot = 0; slot < 8; slot++)
      if (node->listedChildren >> slot & 1 && used < listedCount)
        copyCastFields(grid, node->children[slot], used++);
  }
  TS_ASSERT(used == listedCount);
  grid->castNodeCount = used;
}
