// Builds and refits the cast index of a mesh.
//
// The build is top down with a binned surface-area heuristic: a range of polygons is
// halved at the best of kBins - 1 planes across the longest spread of their box centres,
// and a node takes up to four ranges by halving its largest range until it has four or no
// range holds more than a leaf's polygons. Nodes are numbered as they are made, so that a
// node's children come after it; a refit then walks the nodes backwards and every child's
// box is ready before its parent's.
//
// A refit keeps the tree and recomputes every box and corner copy from the polygons'
// current positions: the polygons of a skin move a little from one drag step to the next,
// so the tree stays good, and a refit of a 40k-point skin costs about a third of a build
// (6 ms against 20 ms here). The boxes of a refitted tree grow and overlap as the skin
// shrinks unevenly (its surface-area cost rose by a third over 200 moves onto the bunny),
// and every cast then enters more of them; once the cost has grown to kRefitCostLimit
// times the tree's cost when built, the index is built anew.
//
// Based on the binned build of Wald, "On fast construction of SAH-based bounding volume
// hierarchies" (2007).
#include "cast_index.h"
#include "collision.h"
#include "mesh/mesh.h"
#include "runtime/crt.h"

enum { kBins = 16 };
static const double kRefitCostLimit = 1.25;
// The surface-area cost, against the root's box, above which a tree is bypassed. Meshes of
// surfaces come out at 10 to 30 (the bunny's skins and bodies, shells, doubled shells). A
// fan of 10k blades round one hub comes out at 900, and its drag steps took a third longer
// through the tree than through the grid, 40k blades at 3,600 and twice as long; a drum
// whose caps are 10k-point n-gons at 680, and its steps took half as long through the tree.
static const double kBypassCost = 800.0;

// A polygon as the build sorts it: its box rounded outward to float (so that every box the
// build makes from these holds the polygons), and its centre.
struct BuildPoly {
  float lo[3], hi[3];
  float centre[3];
  uint32_t place;  // among the polygons of the list that the index holds
  PolyData *poly;
};

// A box of build polygons in floats.
struct BuildBox {
  float lo[3], hi[3];
};

// A range of build polygons still to become a node: the node's index is known, its
// children not yet.
struct BuildTask {
  uint32_t begin, end;
  uint32_t node;
  uint32_t depth;
  BuildBox box;
};

struct IndexBuilder {
  const PolyMat3D *grid;
  BuildPoly *prims;
  CastIndexNode *nodes;
  double (*nodeBoxes)[6];
  uint32_t nodeCount, nodeCapacity;
  CastIndexLeaf *leaves;
  uint32_t leafCount, leafCapacity;
  CastIndexPoly *polys;
  uint32_t polyCount;
  uint32_t *slotOfPlace;
  BuildTask *tasks;
  uint32_t taskCount;
};

static int isFiniteBox(const PolyData *poly) {
  for (int axis = 0; axis < 3; axis++)
    if (!isFiniteValue(poly->bboxMin[axis]) || !isFiniteValue(poly->bboxMax[axis])) return 0;
  return 1;
}

// Boxes start from their first member's box: filling a box with an empty one would become a
// C library call (a pattern fill) that the macOS host does not offer.
static void setBox(double box[6], const double lo[3], const double hi[3]) {
  memcpy(box, lo, 3 * sizeof(double));
  memcpy(box + 3, hi, 3 * sizeof(double));
}

static void growBox(double box[6], const double lo[3], const double hi[3]) {
  for (int axis = 0; axis < 3; axis++) {
    if (lo[axis] < box[axis]) box[axis] = lo[axis];
    if (hi[axis] > box[3 + axis]) box[3 + axis] = hi[axis];
  }
}

static double halfArea(const double box[6]) {
  double x = box[3] - box[0], y = box[4] - box[1], z = box[5] - box[2];
  if (!(x >= 0.0 && y >= 0.0 && z >= 0.0)) return 0.0;
  return x * y + y * z + z * x;
}

// Lane `lane` of the node's box rows: the box rounded to float as the compact tree's rows are.
static void writeLaneBox(CastIndexNode *node, int lane, const double box[6]) {
  for (int axis = 0; axis < 3; axis++)
    roundIntervalToFloat(box[axis], box[3 + axis], &node->box[axis][lane],
                         &node->box[3 + axis][lane]);
}

