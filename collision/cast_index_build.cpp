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
// current boxes and positions: the polygons of a skin move a little from one drag step to
// the next, so the tree stays good, and a refit costs a small part of a build. Once the
// boxes have grown to kRefitCostLimit times the tree's cost when built, the index is built
// anew.
//
// Based on the binned build of Wald, "On fast construction of SAH-based bounding volume
// hierarchies" (2007).
#include "cast_index.h"
#include "collision.h"
#include "mesh/mesh.h"
#include "runtime/crt.h"

enum { kBins = 16 };
static const double kRefitCostLimit = 1.5;

// A polygon as the build sorts it.
struct BuildPoly {
  double lo[3], hi[3];
  double centre[3];
  PolyData *poly;
  uint32_t place;  // among the polygons of the list that the index holds
};

// A range of build polygons still to become a node: the node's index is known, its
// children not yet.
struct BuildTask {
  uint32_t begin, end;
  uint32_t node;
  uint32_t depth;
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

// Lane `lane` of the node's box rows: centre and half of the box, rounded so that the
// float box holds the double one (the centre's rounding and that of the double sums go
// into the half).
static void writeLaneBox(CastIndexNode *node, int lane, const double box[6]) {
  for (int axis = 0; axis < 3; axis++) {
    double lo = box[axis], hi = box[3 + axis];
    double centre = (lo + hi) * 0.5;
    float centreF = (float)centre;
    double shift = fabs(centre - (double)centreF);
    double sumsRounding = (fabs(lo) + fabs(hi)) * (1.0 / 4503599627370496.0);  // 2^-52
    node->box[axis][lane] = centreF;
    node->box[3 + axis][lane] = floatAtOrAbove((hi - lo) * 0.5 + shift + sumsRounding);
  }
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

static void rangeBox(const BuildPoly *prims, uint32_t begin, uint32_t end, double box[6]) {
  setBox(box, prims[begin].lo, prims[begin].hi);
  for (uint32_t i = begin + 1; i < end; i++) growBox(box, prims[i].lo, prims[i].hi);
}

// Moves the polygons of begin..end whose centre lies below the plane before the others;
// answers where the others begin.
static uint32_t partitionAt(BuildPoly *prims, uint32_t begin, uint32_t end, int axis,
                            double plane) {
  uint32_t i = begin, j = end;
  while (i < j) {
    if (prims[i].centre[axis] < plane) {
      i++;
    } else {
      BuildPoly swap = prims[i];
      prims[i] = prims[--j];
      prims[j] = swap;
    }
  }
  return i;
}

// Where begin..end (more than a leaf's polygons) is halved: at the cheapest bin plane along
// the longest spread of the centres, or at the middle where the centres do not spread or
// one side would stay empty.
static uint32_t splitRange(BuildPoly *prims, uint32_t begin, uint32_t end) {
  double lo[3], hi[3];
  memcpy(lo, prims[begin].centre, sizeof lo);
  memcpy(hi, prims[begin].centre, sizeof hi);
  for (uint32_t i = begin + 1; i < end; i++)
    for (int axis = 0; axis < 3; axis++) {
      double c = prims[i].centre[axis];
      if (c < lo[axis]) lo[axis] = c;
      if (c > hi[axis]) hi[axis] = c;
    }
  int axis = 0;
  for (int k = 1; k < 3; k++)
    if (hi[k] - lo[k] > hi[axis] - lo[axis]) axis = k;
  double extent = hi[axis] - lo[axis];
  uint32_t middle = begin + (end - begin) / 2;
  if (!(extent > 0.0)) return middle;
  uint32_t counts[kBins] = {0};
  double boxes[kBins][6];
  double scale = kBins / extent;
  for (uint32_t i = begin; i < end; i++) {
    int b = (int)((prims[i].centre[axis] - lo[axis]) * scale);
    if (b >= kBins) b = kBins - 1;
    if (b < 0) b = 0;
    if (counts[b]++ == 0) {
      setBox(boxes[b], prims[i].lo, prims[i].hi);
    } else {
      growBox(boxes[b], prims[i].lo, prims[i].hi);
    }
  }
  // Costs of the planes after bins 0 .. kBins - 2: the left sides swept forward, the right
  // sides backward.
  double leftCost[kBins], box[6];
  uint32_t count = 0;
  for (int b = 0; b < kBins - 1; b++) {
    if (counts[b]) {
      if (count == 0) setBox(box, boxes[b], boxes[b] + 3);
      growBox(box, boxes[b], boxes[b] + 3);
    }
    count += counts[b];
    leftCost[b] = count ? halfArea(box) * count : 0.0;
  }
  int best = -1;
  double bestCost = 0.0;
  count = 0;
  for (int b = kBins - 1; b > 0; b--) {
    if (counts[b]) {
      if (count == 0) setBox(box, boxes[b], boxes[b] + 3);
      growBox(box, boxes[b], boxes[b] + 3);
    }
    count += counts[b];
    uint32_t leftCount = end - begin - count;
    if (leftCount == 0 || count == 0) continue;
    double cost = leftCost[b - 1] + halfArea(box) * count;
    if (best < 0 || cost < bestCost) {
      best = b - 1;
      bestCost = cost;
    }
  }
  if (best < 0) return middle;
  double plane = lo[axis] + (best + 1) / scale;
  uint32_t at = partitionAt(prims, begin, end, axis, plane);
  return at > begin && at < end ? at : middle;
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
                        const double box[6]) {
  if (b->nodeCount == b->nodeCapacity && !growNodes(b)) return UINT32_MAX;
  uint32_t index = b->nodeCount++;
  memset(&b->nodes[index], 0, sizeof(CastIndexNode));
  memcpy(b->nodeBoxes[index], box, sizeof(double[6]));
  BuildTask *task = &b->tasks[b->taskCount++];
  task->begin = begin;
  task->end = end;
  task->node = index;
  task->depth = depth;
  return index;
}

// The node of a task: up to four ranges, each a leaf or a node of its own.
static int fillNode(IndexBuilder *b, BuildTask task) {
  uint32_t begins[kIndexWidth], ends[kIndexWidth];
  int ranges = 1;
  begins[0] = task.begin;
  ends[0] = task.end;
  while (ranges < kIndexWidth) {
    int largest = -1;
    for (int r = 0; r < ranges; r++)
      if (ends[r] - begins[r] > kIndexLeafSize &&
          (largest < 0 || ends[r] - begins[r] > ends[largest] - begins[largest]))
        largest = r;
    if (largest < 0) break;
    // Deep down, halving by count bounds the depth that the heuristic alone does not.
    uint32_t at = task.depth < kIndexSahDepth
                      ? splitRange(b->prims, begins[largest], ends[largest])
                      : begins[largest] + (ends[largest] - begins[largest]) / 2;
    begins[ranges] = at;
    ends[ranges] = ends[largest];
    ends[largest] = at;
    ranges++;
  }
  CastIndexNode *node = &b->nodes[task.node];
  node->childCount = (uint8_t)ranges;
  for (int r = 0; r < ranges; r++) {
    double box[6];
    rangeBox(b->prims, begins[r], ends[r], box);
    writeLaneBox(&b->nodes[task.node], r, box);
    uint32_t count = ends[r] - begins[r];
    if (count <= kIndexLeafSize) {
      if (b->leafCount == b->leafCapacity && !growLeaves(b)) return 0;
      CastIndexLeaf *leaf = &b->leaves[b->leafCount];
      node->child[r] = b->leafCount++;
      node->leafCount[r] = (uint8_t)count;
      leaf->firstSlot = b->polyCount;
      for (uint32_t i = begins[r]; i < ends[r]; i++) {
        b->slotOfPlace[b->prims[i].place] = b->polyCount;
        fillSlot(&b->polys[b->polyCount++], b->prims[i].poly, b->grid);
      }
      fillLeaf(leaf, &b->polys[leaf->firstSlot], count);
    } else {
      uint32_t child = addNode(b, begins[r], ends[r], task.depth + 1, box);
      if (child == UINT32_MAX) return 0;
      node = &b->nodes[task.node];  // the node array may have moved
      node->child[r] = child;
      node->leafCount[r] = 0;
    }
  }
  return 1;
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
  b->tasks = (BuildTask *)moduleAlloc(((size_t)primCount / (kIndexLeafSize + 1) + 2) *
                                      sizeof(BuildTask));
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
      prim->lo[axis] = poly->bboxMin[axis];
      prim->hi[axis] = poly->bboxMax[axis];
      prim->centre[axis] = (poly->bboxMin[axis] + poly->bboxMax[axis]) * 0.5;
    }
    prim->poly = poly;
    prim->place = at - 1;
  }
  double box[6];
  rangeBox(b->prims, 0, primCount, box);
  if (addNode(b, 0, primCount, 0, box) == UINT32_MAX) return 0;
  while (b->taskCount > 0) {
    BuildTask task = b->tasks[--b->taskCount];
    if (!fillNode(b, task)) return 0;
  }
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
  // The nodes at their exact size: a large body keeps them for the whole edit.
  index->nodes = (CastIndexNode *)moduleAlloc((size_t)b.nodeCount * sizeof(CastIndexNode));
  index->nodeBoxes = (double(*)[6])moduleAlloc((size_t)b.nodeCount * sizeof(double[6]));
  index->leaves = (CastIndexLeaf *)moduleAlloc((size_t)b.leafCount * sizeof(CastIndexLeaf));
  if (!index->nodes || !index->nodeBoxes || !index->leaves) {
    freeBuilder(&b);
    destroyCastIndex(index);
    return 0;
  }
  memcpy(index->nodes, b.nodes, (size_t)b.nodeCount * sizeof(CastIndexNode));
  memcpy(index->nodeBoxes, b.nodeBoxes, (size_t)b.nodeCount * sizeof(double[6]));
  memcpy(index->leaves, b.leaves, (size_t)b.leafCount * sizeof(CastIndexLeaf));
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
  if (index->nodes && index->builtFor && index->builtFor == mesh->polyList &&
      index->builtPolyCount == mesh->numPolys && refitCastIndex(index, mesh))
    return 1;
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
