// Collision space: the polygon grid of a mesh (cubic cells with an octree over them) and
// the ray casts that find the nearest polygon ahead of and behind a point.
//
// A grid references the polygons of one mesh and owns only its cell array and the blocks
// of its entry and node pools. It describes the polygon boxes as they were when it was
// built; after polygons move it must be built again before a cast uses it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "cast_index.h"
#include "runtime/crt.h"

struct PolyData;
struct PointData;
struct MeshData;
struct InstData;

// One reference to a polygon in a cell list or in the big-polygon list.
struct PolyMat3DEntry {
  PolyData *poly;
  PolyMat3DEntry *next;
};

// An octree node over a box of cells.
struct PolyMat3DNode {
  PolyMat3DEntry *entries;  // leaf: its cell list; root: bigPolyList; else null
  uint8_t pending;          // 1 until the build has processed the node
  uint8_t hasChildren;      // nonzero for an inner node
  int32_t cellMin[3];
  int32_t cellMax[3];  // inclusive
  double boxMin[3];    // boxMin and boxMax lie in this order: a cast reads six doubles
  double boxMax[3];
  double split[3];
  PolyMat3DNode *parent;
  PolyMat3DNode *children[8];  // slot = xHigh + 2 yHigh + 4 zHigh; null where absent
  PolyMat3DNode *next;         // work link of the build only
  // For the casts: nonzero when the node or a node below it lists a polygon; one bit per
  // child slot that is listed; the node's own entries, in list order, in the grid's
  // spheres; and a box around the boxes of all the subtree's polygons (a polygon reaches
  // out of its cells), rounded outward to float. The box is meaningful only when listed.
  uint8_t listed;
  uint8_t listedChildren;
  uint32_t sphereStart;
  uint32_t sphereCount;
  float polyBoxMin[3];
  float polyBoxMax[3];
};

// A polygon of a node's list with a ball around it, for the casts: the centre and radius
// are rounded so that the ball holds the polygon's box.
struct PolyMat3DSphere {
  PolyData *poly;
  float centre[3];
  float radius;
};

// A listed node as the casts walk it: the links that lead on from it and its cell box and
// split planes (copies of the octree node's, so that a cast never reads the large octree
// node). The grid keeps these in one array, breadth first, so that the listed children of
// a node lie side by side in slot order; the box of each node's polygons lies at the same
// index in the grid's castBoxes.
struct PolyMat3DCastNode {
  uint32_t firstChild;     // index of the first listed child
  uint8_t listedChildren;  // one bit per listed child slot, as in the octree node, or the
                           // two slots of a crowded cell's halves
  uint8_t inCheckedCell;   // a group of a crowded list, whose cell box a cast has passed
  uint32_t sphereStart;
  uint32_t sphereCount;
  uint32_t longStart;  // a cell's long polygons: longBytes bytes of longDeltas from longStart
  uint32_t longBytes;
  const PolyMat3DNode *node;
  double cellBox[6];  // the octree node's boxMin, then boxMax
  double split[3];
};

// The rows of a grid's castBoxes: the box of each listed node's polygons as centre +- half,
// rounded so that it holds the octree node's polyBoxMin..polyBoxMax.
enum { kCastBoxCentreX, kCastBoxHalfX = 3, kCastBoxRows = 6 };

// One block of a grid pool; entries and nodes use the same form.
struct PolyMat3DBlock {
  void *items;
  uint32_t used;
  uint32_t capacity;
  PolyMat3DBlock *next;  // the block that was newest before this one
};

