// Casts through the cast index: nearest first in both directions at once, passing by every
// child whose box the line passes clearly beside or whose polygons all lie clearly beyond
// the best hits found so far.
//
// A child is judged in floats exactly as the grid walk judges a node's children (the
// line-beside-box test along the three axes across the line, and the box's range along
// the ray against the best hits), with the same margins, so a child is passed by only when
// no polygon in it could pass the polygon test within the best hits or tie with them. The
// polygons of a leaf take the polygon test every cast uses, from the index's copies of their
// corners, which are the corners' positions to the bit.
#include "box_lanes.h"
#include "cast_index.h"
#include "collision.h"
#include "geometry/geometry.h"
#include "mesh/mesh.h"
#include "runtime/crt.h"

// A pass over a node leaves at most three more children pending than it takes, and the
// build keeps the tree within kIndexMaxDepth levels.
enum { kIndexStackSize = 3 * kIndexMaxDepth + 4 };

struct IndexStackItem {
  uint32_t child;
  uint32_t leafCount;
  float wMin, wMax;
};

// The cast's values as the float tests take them, each in every lane, made once a cast.
struct WalkLanes {
  BoxLanes box;
  __m128 axisU[3];
  __m128 axisV[3];
  __m128 cornerReach;
};

static void makeWalkLanes(const IndexCast *cast, WalkLanes *lanes) {
  makeBoxLanes(cast->originF, cast->dirF, cast->absDirF, cast->besideReachF, &lanes->box);
  for (int k = 0; k < 3; k++) {
    lanes->axisU[k] = _mm_set1_ps(cast->axisUF[k]);
    lanes->axisV[k] = _mm_set1_ps(cast->axisVF[k]);
  }
  lanes->cornerReach = _mm_set1_ps(cast->cornerReachF);
}

static void computeLimits(const IndexCast *cast, const IndexHits *hits, float *frontLimit,
                          float *backLimit) {
  computeBeyondLimits(hits->frontDist, cast->keepBack ? hits->backDist : 0.0, cast->margin,
                      cast->floatMargin, frontLimit, backLimit);
}

// Bit i set for the child in lane i that the line comes near and whose range along the ray
// lies within the limits; the ranges go to wMin and wMax.
static unsigned judgeLanes(const WalkLanes *in, const CastIndexNode *node, float frontLimitF,
                           float backLimitF, float wMin[4], float wMax[4]) {
  const float *const rows[6] = {node->box[0], node->box[1], node->box[2],
                                node->box[3], node->box[4], node->box[5]};
  unsigned keep =
      judgeFourBoxes(&in->box, rows, _mm_set1_ps(frontLimitF), _mm_set1_ps(backLimitF), wMin, wMax);
  return keep & ((1u << node->childCount) - 1);
}

static int isSkipped(const IndexCast *cast, const PolyData *poly) {
  for (int32_t i = 0; i < cast->skipCount; i++)
    if (cast->skipPolys[i] == poly) return 1;
  return 0;
}

// Keeps the nearest hit on each side and notes a second polygon at the same distance. The
// caller reads the normal of each polygon kept; its load starts here.
static void recordIndexHit(const IndexCast *cast, IndexHits *hits, const CastIndexPoly *poly,
                           double w) {
  _mm_prefetch((const char *)poly->poly->normal, _MM_HINT_T0);
  if (w < 0.0) {
    if (!cast->keepBack) return;
    if (w > hits->backDist) {
      hits->back = poly;
      hits->backDist = w;
      hits->backTie = 0;
    } else if (w == hits->backDist && hits->back) {
      hits->backTie = 1;
    }
  } else if (w < hits->frontDist) {
    hits->front = poly;
    hits->frontDist = w;
    hits->frontTie = 0;
  } else if (w == hits->frontDist && hits->front) {
    hits->frontTie = 1;
  }
}

