// The compact tree the casts walk: every listed octree node once, breadth first, so that a
// node's listed children follow one another in slot order.
//
// A cast looks at many more nodes than it enters (most lie off the line), and an octree
// node spreads what it needs over four cache lines; here the test that rejects a node and
// the links to its children share one small record.
#include "collision.h"
#include "hostapi/crt.h"

// A float at or above x >= 0.
static float floatAtOrAbove(double x) {
  float f = (float)x;
  return (double)f >= x ? f : (float)(x * (1.0 + 1.0 / 8388608.0));
}

static void copyCastFields(const PolyMat3DNode *node, PolyMat3DCastNode *castNode) {
  for (int axis = 0; axis < 3; axis++) {
    // The float centre moves by its rounding, which the half takes up, together with the
    // rounding of the double sums (far below 2^-52 of the coordinates).
    double lo = node->polyBoxMin[axis], hi = node->polyBoxMax[axis];
    double centre = (lo + hi) * 0.5;
    castNode->polyCentre[axis] = (float)centre;
    double shift = fabs(centre - (double)castNode->polyCentre[axis]);
    double sumsRounding = (fabs(lo) + fabs(hi)) * (1.0 / 4503599627370496.0);  // 2^-52
    castNode->polyHalf[axis] = floatAtOrAbove((hi - lo) * 0.5 + shift + sumsRounding);
  }
  castNode->firstChild = 0;
  castNode->listedChildren = node->listedChildren;
  castNode->sphereStart = node->sphereStart;
  castNode->sphereCount = node->sphereCount;
  castNode->node = node;
}

void makeCastTree(PolyMat3D *grid, PolyMat3DCastNode *castNodes, uint32_t listedCount) {
  TS_ASSERT(grid->root && grid->root->listed && listedCount > 0);
  uint32_t used = 1;
  copyCastFields(grid->root, &castNodes[0]);
  for (uint32_t i = 0; i < used; i++) {
    const PolyMat3DNode *node = castNodes[i].node;
    castNodes[i].firstChild = used;
    for (int slot = 0; slot < 8; slot++)
      if (node->listedChildren >> slot & 1 && used < listedCount)
        copyCastFields(node->children[slot], &castNodes[used++]);
  }
  TS_ASSERT(used == listedCount);
  grid->castNodes = castNodes;
  grid->castNodeCount = used;
}