struct PolyMat3D {
  PolyMat3DEntry **cells;  // numCellsX * numCellsY * numCellsZ heads; null: no grid
  PolyMat3DEntry *bigPolyList;
  PolyMat3DNode *root;  // null: no grid
  double boundsMin[3];
  double boundsMax[3];
  int32_t numCellsX, numCellsY, numCellsZ;
  int64_t bigPolyCells;  // a polygon whose box reaches more cells goes to bigPolyList
  uint8_t listsEveryBoxCell;  // built with kGridListByBox
  double cellSize;
  uint32_t strideY;
  uint32_t strideZ;
  PolyMat3DBlock *entryBlocks;
  uint32_t entryBlockCapacity;
  PolyMat3DBlock *nodeBlocks;
  uint32_t nodeBlockCapacity;
  // For the casts: every node's entries again, node after node, as balls (null: no grid).
  PolyMat3DSphere *spheres;
  uint32_t sphereCapacity;
  // For the casts: the listed nodes, the root first (null when nothing is listed).
  PolyMat3DCastNode *castNodes;
  uint32_t castNodeCount;
  uint32_t castBigRecord;  // the record of the root's big list split in groups; 0: none
  // For the casts: kCastBoxRows rows of castBoxStride floats (centre x, y, z, half x, y, z),
  // entry i of a row for castNodes[i], zeros after the last; the listed children of a node
  // thus lie side by side in every row, and one SSE2 pass judges four of them. It lies in
  // the allocation of castNodes.
  float *castBoxes;
  uint32_t castBoxStride;
  // Long polygons (a box over more than a few cells, listed only where their hull may meet
  // a cell) are not in the cell lists: each has one ball in longBalls, in the mesh's order,
  // and each cell lists the indices of its long polygons' balls, ascending, as differences
  // from the index before (the first from 0) in readLongDelta's form, cell after cell in
  // longDeltas; cell c's run is bytes longStarts[c] to longStarts[c + 1]. Neighbouring cells
  // list much the same polygons, which a fan's blades or a tube's sides, made in order, have
  // in runs: most differences take one byte. All null when there is none.
  PolyMat3DSphere *longBalls;
  uint32_t longBallCount;
  uint32_t *longStarts;  // cell count + 2 byte offsets (the last only serves the build)
  uint8_t *longDeltas;
  uint32_t longByteCount;
  uint32_t longEntryCount;  // indices in all runs
  double longCellWiden;  // how far the listing of long polygons widens a cell
  double largestCoordinate;  // of the root box and the bounds, for the casts' margins
  // The cast index over the same polygons, which the casts walk first (see the casts); it
  // is refitted, not rebuilt, when the grid is built again over the same polygons.
  CastIndex castIndex;
};

// The index of a leaf's cell (every leaf of the octree is one cell).
static inline size_t getLeafCell(const PolyMat3D *grid, const PolyMat3DNode *leaf) {
  return (size_t)leaf->cellMin[0] + (size_t)leaf->cellMin[1] * grid->strideY +
         (size_t)leaf->cellMin[2] * grid->strideZ;
}

// One crossing of a polygon outline with the line b = 0 of the ray frame.
struct XCross {
  double a;
  double w;
};

enum { kCastNodeStackSize = 128, kCastCrossListSize = 8 };

static const double kNoFrontHit = 1e200;
static const double kNoBackHit = -1e200;