// Bit i set for the polygon of lane i whose outline the line may pass inside: the corners'
// a and b in floats, and each of the fan triangles (0, 1, 2) and (0, 2, 3) of its outline,
// which together cover every point inside it, judged by the signs of its three edge
// products a(p) b(q) - a(q) b(p). A triangle passes by the line clearly when one product
// is clearly negative and another clearly positive. "Clearly" is by more than the products'
// error: a corner's float a and b lie within cornerReachF of the exact ones, so with R the
// largest |a| or |b| of the polygon's corners plus that reach, a product is off by at most
// 4 R cornerReachF and its rounding 2^-22 R^2; the bound taken is twice that, which also
// covers the bound's own rounding.
static unsigned passLeafPolygons(const WalkLanes *in, const CastIndexLeaf *leaf) {
  const __m128 ox = in->box.origin[0], oy = in->box.origin[1], oz = in->box.origin[2];
  const __m128 ux = in->axisU[0], uy = in->axisU[1], uz = in->axisU[2];
  const __m128 vx = in->axisV[0], vy = in->axisV[1], vz = in->axisV[2];
  const __m128 signBit = _mm_set1_ps(-0.0f);
  __m128 a[4], b[4], largest = _mm_setzero_ps();
  for (int k = 0; k < 4; k++) {
    __m128 dx = _mm_sub_ps(_mm_loadu_ps(leaf->corner[0][k]), ox);
    __m128 dy = _mm_sub_ps(_mm_loadu_ps(leaf->corner[1][k]), oy);
    __m128 dz = _mm_sub_ps(_mm_loadu_ps(leaf->corner[2][k]), oz);
    a[k] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(ux, dx), _mm_mul_ps(uy, dy)), _mm_mul_ps(uz, dz));
    b[k] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(vx, dx), _mm_mul_ps(vy, dy)), _mm_mul_ps(vz, dz));
    largest =
        _mm_max_ps(largest, _mm_max_ps(_mm_andnot_ps(signBit, a[k]), _mm_andnot_ps(signBit, b[k])));
  }
  const __m128 reach = in->cornerReach;
  __m128 r = _mm_add_ps(largest, reach);
  __m128 m = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_set1_ps(8.0f), r), reach),
                        _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(1.0f / 2097152.0f), r), r));
  __m128 negM = _mm_xor_ps(m, signBit);
#define EDGE(p, q) _mm_sub_ps(_mm_mul_ps(a[p], b[q]), _mm_mul_ps(a[q], b[p]))
  __m128 e01 = EDGE(0, 1), e12 = EDGE(1, 2), e20 = EDGE(2, 0), e23 = EDGE(2, 3), e30 = EDGE(3, 0);
#undef EDGE
  __m128 neg1 = _mm_or_ps(_mm_or_ps(_mm_cmplt_ps(e01, negM), _mm_cmplt_ps(e12, negM)),
                          _mm_cmplt_ps(e20, negM));
  __m128 pos1 =
      _mm_or_ps(_mm_or_ps(_mm_cmpgt_ps(e01, m), _mm_cmpgt_ps(e12, m)), _mm_cmpgt_ps(e20, m));
  // The second triangle's side from corner 0 to corner 2 is the first's from 2 to 0, reversed.
  __m128 neg2 =
      _mm_or_ps(_mm_or_ps(_mm_cmpgt_ps(e20, m), _mm_cmplt_ps(e23, negM)), _mm_cmplt_ps(e30, negM));
  __m128 pos2 =
      _mm_or_ps(_mm_or_ps(_mm_cmplt_ps(e20, negM), _mm_cmpgt_ps(e23, m)), _mm_cmpgt_ps(e30, m));
  __m128 outside = _mm_and_ps(_mm_and_ps(neg1, pos1), _mm_and_ps(neg2, pos2));
  return (unsigned)(~_mm_movemask_ps(outside) & 15);
}

