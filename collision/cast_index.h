// The cast index: a four-wide bounding-volume hierarchy over the polygons of one mesh,
// built for fast casts. The grid stays the reference of what a cast answers; the index
// only finds that answer sooner, and a cast whose answer it cannot vouch for is walked
// through the grid instead (see the casts).
//
// Every node judges its up to four children in one SSE2 pass over float boxes that hold
// the children's polygons (rounded outward); a leaf holds up to kIndexLeafSize polygons, their
// corners in floats side by side for a test of all of them at once, and in doubles (copies
// of pos) in slots for the exact test of those that pass it, so that a cast reads the
// index's arrays and, of the mesh's records, only the normals of the polygons it answers
// with. Polygons whose box is not finite are left out, as the grid leaves them out.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "geometry/geometry.h"

struct PolyData;
struct MeshData;

// Below kIndexSahDepth levels the build halves a range by its count, so no tree is deeper
// than kIndexMaxDepth levels whatever the geometry.
enum { kIndexWidth = 4, kIndexLeafSize = 4, kIndexSahDepth = 24, kIndexMaxDepth = 64 };

// One node: the boxes of its children as rows of floats (centre x, y, z, half x, y, z; lane
// = child), and what each child is. A child with leafCount 0 is the node child[i]; one with
// leafCount n > 0 is the leaf child[i], of n polygons. Lanes from childCount on are unused
// (their boxes are zero and never read as children).
struct CastIndexNode {
  float box[6][kIndexWidth];
  uint32_t child[kIndexWidth];
  uint8_t leafCount[kIndexWidth];
  uint8_t childCount;
};

// A polygon of a leaf: its corners' positions as the casts read them (copies of pos, to the
// bit), the polygon they answer with, and how the mesh's grid lists it (its cell range and
// kind, from getPolygonListing), so that a cast can tell whether the grid walk would meet it
// without reading the polygon's record.
struct CastIndexPoly {
  double corner[4][3];
  PolyData *poly;
  int32_t numCorners;
  uint16_t cellLo[3];
  uint16_t cellHi[3];
  uint8_t listing;  // a PolygonListing, or kListingUnknown after a refit
};

enum { kListingUnknown = 0xff };

// A leaf: its polygons' corners rounded to float, side by side (corner[axis][k][lane] is
// corner k of the leaf's polygon lane; a triangle repeats its last corner, lanes past the
// leaf's polygons repeat its first), for a float test of four polygons at once, and where
// its polygons' slots begin.
struct CastIndexLeaf {
  float corner[3][4][4];
  uint32_t firstSlot;
  uint32_t polyCount;
};

struct CastIndex {
  CastIndexNode *nodes;  // the root first; null: no index
  uint32_t nodeCount;
  CastIndexLeaf *leaves;
  uint32_t leafCount;
  CastIndexPoly *polys;  // the leaves' polygons, leaf after leaf
  uint32_t polyCount;
  uint32_t *slotOfPlace;     // the slot of each polygon of the list, in list order
  double (*nodeBoxes)[6];    // each node's own box (min x, y, z, max x, y, z), for refits
  const PolyData *builtFor;  // the polygon list the index was built for
  int32_t builtPolyCount;
  double builtCost;     // surface-area cost of the tree when it was built, against its root's
  uint32_t refitCount;  // refits since the last build
  // 1 when the tree came out too costly to help (see updateCastIndex), or when the casts
  // have found that it cannot vouch for many of their answers: the casts then walk the
  // grid, and refits over the same polygons are skipped.
  uint8_t bypassed;
  // Casts through the index since it was built, and those whose answer it could not vouch
  // for (kept by the casts; see noteIndexCast).
  uint32_t castCount;
  uint32_t unsureCount;
};

// Counts a cast through the index, and whether the index could vouch for its answer; after
// kIndexTrialCasts casts of which more than a quarter were unsure (every hit of a body whose
// faces are all doubled ties with its copy, which only the grid's order decides), the index
// is bypassed: such casts would walk it and then the grid.
enum { kIndexTrialCasts = 4096 };
static inline void noteIndexCast(CastIndex *index, int unsure) {
  if (index->castCount == UINT32_MAX) return;  // a tally that would wrap decides nothing more
  index->castCount++;
  index->unsureCount += unsure ? 1u : 0u;
  if (index->castCount >= kIndexTrialCasts && index->unsureCount > index->castCount / 4)
    index->bypassed = 1;
}

// Makes the index of the mesh's polygons from their current bboxMin / bboxMax and corners
// and the mesh's grid (mesh->polyMat, just built over the same boxes). A tree whose boxes
// overlap so much that a cast would enter a large share of them (the long blades of a fan
// round one hub, the sides of a many-cornered n-gon's cut) is bypassed, since the grid
// lists such polygons only where they lie. Otherwise
// or refits the index already there when it was built for the same polygons (same list,
// same count, every box finite) and a refit keeps it good; else builds it anew. Answers 1,
// or 0 when an allocation failed (the index is then empty: casts walk the grid).
int updateCastIndex(CastIndex *index, const MeshData *mesh);

// Frees the index; safe on an empty one and any number of times.
void destroyCastIndex(CastIndex *index);

// What a cast through the index needs, and what it finds. The margins are the grid walk's
// (see the casts); the frame is the cast's.
struct IndexCast {
  double origin[3];
  double dir[3];
  double axisU[3];
  double axisV[3];
  float originF[3];
  float dirF[3];
  float absDirF[3];
  float axisUF[3];
  float axisVF[3];
  float besideReachF;          // how far off the line a box may lie and still be entered
  float cornerReachF;          // bound on the error of a corner's float a and b (see the leaf test)
  double margin;               // the double tests' rounding margin
  double floatMargin;          // the float tests' margin
  int keepBack;                // keep the nearest hit behind the origin (the body cast)
  PolyData *const *skipPolys;  // polygons never to report (a self cast's own); may be null
  int32_t skipCount;
};

struct IndexHits {
  const CastIndexPoly *front;  // nearest hit at w >= 0 below frontDist on entry; null: none
  double frontDist;
  const CastIndexPoly *back;  // nearest hit at w < 0 (keepBack only); null: none
  double backDist;
  int frontTie;  // another polygon was hit at exactly frontDist
  int backTie;
  int incomplete;  // the walk could not finish (its stack was full): the hits mean nothing
};

// Casts the ray's line through the index: every polygon whose box the line comes near is
// tested once, exactly as the grid walk tests it, and the nearest hits on each side are
// kept; hits must be nearer than hits->frontDist (and, behind, than hits->backDist), which
// the caller sets. Allocates nothing.
void castThroughIndex(const CastIndex *index, const IndexCast *cast, IndexHits *hits);

// A position in a ray's frame (a, b across the ray along axisU and axisV, w along dir), from
// the ray's origin: every cast puts corners in its frame by this one computation.
static inline void computeRayFramePos(const double origin[3], const double axisU[3],
                                      const double axisV[3], const double dir[3],
                                      const double pos[3], double local[3]) {
  double d[3];
  sub3(pos, origin, d);
  local[0] = dot3(axisU, d);
  local[1] = dot3(axisV, d);
  local[2] = dot3(dir, d);
}

// 1 when the line in the ray frame (corners' a, b, w) passes inside the polygon of n = 3
// or 4 corners, with the distance along the ray in *hitDist; the polygon test every cast
// uses, whichever structure found the polygon.
int testCornersInRayFrame(const double *const local[4], int32_t n, double *hitDist);