// The fast walk's rounding. The fast walk takes each decision of the plain walk from tests
// that round differently: products by the reciprocal direction instead of divisions, float
// arithmetic instead of double, bounds stored as floats. Each such bound is rounded outward
// and each such test is widened by a margin, so that a test that fails by more than its
// margin fails in the plain walk's terms too. "largest" is the largest coordinate of a cast
// (its origin, rayStart, the root box, the bounds). The fast walk runs only while largest
// is at most 1e15 and each direction component is 0 or of size 1e-150 to 1.5 (else the
// plain walk runs), so float squares stay well inside the float range. largest is at least
// 2e-6, since the root box spans at least 4e-6 along its longest axis.
//
// Bounds stored as floats, all rounded by floatAtOrAbove / floatAtOrBelow (below):
// - a node's box of polygons (polyBoxMin/Max, polygrid.cpp): the polygons' double boxes,
//   and where a cell lists long polygons, the cell box widened by longCellWiden;
// - the compact tree's box rows (writeBoxRows, cast_tree.cpp): centre rounded to nearest;
//   the half grows by that rounding (shift) and by 2^-52 of the coordinates (the double
//   sums), then rounds up;
// - a polygon's ball (makeSphere, polygrid.cpp): centre rounded to nearest; the radius
//   grows by that rounding (shift), by 2^-20 of itself and 1e-300 (squares, sums, root),
//   then rounds up;
// - the float bounds of a cast (raycast.cpp): besideReachF, ballScaleF, ballMarginF, the
//   float ball test's margin and the beyond limits.
// Margins of the double tests (raycast.cpp): margin = 2 largest kMarginScale (2^-40) +
// kMarginFloor. They cover the rounding of the ray frame and the products, a few units in
// the last place of largest:
// - classifyBoxQuickly: a face point from a product by the reciprocal, against the six-face
//   test's division;
// - missesPolyBox (the root's box of polygons, 4 margins): the products along d x e_k;
// - missesBoundingSphere: the line is off the ball when a^2 + b^2 > r^2 sphereScale +
//   sphereMargin, with sphereScale the frame's stretch bound (larger squared axis plus
//   |u.v|) times kSphereScaleSlack (1 + 2^-19) for the squares, and sphereMargin the squared
//   margin times kSphereMarginSlack (2^21) for the rounding of a and b.
// Margins of the float tests: floatMargin = largest kFloatMarginScale (2^-16) +
// kFloatMarginFloor. Their operands are floats (coordinates, origin and direction rounded
// by 2^-24 of each) and each float operation rounds by 2^-24 of its result; all together
// below 2^-18 of largest:
// - judgeChildren's beside-the-line test: the double test's reach (4 margin) plus
//   floatMargin, rounded up (besideReachF);
// - the beyond limits (computeBeyondLimits): the best hits moved outward by margin +
//   floatMargin, rounded outward;
// - the float ball test (missedBallsOfFour): a and b brought nearer by floatMargin (held at
//   0), the factor and term of the double test times kBallSlack (1 + 2^-20) rounded up,
//   plus kBallMarginFloor.
// kBoxSlack (1e-9 of the box's size) is a rule of the six-face test of both walks (a ray
// along the edges of boxes must not miss them all by rounding), which classifyBoxQuickly
// applies as that test does.
//
// What proves each, removed or set to 0 (a factor to 1) one at a time; the rows are those of
// RayCastEquality.CastsWhereFloatsRoundMatchThePlainWalk, which count the casts that differ:
// - kFloatMarginScale, besideReachF or its floatMargin, the float ball test's margin or its
//   hold at 0: every row;
// - the floatMargin of the front beyond limit: the rows of nearly parallel rays, of float
//   corners and of triangles twice over (a pruned twin changes the winner of a tie); of the
//   back limit: the rows of tiny triangles but those along sides unscaled (self hits at
//   distance 0, from triangles that do not share their points);
// - kMarginScale, sphereMargin: the rows scaled by 1e-6, with rays from a million units away;
// - the shift of the box rows: PolyGrid.CastTreeHoldsTheListedSubtreesBreadthFirst and most
//   rows; their round-up: PolyGrid's tree tests (CastTreeHolds..., RebuildOverItsOwnBlocks...);
//   the round-up of the polygon boxes: PolyGrid's tree tests and every row of tiny triangles;
//   the shift of the ball radius: every row of tiny triangles;
// - floatAtOrAbove / floatAtOrBelow rounding to nearest, or stepping the wrong way:
//   RayCast.FloatBoundsAreTheNearestFloatsOnTheirSide, PolyGrid's tree tests, the rows;
// - kBoxSlack: RayCast.RayAlongTheBoxDiagonalThroughItsEdgesHitsTheBox (both walks).
// What no fixture could make matter, and why:
// - kMarginFloor, kFloatMarginFloor, kBallMarginFloor: with largest at least 2e-6 the margin
//   is at least 3.6e-18, floatMargin 3e-11 and sphereMargin 2.7e-29 (a normal float, whose
//   unit in the last place is above 1e-37, so adding kBallMarginFloor changes no bit); the
//   floors stand for a subnormal case that cannot arise;
// - the factor 2 of the margin, the 4 margins of besideReachF and the margin of the beyond
//   limits: 2^20 below the floatMargin beside them;
// - kSphereMarginSlack: the margin alone is 2^10 above the rounding of a and b (under 2^-49
//   of largest, as the ball centre and the origin both lie within largest);
// - kSphereScaleSlack, |u.v| in sphereScale, the ball radius's 2^-20, 1e-300 and round-up:
//   each covers the few 2^-52 that the squares and the root round by on its own, and the
//   sphere margin covers them for any ball below 2^-12 of largest;
// - kBallSlack, ballMarginF: floatMargin brings a and b nearer by at least 2^-18 of
//   themselves, more than the float squares round by;
// - the 2^-52 sums term of the box rows: the half of two floats' difference rounds up to a
//   float step, far above the double sums' rounding, unless it is a float to the bit;
// - the widening of a cell's box where it lists long polygons: a hit of a long polygon lies
//   in a cell that lists it (the listing takes every cell its hull reaches), whose box
//   unwidened holds the hit; the long polygon rows of the equality tests show no difference;
// - kBoxSlack within classifyBoxQuickly alone, classifyBoxQuickly's margin and the root's
//   missesPolyBox margin: a box decision changes a cast only when the ray meets the box
//   within rounding of its border and a hit lies in no other box the ray meets, but a
//   polygon is listed in every cell its box reaches (a box ending on a cell boundary in
//   both), and the root's box of polygons is rounded out to float, which moves it off the
//   polygons by a float step unless their corners are floats; rays at corners, along sides
//   and through grid box corners and faces, float corners included, gave no difference;
// - the fast walk's limits (1e15, 1e-150, 1.5): lifted, no cast of the tests changes, the
//   degenerate rays (an origin 1e60 out, a component of 1e-200) included; they keep the
//   float tests inside the range the margins above are worked out for, beyond which float
//   squares and products overflow or vanish.
// (The clamp of interpolated crossings between their ends belongs to the polygon test of
// both walks: CorpusBuild.NoSkinPointEndsABuildInsideAClosedBody and
// ShrinkStep.ClosedSkinStaysOutsideTheBodyThroughAWholeDrag fail without it.)
//
// The cast index (cast_index.h) takes the fast walk's decisions first, with the same margins,
// and the same families hold it to the plain walk (they run the fast walk, through the index,
// and the tree walk, through the compact tree alone). Removed one at a time:
// - its lanes' boxes (writeLaneBox) are rounded as the box rows are, from the polygons'
//   boxes rounded outward by the pair below: CastIndex.EveryBoxHoldsThePolygonsBelowIt fails
//   without the centre's shift or with the polygons' boxes rounded to nearest; the half's
//   round-up and its 2^-52 sums term fail no fixture (the half is half a difference of
//   floats plus the shift, which no row has needed rounded up), as for the box rows;
// - judgeLanes reads besideReachF and the beyond limits: besideReachF = 0 fails the rounding
//   rows (4,401 casts) and four other tests; the front limit without floatMargin fails the
//   rows (31); the back limit without it fails none (a tie behind the origin that a float
//   range passes by by rounding needs two polygons of one distance in different leaves far
//   out, which no row has);
// - the leaf test (passLeafPolygons): a corner's float a and b lie within cornerReachF
//   (floatMargin + margin) of the double ones, and a fan triangle of the outline is passed
//   by only when one edge product is below -m and another above m, m = 8 R cornerReachF +
//   2^-21 R^2 with R the largest |a| or |b| plus cornerReachF: cornerReachF = 0 fails the
//   rows (4,584 casts) and three other tests, m = 0 the rows (4,894) and five others,
//   testing the first fan triangle alone eleven tests; the factor 8 down to 1 and the R^2
//   term alone fail none, cornerReachF lying 2^8 above the float error of a and b;
// - what the index cannot vouch for goes to the compact tree: two polygons hit at one
//   distance (without that check the rows differ in 2,753 casts, and five other tests fail),
//   and a hit the plain walk would not reach (plainWalkReaches). No fixture makes the plain
//   walk miss a polygon that the line crosses (the grid lists a polygon in every cell its box
//   or hull reaches, and rayStart lies on the root box's entry face), so removing that check,
//   its shortcut's share kWellInsideCell or the shortcut's cell-size condition fails no test:
//   they stand for rounding of the six-face test beyond kBoxSlack, which the argument at
//   liesWellInsideCell bounds and no test can show absent.
//
// The nearest float at or above (at or below) x, for a bound that rounding to float must not
// tighten. Beyond the float range the answer is the infinity of that side; a NaN stays NaN.
// (float)x rounds to nearest, so the float wanted is x's rounding or the next one over.
static inline float floatStepAway(float f, int up) {
  if (f == 0.0f) return up ? 1.4e-45f : -1.4e-45f;  // the smallest subnormal either way
  uint32_t bits;
  memcpy(&bits, &f, sizeof bits);
  // A step up is a step away from zero above it and toward zero below it.
  bits = (f > 0.0f) == (up != 0) ? bits + 1 : bits - 1;
  memcpy(&f, &bits, sizeof f);
  return f;
}

