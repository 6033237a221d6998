// The polygon grid of a mesh: polygons sorted into cubic cells, with an octree over them.
#include "hostapi/crt.h"
#include "collision.h"

static void freeBlocks(PolyMat3DBlock *block) {
  while (block) {
    PolyMat3DBlock *next = block->next;
    moduleFree(block->items);
    moduleFree(block);
    block = next;
  }
}

int32_t destroyMat3D(PolyMat3D *grid) {
  freeBlocks(grid->entryBlocks);
  grid->entryBlocks = NULL;
  grid->entryBlockCapacity = 0;
  moduleFree(grid->cells);
  grid->cells = NULL;
  grid->bigPolyList = NULL;
  freeBlocks(grid->nodeBlocks);
  grid->nodeBlocks = NULL;
  grid->nodeBlockCapacity = 0;
  grid->root = NULL;
  return 0;
}