// The leaf's polygons that the float test leaves, each by the polygon test.
static void testLeaf(const CastIndex *index, const IndexCast *cast, const WalkLanes *lanes,
                     IndexHits *hits, uint32_t leafIndex, uint32_t count) {
  const CastIndexLeaf *leaf = &index->leaves[leafIndex];
  unsigned pass = passLeafPolygons(lanes, leaf) & ((1u << count) - 1);
  for (uint32_t lane = 0; pass; lane++, pass >>= 1) {
    if (!(pass & 1)) continue;
    const CastIndexPoly *slot = &index->polys[leaf->firstSlot + lane];
    if (cast->skipCount && isSkipped(cast, slot->poly)) continue;
    double local[4][3];
    const double *corners[4];
    for (int32_t c = 0; c < slot->numCorners; c++) {
      computeRayFramePos(cast->origin, cast->axisU, cast->axisV, cast->dir, slot->corner[c],
                         local[c]);
      corners[c] = local[c];
    }
    double w;
    if (testCornersInRayFrame(corners, slot->numCorners, &w)) recordIndexHit(cast, hits, slot, w);
  }
}

// The kept children of a node, nearest to the origin first: the nearest into *next, to be
// taken at once, the others onto the stack, the nearest of them last so that it is taken
// next; 0 when the stack has no room for them.
static int takeLanes(const CastIndex *index, const CastIndexNode *node, unsigned keep,
                     const float wMin[4], const float wMax[4], IndexStackItem *next,
                     IndexStackItem *stack, int32_t *top) {
  int lanes[4];
  float nearness[4];
  int count = 0;
  for (int lane = 0; lane < node->childCount; lane++) {
    if (!(keep >> lane & 1)) continue;
    float gap = wMin[lane] > 0.0f ? wMin[lane] : wMax[lane] < 0.0f ? -wMax[lane] : 0.0f;
    int at = count++;
    while (at > 0 && nearness[at - 1] < gap) {
      lanes[at] = lanes[at - 1];
      nearness[at] = nearness[at - 1];
      at--;
    }
    lanes[at] = lane;
    nearness[at] = gap;
  }
  TS_ASSERT(*top + count - 1 <= kIndexStackSize);
  if (*top + count - 1 > kIndexStackSize) return 0;
  for (int i = 0; i < count; i++) {
    IndexStackItem *item = i == count - 1 ? next : &stack[(*top)++];
    item->child = node->child[lanes[i]];
    item->leafCount = node->leafCount[lanes[i]];
    item->wMin = wMin[lanes[i]];
    item->wMax = wMax[lanes[i]];
    // A large body's nodes and leaves are rarely in the cache when a cast comes to them;
    // their loads start now, while the nearer children are taken.
    const char *at = item->leafCount ? (const char *)&index->leaves[item->child]
                                     : (const char *)&index->nodes[item->child];
    _mm_prefetch(at, _MM_HINT_T0);
    _mm_prefetch(at + 64, _MM_HINT_T0);
  }
  return 1;
}

void castThroughIndex(const CastIndex *index, const IndexCast *cast, IndexHits *hits) {
  TS_ASSERT(index && cast && hits);
  if (!index->nodes) return;
  WalkLanes lanes;
  makeWalkLanes(cast, &lanes);
  IndexStackItem stack[kIndexStackSize];
  int32_t top = 0;
  IndexStackItem item;
  item.child = 0;
  item.leafCount = 0;
  item.wMin = -__builtin_inff();
  item.wMax = __builtin_inff();
  // The limits move only when a leaf's polygons have been tested.
  float frontLimit, backLimit;
  computeLimits(cast, hits, &frontLimit, &backLimit);
  for (;;) {
    if (!(item.wMin > frontLimit || item.wMax < backLimit)) {
      if (item.leafCount) {
        testLeaf(index, cast, &lanes, hits, item.child, item.leafCount);
        computeLimits(cast, hits, &frontLimit, &backLimit);
      } else {
        const CastIndexNode *node = &index->nodes[item.child];
        float wMin[4], wMax[4];
        unsigned keep = judgeLanes(&lanes, node, frontLimit, backLimit, wMin, wMax);
        if (keep) {
          if (!takeLanes(index, node, keep, wMin, wMax, &item, stack, &top)) {
            hits->incomplete = 1;
            return;
          }
          continue;
        }
      }
    }
    if (top == 0) return;
    item = stack[--top];
  }
}