static void copyCorners(CastIndexPoly *slot, PolyData *poly) {
  slot->poly = poly;
  slot->numCorners = poly->numCorners;
  for (int32_t c = 0; c < poly->numCorners && c < 4; c++)
    for (int axis = 0; axis < 3; axis++) slot->corner[c][axis] = poly->corners[c]->pos[axis];
}

// The slot of a polygon: its corners and how the grid lists it (a grid has at most 257
// cells along an axis).
static void fillSlot(CastIndexPoly *slot, PolyData *poly, const PolyMat3D *grid) {
  copyCorners(slot, poly);
  int32_t lo[3], hi[3];
  slot->listing = (uint8_t)getPolygonListing(grid, poly, lo, hi);
  for (int axis = 0; axis < 3; axis++) {
    TS_ASSERT(lo[axis] >= 0 && hi[axis] <= 0xffff);
    slot->cellLo[axis] = (uint16_t)lo[axis];
    slot->cellHi[axis] = (uint16_t)hi[axis];
  }
}

// The box of a non-empty range.
// The float corners of a leaf from its slots.
static void fillLeaf(CastIndexLeaf *leaf, const CastIndexPoly *slots, uint32_t count) {
  for (int lane = 0; lane < 4; lane++) {
    const CastIndexPoly *slot = &slots[(uint32_t)lane < count ? lane : 0];
    for (int k = 0; k < 4; k++) {
      const double *corner = slot->corner[k < slot->numCorners ? k : slot->numCorners - 1];
      for (int axis = 0; axis < 3; axis++) leaf->corner[axis][k][lane] = (float)corner[axis];
    }
  }
}

static void growBuildBox(BuildBox *box, const float lo[3], const float hi[3]) {
  for (int axis = 0; axis < 3; axis++) {
    if (lo[axis] < box->lo[axis]) box->lo[axis] = lo[axis];
    if (hi[axis] > box->hi[axis]) box->hi[axis] = hi[axis];
  }
}

static void setBuildBox(BuildBox *box, const float lo[3], const float hi[3]) {
  memcpy(box->lo, lo, sizeof box->lo);
  memcpy(box->hi, hi, sizeof box->hi);
}

static double buildHalfArea(const BuildBox *box) {
  double x = (double)box->hi[0] - box->lo[0], y = (double)box->hi[1] - box->lo[1];
  double z = (double)box->hi[2] - box->lo[2];
  return x * y + y * z + z * x;
}

static void rangeBox(const BuildPoly *prims, uint32_t begin, uint32_t end, BuildBox *box) {
  setBuildBox(box, prims[begin].lo, prims[begin].hi);
  for (uint32_t i = begin + 1; i < end; i++) growBuildBox(box, prims[i].lo, prims[i].hi);
}

static void doubleBoxOf(const BuildBox *box, double out[6]) {
  for (int axis = 0; axis < 3; axis++) {
    out[axis] = box->lo[axis];
    out[3 + axis] = box->hi[axis];
  }
}

// The bin of a centre: truncated, held inside the bins (a centre beyond the float range
// included).
static int binOf(float centre, float low, float scale) {
  float at = (centre - low) * scale;
  if (!(at >= 0.0f)) return 0;
  if (at >= (float)(kBins - 1)) return kBins - 1;
  return (int)at;
}

// Moves the polygons of begin..end whose bin lies below `bin` before the others; answers
// where the others begin.
static uint32_t partitionAt(BuildPoly *prims, uint32_t begin, uint32_t end, int axis, float low,
                            float scale, int bin) {
  uint32_t i = begin, j = end;
  while (i < j) {
    if (binOf(prims[i].centre[axis], low, scale) < bin) {
      i++;
    } else {
      BuildPoly swap = prims[i];
      prims[i] = prims[--j];
      prims[j] = swap;
    }
  }
  return i;
}

