// Shrink dynamics: one step of the shrink simulation per rebuild ("Wrap", "Belt",
// "Stick"), with its two relaxation kernels.
//
// Every kernel iteration reads a snapshot and writes pos, so the order of the point and edge
// lists never changes a result; "Stick" sums each point's proposals in polygon-list order,
// so its last bits follow that order. Nothing here calls the allocator: the shape kernel's
// scratch is the skin's (meshKernelScratch), kept from one step to the next and freed with
// the mesh.
#pragma once

#include <stdint.h>

struct InstData;

enum EdgeLengthForm { kEdgeRatio = 0, kEdgeDifference = 1 };

enum { kEdgeRelaxIterations = 8, kShapeMatchIterations = 5 };

// One shrink step of inst->fgMesh against inst->bgMesh; hands every skin point to pntMove.
void runTautskinWithDynamics(InstData *inst);

// moveLimit of every skin point from a self cast along its reversed normal: 0.01 of the
// distance to the skin's own surface straight ahead, or kNoMoveLimit when that lies beyond
// where it could shorten this step's move (or there is none). Point normals and the skin's
// grid must be current.
void setMoveLimitsFromSelfCast(InstData *inst);

// The length of this step's move before any limit: the drag's pixels in model units, at
// most the edge step.
double stepLength(const InstData *inst);

// How far the self casts of a step look (kNoFrontHit without a usable step): a hit at or
// beyond it would move no point differently from no hit.
double getSelfCastReach(const InstData *inst);

// The inward move h clamped by the body hits of the cast just made from basePos: a surface
// ahead that faces the point stops it at the offset; a surface behind whose front the point
// has passed pushes it back out (the clamp may turn negative, moving the point outward).
double clampStepByBody(const InstData *inst, double h);

// The correction after the kernel: one body cast per skin point from pos along the
// reversed normal, moving the point to the offset where the rules of the pass say so.
// Point normals must be current; nothing is handed to the host.
void runFinalCollisionPass(InstData *inst);

// Edge-length relaxation of the skin toward its rest lengths, in ratio ("Wrap") or
// difference ("Belt") form. basePos holds the positions at entry afterwards.
void relaxByEdgeLengths(InstData *inst, EdgeLengthForm form);

// Polygon shape matching of the skin toward the rigid shapes of its scanned polygons. Takes
// four rest corners a polygon of scratch from the skin; without it, each iteration computes
// them again (same result, slower).
void relaxByPolygonShapes(InstData *inst, double factor);