static inline float floatAtOrAbove(double x) {
  float f = (float)x;
  return (double)f < x ? floatStepAway(f, 1) : f;
}

static inline float floatAtOrBelow(double x) {
  float f = (float)x;
  return (double)f > x ? floatStepAway(f, 0) : f;
}

// The float box of the interval lo..hi as centre +- half, for the float tests of boxes: the
// centre rounded to nearest, and the half grown by that rounding and by the rounding of the
// double sums (far below 2^-52 of the coordinates), then rounded up, so that it holds lo..hi.
static inline void roundIntervalToFloat(double lo, double hi, float *centre, float *half) {
  double middle = (lo + hi) * 0.5;
  *centre = (float)middle;
  double shift = fabs(middle - (double)*centre);
  double sumsRounding = (fabs(lo) + fabs(hi)) * (1.0 / 4503599627370496.0);  // 2^-52
  *half = floatAtOrAbove((hi - lo) * 0.5 + shift + sumsRounding);
}

// The bounds along the ray beyond which a box's polygons could neither win nor tie with the
// best hits: the front hit and the back hit (back: 0 for a cast that keeps nothing behind the
// origin), each moved out by the margins and rounded outward to float.
static inline void computeBeyondLimits(double frontDist, double back, double margin,
                                       double floatMargin, float *frontLimit, float *backLimit) {
  *frontLimit = floatAtOrAbove(frontDist + margin + floatMargin);
  *backLimit = -floatAtOrAbove(margin + floatMargin - back);
}