// Where begin..end (more than a leaf's polygons) is halved, with the boxes of both halves:
// at the cheapest bin plane along the longest spread of the centres, or at the middle
// where the centres do not spread or one side would stay empty.
static uint32_t splitRange(BuildPoly *prims, uint32_t begin, uint32_t end, BuildBox *lowBox,
                           BuildBox *highBox) {
  float lo[3], hi[3];
  memcpy(lo, prims[begin].centre, sizeof lo);
  memcpy(hi, prims[begin].centre, sizeof hi);
  for (uint32_t i = begin + 1; i < end; i++)
    for (int axis = 0; axis < 3; axis++) {
      float c = prims[i].centre[axis];
      if (c < lo[axis]) lo[axis] = c;
      if (c > hi[axis]) hi[axis] = c;
    }
  int axis = 0;
  for (int k = 1; k < 3; k++)
    if (hi[k] - lo[k] > hi[axis] - lo[axis]) axis = k;
  float extent = hi[axis] - lo[axis];
  uint32_t middle = begin + (end - begin) / 2;
  if (extent > 0.0f && extent <= 3e38f) {
    float scale = (float)kBins / extent;
    uint32_t counts[kBins] = {0};
    BuildBox boxes[kBins];
    for (uint32_t i = begin; i < end; i++) {
      int b = binOf(prims[i].centre[axis], lo[axis], scale);
      if (counts[b]++ == 0)
        setBuildBox(&boxes[b], prims[i].lo, prims[i].hi);
      else
        growBuildBox(&boxes[b], prims[i].lo, prims[i].hi);
    }
    // The planes after bins 0 .. kBins - 2: the low sides swept forward, the high sides
    // backward.
    double lowCost[kBins];
    BuildBox lowBoxes[kBins], sweep;
    uint32_t count = 0;
    for (int b = 0; b < kBins - 1; b++) {
      if (counts[b]) {
        if (count == 0) sweep = boxes[b];
        growBuildBox(&sweep, boxes[b].lo, boxes[b].hi);
      }
      count += counts[b];
      lowBoxes[b] = sweep;
      lowCost[b] = count ? buildHalfArea(&sweep) * count : 0.0;
    }
    int best = -1;
    double bestCost = 0.0;
    count = 0;
    for (int b = kBins - 1; b > 0; b--) {
      if (counts[b]) {
        if (count == 0) sweep = boxes[b];
        growBuildBox(&sweep, boxes[b].lo, boxes[b].hi);
      }
      count += counts[b];
      if (count == 0 || count == end - begin) continue;
      double cost = lowCost[b - 1] + buildHalfArea(&sweep) * count;
      if (best < 0 || cost < bestCost) {
        best = b - 1;
        bestCost = cost;
        *highBox = sweep;
      }
    }
    if (best >= 0) {
      *lowBox = lowBoxes[best];
      uint32_t at = partitionAt(prims, begin, end, axis, lo[axis], scale, best + 1);
      TS_ASSERT(at > begin && at < end);
      if (at > begin && at < end) return at;
    }
  }
  rangeBox(prims, begin, middle, lowBox);
  rangeBox(prims, middle, end, highBox);
  return middle;
}

static int growNodes(IndexBuilder *b) {
  uint32_t capacity = b->nodeCapacity * 2;
  CastIndexNode *nodes = (CastIndexNode *)moduleAlloc((size_t)capacity * sizeof(CastIndexNode));
  double(*boxes)[6] = (double(*)[6])moduleAlloc((size_t)capacity * sizeof(double[6]));
  if (!nodes || !boxes) {
    moduleFree(nodes);
    moduleFree(boxes);
    return 0;
  }
  memcpy(nodes, b->nodes, (size_t)b->nodeCount * sizeof(CastIndexNode));
  memcpy(boxes, b->nodeBoxes, (size_t)b->nodeCount * sizeof(double[6]));
  moduleFree(b->nodes);
  moduleFree(b->nodeBoxes);
  b->nodes = nodes;
  b->nodeBoxes = boxes;
  b->nodeCapacity = capacity;
  return 1;
}

static int growLeaves(IndexBuilder *b) {
  uint32_t capacity = b->leafCapacity * 2;
  CastIndexLeaf *leaves = (CastIndexLeaf *)moduleAlloc((size_t)capacity * sizeof(CastIndexLeaf));
  if (!leaves) return 0;
  memcpy(leaves, b->leaves, (size_t)b->leafCount * sizeof(CastIndexLeaf));
  moduleFree(b->leaves);
  b->leaves = leaves;
  b->leafCapacity = capacity;
  return 1;
}

// A new node over begin..end, to be filled when its task is taken; answers its index, or
// UINT32_MAX when memory ran out.
static uint32_t addNode(IndexBuilder *b, uint32_t begin, uint32_t end, uint32_t depth,
                        const BuildBox *box) {
  if (b->nodeCount == b->nodeCapacity && !growNodes(b)) return UINT32_MAX;
  uint32_t index = b->nodeCount++;
  memset(&b->nodes[index], 0, sizeof(CastIndexNode));
  doubleBoxOf(box, b->nodeBoxes[index]);
  BuildTask *task = &b->tasks[b->taskCount++];
  task->begin = begin;
  task->end = end;
  task->node = index;
  task->depth = depth;
  task->box = *box;
  return index;
}

