// Polygon triangulation: cuts a polygon, given as an array of positions, into triangles in
// its own plane (ear clipping), flips diagonals toward better-shaped triangles and joins
// nearly rectangular pairs into quads. It knows nothing of meshes or of the host: a piece
// names its corners by their index in the caller's array.
//
// One workspace lives in the tool instance and is reused for every polygon; its pools grow
// to the largest polygon seen and are freed only by destroyTCDTriangulationData.
#pragma once

#include <stdint.h>

struct TCDEdge;
struct Trigon;

struct TCDVertex {
  int32_t index;      // position in the source polygon
  TCDEdge *edge;      // side from this vertex to its successor in the current cycle
  double u, v;        // 2D coordinates in the frame
  const double *pos;  // 3D position in the caller's array
  TCDVertex *next;
  TCDVertex *prev;
  // Ear clipping's memo: a vertex that lay inside this corner's triangle at its last
  // emptiness test; null when there is none or a neighbour has been clipped since.
  TCDVertex *witness;
};

struct Trigon {
  uint8_t merged;
  uint8_t absorbed;    // its area went into its partner's quad; consumers skip it
  int32_t numCorners;  // 3, or 4 after a merge
  TCDVertex *corners[4];
  TCDEdge *edges[3];  // entry k: side from corner k to corner (k + 1) mod 3
  double angles[3];
  Trigon *next;
};

struct TCDEdge {
  uint8_t workFlag;
  uint8_t merged;
  TCDVertex *start;
  TCDVertex *end;
  Trigon *trigonA;  // runs start -> end
  Trigon *trigonB;  // runs end -> start; null for a side of the polygon
  int32_t aStart, aEnd, aOpposite;
  int32_t bStart, bEnd, bOpposite;
  double dir[2];
  double score;
  TCDEdge *next;
  TCDEdge *stackNext;
};

struct TCDTriangulationData {
  TCDVertex *vertexPool;  // capacity entries
  TCDVertex *firstVertex;
  TCDVertex *lastVertex;
  Trigon *trigonPool;  // capacity - 2 entries
  Trigon *trigonList;  // newest first
  TCDEdge *edgePool;   // 3 capacity - 6 entries
  TCDEdge *edgeList;   // newest first
  int32_t numVertices;
  int32_t numTrigons;
  int32_t numEdges;
  int32_t capacity;  // 0: no pools
  double axisU[3];
  double axisV[3];
  double normal[3];
  double origin[3];
};

enum PolygonCutResult { kPolygonCutNoEar = 0, kPolygonCutDone = 1, kPolygonCutNoMemory = -1 };

// Cuts the polygon of n points (positions: three doubles each, in polygon order; finite)
// in the workspace: sets the frame (setPolygonFrame), clips ears (when a pass finds none,
// once more with the straight-corner tolerance scaled to a polygon smaller than a unit),
// flips diagonals and joins quads. Done: the pieces are in trigonList (skip the absorbed
// ones), each corner's index naming its point. No ear: no pieces. No memory: the pools
// could not grow. Allocates only what the pools and the start vertex search need.
PolygonCutResult cutPolygonIntoPieces(TCDTriangulationData *work, const double *positions,
                                      int32_t n);

// The frame the cut sees the polygon in: the plane normal at the first corner, else at the
// start vertex (searchFineZeroIndexOfPoly), else (0, 0, -1), where a corner whose cross
// product is below 1e-6 of its sides' product gives none; the workspace's normal is its
// reverse, the axes come from getLocalAxis, the origin is the first point.
void setPolygonFrame(TCDTriangulationData *work, const double *positions, int32_t n);

// Picks a convex corner of the polygon (n positions, three doubles each, in polygon order)
// whose sides meet most nearly at a right angle; answers its index, or 0 when no corner
// qualifies. Allocates one temporary array of n 2D points (none available: answers 0).
int32_t searchFineZeroIndexOfPoly(const double *positions, int32_t n);

// Builds the vertex cycle and its edges in the frame that the caller set (normal, axisU,
// axisV, origin), mirrored so that the polygon runs clockwise in (u, v). Grows the pools
// when n exceeds capacity. Answers 1, or 0 when the pools cannot be allocated.
int32_t createTCDTriangulationData(TCDTriangulationData *work, const double *positions, int32_t n);

// Clips ears until one triangle is left: answers 1 with n - 2 trigons in trigonList,
// or 0 when a full pass over the remaining cycle finds no ear.
int32_t tcTriangulation(TCDTriangulationData *work);

// For a cycle smaller than a unit: the square of the larger side of its (u, v) box, the
// factor that makes the straight-corner tolerance as strict for it as for a unit polygon;
// 1 for a cycle of a unit or more.
double getSmallPolygonTurnScale(const TCDTriangulationData *work);

// tcTriangulation with the straight-corner tolerance multiplied by turnScale (at most 1).
int32_t tcTriangulationAtScale(TCDTriangulationData *work, double turnScale);

// Flips interior diagonals toward better-shaped triangles (after a successful cut). Stops
// after n x n flips (n = numTrigons + 2, the polygon's point count): on cocircular points
// rounding decides every comparison and the flips could otherwise cycle for ever.
void spinTDCTTrigons(TCDTriangulationData *work);

// spinTDCTTrigons answering the number of flips it made; equal to n x n when the limit
// ended the pass. For tests and measurements; the cut calls spinTDCTTrigons.
int64_t spinTDCTTrigonsAndCount(TCDTriangulationData *work);

// Joins pairs of trigons that form a convex, nearly rectangular quad (after the flips).
void unTripleTDCTTrigons(TCDTriangulationData *work);

// The next trigon or edge of the workspace's pools, zero-filled and counted. The pools hold
// every record one polygon's cut can need (n - 2 trigons, 3n - 6 edges).
Trigon *takeWorkspaceTrigon(TCDTriangulationData *work);
TCDEdge *takeWorkspaceEdge(TCDTriangulationData *work);

// Frees the pools and zeroes every pointer, count and the capacity.
void destroyTCDTriangulationData(TCDTriangulationData *work);