// Builds the grid of mesh->polyMat from the current bboxMin / bboxMax of its polygons,
// releasing the old grid first. A mesh without polygons keeps an empty grid. If an
// allocation fails the grid is left empty (casts then find nothing). Answers 0.
// Allocates the cell array, the cast tree and ball array, and blocks of entries and nodes
// from the record pools; the largest of these are kept for the next build of the same mesh.
int32_t makePolyMat3D(MeshData *mesh);

// The cells a polygon's finite box reaches, lo to hi on each axis (inclusive), as the build
// computes them; 1 when that is more than bigPolyCells cells, so that the polygon is in
// bigPolyList instead. A long polygon is listed only where its surface may meet a cell
// (see the grid), but the casts keep the order of hits that lists of every cell of the
// range would give.
int getPolygonCellRange(const PolyMat3D *grid, const PolyData *poly, int32_t lo[3],
                        int32_t hi[3]);

// How the grid lists a polygon: in its big list, as a long polygon (only in the cells its
// hull may meet), or in every cell of its cell range.
enum PolygonListing { kListedInRange = 0, kListedLong = 1, kListedBig = 2 };

// The listing of a polygon with a finite box, and its cell range lo..hi as
// getPolygonCellRange gives it.
PolygonListing getPolygonListing(const PolyMat3D *grid, const PolyData *poly, int32_t lo[3],
                                 int32_t hi[3]);