// The node of a task: up to four ranges, each a leaf or a node of its own.
static int fillNode(IndexBuilder *b, const BuildTask *task) {
  uint32_t begins[kIndexWidth], ends[kIndexWidth];
  BuildBox boxes[kIndexWidth];
  int ranges = 1;
  begins[0] = task->begin;
  ends[0] = task->end;
  boxes[0] = task->box;
  while (ranges < kIndexWidth) {
    int largest = -1;
    for (int r = 0; r < ranges; r++)
      if (ends[r] - begins[r] > kIndexLeafSize &&
          (largest < 0 || ends[r] - begins[r] > ends[largest] - begins[largest]))
        largest = r;
    if (largest < 0) break;
    uint32_t at;
    if (task->depth < kIndexSahDepth) {
      at = splitRange(b->prims, begins[largest], ends[largest], &boxes[largest], &boxes[ranges]);
    } else {
      // Deep down, halving by count bounds the depth that the heuristic alone does not.
      at = begins[largest] + (ends[largest] - begins[largest]) / 2;
      rangeBox(b->prims, begins[largest], at, &boxes[largest]);
      rangeBox(b->prims, at, ends[largest], &boxes[ranges]);
    }
    begins[ranges] = at;
    ends[ranges] = ends[largest];
    ends[largest] = at;
    ranges++;
  }
  b->nodes[task->node].childCount = (uint8_t)ranges;
  for (int r = 0; r < ranges; r++) {
    double box[6];
    doubleBoxOf(&boxes[r], box);
    writeLaneBox(&b->nodes[task->node], r, box);
    uint32_t count = ends[r] - begins[r];
    uint32_t child;
    if (count <= kIndexLeafSize) {
      if (b->leafCount == b->leafCapacity && !growLeaves(b)) return 0;
      CastIndexLeaf *leaf = &b->leaves[b->leafCount];
      child = b->leafCount++;
      // The slots and the leaf are filled once the tree stands (see fillSlotsAndLeaves).
      leaf->firstSlot = b->polyCount;
      leaf->polyCount = count;
      for (uint32_t i = begins[r]; i < ends[r]; i++)
        b->slotOfPlace[b->prims[i].place] = b->polyCount++;
    } else {
      child = addNode(b, begins[r], ends[r], task->depth + 1, &boxes[r]);
      if (child == UINT32_MAX) return 0;
      count = 0;
    }
    // The node array may have moved.
    b->nodes[task->node].child[r] = child;
    b->nodes[task->node].leafCount[r] = (uint8_t)count;
  }
  return 1;
}

// Every slot from its polygon, going down the polygon list, whose records (and their corners')
// lie in the order of their pools, and then every leaf from its slots, which lie side by
// side: filled in the tree's order, each slot would read records scattered over the mesh.
static void fillSlotsAndLeaves(IndexBuilder *b, const MeshData *mesh) {
  uint32_t place = 0;
  for (PolyData *poly = mesh->polyList; poly; poly = poly->next)
    if (isFiniteBox(poly)) fillSlot(&b->polys[b->slotOfPlace[place++]], poly, b->grid);
  for (uint32_t i = 0; i < b->leafCount; i++) {
    CastIndexLeaf *leaf = &b->leaves[i];
    fillLeaf(leaf, &b->polys[leaf->firstSlot], leaf->polyCount);
  }
}

// Surface-area cost of the tree against its root's box: every child's box weighted by the
// polygons a cast that enters it tests (a node counts one).
static double treeCost(const CastIndex *index) {
  double rootArea = halfArea(index->nodeBoxes[0]);
  if (!(rootArea > 0.0)) return 0.0;
  double cost = 0.0;
  for (uint32_t n = 0; n < index->nodeCount; n++) {
    const CastIndexNode *node = &index->nodes[n];
    for (int lane = 0; lane < node->childCount; lane++) {
      double x = 2.0 * (double)node->box[3][lane], y = 2.0 * (double)node->box[4][lane];
      double z = 2.0 * (double)node->box[5][lane];
      double weight = node->leafCount[lane] ? node->leafCount[lane] : 1;
      cost += (x * y + y * z + z * x) * weight;
    }
  }
  return cost / rootArea;
}

static void freeBuilder(IndexBuilder *b) {
  moduleFree(b->leaves);
  moduleFree(b->slotOfPlace);
  moduleFree(b->prims);
  moduleFree(b->tasks);
  moduleFree(b->nodes);
  moduleFree(b->nodeBoxes);
  moduleFree(b->polys);
}

// 0 when memory ran out; the builder then holds what must be freed.
static int buildTree(IndexBuilder *b, const MeshData *mesh, uint32_t primCount) {
  b->prims = (BuildPoly *)moduleAlloc((size_t)primCount * sizeof(BuildPoly));
  b->polys = (CastIndexPoly *)moduleAlloc((size_t)primCount * sizeof(CastIndexPoly));
  b->slotOfPlace = (uint32_t *)moduleAlloc((size_t)primCount * sizeof(uint32_t));
  // Every task but the one taken is a range of more than a leaf's polygons, disjoint from
  // the others'.
  b->tasks =
      (BuildTask *)moduleAlloc(((size_t)primCount / (kIndexLeafSize + 1) + 2) * sizeof(BuildTask));
  b->nodeCapacity = primCount / 8 + 16;
  b->leafCapacity = primCount / 3 + 16;
  b->leaves = (CastIndexLeaf *)moduleAlloc((size_t)b->leafCapacity * sizeof(CastIndexLeaf));
  b->nodes = (CastIndexNode *)moduleAlloc((size_t)b->nodeCapacity * sizeof(CastIndexNode));
  b->nodeBoxes = (double(*)[6])moduleAlloc((size_t)b->nodeCapacity * sizeof(double[6]));
  if (!b->prims || !b->polys || !b->slotOfPlace || !b->tasks || !b->leaves || !b->nodes ||
      !b->nodeBoxes)
    return 0;
  uint32_t at = 0;
  for (PolyData *poly = mesh->polyList; poly; poly = poly->next) {
    if (!isFiniteBox(poly)) continue;
    BuildPoly *prim = &b->prims[at++];
    for (int axis = 0; axis < 3; axis++) {
      prim->lo[axis] = floatAtOrBelow(poly->bboxMin[axis]);
      prim->hi[axis] = floatAtOrAbove(poly->bboxMax[axis]);
      prim->centre[axis] = (float)((poly->bboxMin[axis] + poly->bboxMax[axis]) * 0.5);
    }
    prim->poly = poly;
    prim->place = at - 1;
  }
  BuildBox box;
  rangeBox(b->prims, 0, primCount, &box);
  if (addNode(b, 0, primCount, 0, &box) == UINT32_MAX) return 0;
  while (b->taskCount > 0) {
    BuildTask task = b->tasks[--b->taskCount];
    if (!fillNode(b, &task)) return 0;
  }
  fillSlotsAndLeaves(b, mesh);
  return 1;
}

// Leaves *items (count used of capacity) as it is when at least three quarters are used,
// else replaces it by an exact copy; 0 when the copy cannot be allocated (*items is then
// as it was).
static int adoptOrCopy(void **items, uint32_t count, uint32_t capacity, size_t itemSize) {
  if ((uint64_t)count * 4 >= (uint64_t)capacity * 3) return 1;
  void *copy = moduleAlloc((size_t)(count ? count : 1) * itemSize);
  if (!copy) return 0;
  memcpy(copy, *items, (size_t)count * itemSize);
  moduleFree(*items);
  *items = copy;
  return 1;
}