// 1 when the grid lists the polygon in the cell (an index into cells of its range), where
// listing is the polygon's listing other than kListedBig.
int listsPolygonInCell(const PolyMat3D *grid, size_t cell, const PolyData *poly,
                       PolygonListing listing);

// Reads a difference of longDeltas at *at, which moves past it: seven bits a byte, low
// first, the high bit set on every byte but the last.
static inline uint32_t readLongDelta(const uint8_t **at) {
  uint32_t value = 0;
  for (int shift = 0;; shift += 7) {
    uint8_t byte = *(*at)++;
    value |= (uint32_t)(byte & 0x7f) << shift;
    if (!(byte & 0x80) || shift >= 28) return value;
  }
}

// Group records that the compact tree adds below a listed node without listed children
// that holds `balls` balls (0 unless the cell is crowded).
uint32_t countCrowdedGroups(uint32_t balls);

// Bytes of a compact tree of listedCount records: the records and their box rows.
size_t castTreeSize(uint32_t listedCount);

// Lays out the finished octree's listed nodes and the groups of crowded cells, which the
// build counted (listedCount records in all), into memory of castTreeSize(listedCount)
// bytes and hands it to the grid (castNodes, castBoxes). Reorders the balls of crowded cells.
void makeCastTree(PolyMat3D *grid, void *memory, uint32_t listedCount);

// Frees the cell array and both pools and nulls their pointers; bounds, counts, cell size
// and strides keep their values. Safe on an empty grid and any number of times. Answers 0.
int32_t destroyMat3D(PolyMat3D *grid);

// The walks a cast can take. The fast walk answers exactly what the plain walk answers (every
// box the ray meets, children in slot order, each polygon by its corners), to the last bit;
// the plain walk is the yardstick that tests and benchmarks select to compare against. The
// fast walk goes through the cast index, and through the grid's compact tree where the index
// cannot vouch for its answer; the tree walk takes the compact tree alone, so that tests
// can hold it to the plain walk on every cast, not only on the few the index leaves to it.
enum CastWalk { kCastWalkFast = 0, kCastWalkPlain = 1, kCastWalkTree = 2 };

// Selects the walk of every later cast of the module (the fast walk until told otherwise).
void setCastWalk(CastWalk walk);

// The walk that casts take now.
CastWalk getCastWalk(void);

// How a grid lists a polygon whose box reaches many cells: only in the cells its corners'
// hull may meet, or (the yardstick) in every cell its box reaches. On a grid that lists by
// box the plain walk keeps, of two hits at one distance, simply the one it tests first,
// which is the order every other cast keeps by rule; so the plain walk over such a grid is
// the reference for both the listing and the rule.
enum GridListing { kGridListByHull = 0, kGridListByBox = 1 };

// Selects how later grid builds list polygons (by hull until told otherwise).
void setGridListing(GridListing listing);

GridListing getGridListing(void);

// Casts from p along the unit direction d through the grid of inst->bgMesh and writes all
// six hit fields of inst (frontHit*, backHit*). No grid: no hits. Allocates nothing.
void getCollisionPoly(InstData *inst, const double p[3], const double d[3]);

// Casts from point->pos along d through the grid of inst->fgMesh, never testing the point's
// own polygons; writes only the three front hit fields. No grid: no hit. Allocates nothing.
// getSelfCollisionPoly counting only hits nearer than reach (positive, at most kNoFrontHit):
// the hit is the one getSelfCollisionPoly finds when that lies nearer than reach, else
// none. A cast whose use ends at some distance walks no farther than that.
void getSelfCollisionPolyWithin(InstData *inst, PointData *point, const double d[3],
                                double reach);
void getSelfCollisionPoly(InstData *inst, PointData *point, const double d[3]);

// 1 when the ray from o along d meets the box (minimum x, y, z, then maximum x, y, z)
// at a positive parameter, else 0; see the face order and bounds rules in raycast.cpp.
int32_t calcIntersectionOfRayAndCuboid(const double box[6], const double o[3], const double d[3]);

// Quicksort of list[lo..hi] (inclusive) ascending by a.
void sortXCrossList(XCross *list, int32_t lo, int32_t hi);