static int buildCastIndex(CastIndex *index, const MeshData *mesh) {
  destroyCastIndex(index);
  uint32_t primCount = 0;
  int32_t polyCount = 0;
  for (const PolyData *poly = mesh->polyList; poly; poly = poly->next, polyCount++)
    primCount += isFiniteBox(poly) ? 1u : 0u;
  if (primCount == 0) return 1;
  IndexBuilder b;
  memset(&b, 0, sizeof b);
  b.grid = &mesh->polyMat;
  if (!buildTree(&b, mesh, primCount)) {
    freeBuilder(&b);
    return 0;
  }
  // The builder's arrays are kept where their room is near their use (as the estimates make
  // it on a mesh of surfaces), else copied at their exact size: a large body keeps them for
  // the whole edit, and a copy writes fresh memory, which costs as much as the build's sums.
  if (!adoptOrCopy((void **)&b.nodes, b.nodeCount, b.nodeCapacity, sizeof(CastIndexNode)) ||
      !adoptOrCopy((void **)&b.nodeBoxes, b.nodeCount, b.nodeCapacity, sizeof(double[6])) ||
      !adoptOrCopy((void **)&b.leaves, b.leafCount, b.leafCapacity, sizeof(CastIndexLeaf))) {
    freeBuilder(&b);
    return 0;
  }
  index->nodes = b.nodes;
  index->nodeBoxes = b.nodeBoxes;
  index->leaves = b.leaves;
  b.nodes = NULL;
  b.nodeBoxes = NULL;
  b.leaves = NULL;
  index->nodeCount = b.nodeCount;
  index->leafCount = b.leafCount;
  index->polys = b.polys;
  index->polyCount = b.polyCount;
  index->slotOfPlace = b.slotOfPlace;
  b.polys = NULL;
  b.slotOfPlace = NULL;
  freeBuilder(&b);
  // Refits need every polygon in the tree: one left out might come back finite.
  index->builtFor = primCount == (uint32_t)polyCount ? mesh->polyList : NULL;
  index->builtPolyCount = mesh->numPolys;
  index->builtCost = treeCost(index);
  index->refitCount = 0;
  index->bypassed = index->builtCost > kBypassCost;
  index->castCount = 0;
  index->unsureCount = 0;
  return 1;
}

static int cornersAreFinite(const CastIndexPoly *slot) {
  for (int32_t c = 0; c < slot->numCorners; c++)
    for (int axis = 0; axis < 3; axis++)
      if (!isFiniteValue(slot->corner[c][axis])) return 0;
  return 1;
}

// The box of a slot's corners: the polygon's bboxMin / bboxMax, which come from the same
// positions.
static void growBoxByCorners(double box[6], const CastIndexPoly *slot, int first) {
  if (first) setBox(box, slot->corner[0], slot->corner[0]);
  for (int32_t c = 0; c < slot->numCorners; c++) growBox(box, slot->corner[c], slot->corner[c]);
}

// Recomputes every corner copy, going down the polygon list (whose records lie in the order
// of their pools), then every box from the copies, going up the tree; the listings are left
// to the casts, which need few of them. 0 when a corner is no longer finite or the tree has
// grown too costly, and it must be built anew.
static int refitCastIndex(CastIndex *index, const MeshData *mesh) {
  uint32_t place = 0;
  for (PolyData *poly = mesh->polyList; poly; poly = poly->next, place++) {
    CastIndexPoly *slot = &index->polys[index->slotOfPlace[place]];
    TS_ASSERT(slot->poly == poly);
    copyCorners(slot, poly);
    slot->listing = kListingUnknown;
    if (!cornersAreFinite(slot)) return 0;
  }
  for (uint32_t n = index->nodeCount; n-- > 0;) {
    CastIndexNode *node = &index->nodes[n];
    double nodeBox[6];
    for (int lane = 0; lane < node->childCount; lane++) {
      double box[6];
      if (node->leafCount[lane]) {
        CastIndexLeaf *leaf = &index->leaves[node->child[lane]];
        const CastIndexPoly *slots = &index->polys[leaf->firstSlot];
        for (uint32_t i = 0; i < node->leafCount[lane]; i++)
          growBoxByCorners(box, &slots[i], i == 0);
        fillLeaf(leaf, slots, node->leafCount[lane]);
      } else {
        memcpy(box, index->nodeBoxes[node->child[lane]], sizeof box);
      }
      writeLaneBox(node, lane, box);
      if (lane == 0) setBox(nodeBox, box, box + 3);
      growBox(nodeBox, box, box + 3);
    }
    memcpy(index->nodeBoxes[n], nodeBox, sizeof nodeBox);
  }
  index->refitCount++;
  return treeCost(index) <= index->builtCost * kRefitCostLimit;
}

int updateCastIndex(CastIndex *index, const MeshData *mesh) {
  int samePolygons = index->nodes && index->builtFor && index->builtFor == mesh->polyList &&
                     index->builtPolyCount == mesh->numPolys;
  if (samePolygons && (index->bypassed || refitCastIndex(index, mesh))) return 1;
  return buildCastIndex(index, mesh);
}

void destroyCastIndex(CastIndex *index) {
  moduleFree(index->leaves);
  moduleFree(index->slotOfPlace);
  moduleFree(index->nodes);
  moduleFree(index->nodeBoxes);
  moduleFree(index->polys);
  memset(index, 0, sizeof *index);
}
