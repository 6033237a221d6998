// The relaxation kernels' lane code: groups of skin points computed side by side, one point
// a lane, by the SSE2 code every x86-64 processor runs or by AVX2 code where the processor
// has it (kernel_dispatch.cpp decides which).
//
// Every lane performs exactly the operations of the one-point code, in the same order, on
// the same values (no fused multiply-add, no reciprocal estimates, divisions and correctly
// rounded square roots as written), so a point's result has the same bits whichever path
// computes it and whichever points share its group.
#pragma once

#include <stdint.h>

#include "dynamics.h"

struct PointData;

enum {
  kMaxLanes = 8,       // the widest group any path uses
  kMaxLaneEdges = 16,  // points with more neighbours take the one-point code
  kSse2Lanes = 4,      // two SSE2 registers of two points each
  kAvx2Lanes = 4,      // one AVX2 register
};

// A group of points for the edge-length kernel, laid out lane by lane: entry [k][l] is edge
// slot k of the group's point l. Slots beyond a point's neighbour count are inactive
// (their masks clear, their values zero). Masks are all ones (set) or all zeros.
struct EdgeLaneGroup {
  int32_t laneCount;  // points in the group (the lanes beyond it are inactive)
  int32_t slotCount;  // the largest neighbour count of the group
  PointData *points[kMaxLanes];
  double neighborX[kMaxLaneEdges][kMaxLanes];  // the neighbour's basePos
  double neighborY[kMaxLaneEdges][kMaxLanes];
  double neighborZ[kMaxLaneEdges][kMaxLanes];
  double restLength[kMaxLaneEdges][kMaxLanes];
  uint64_t active[kMaxLaneEdges][kMaxLanes];  // the slot is one of the point's edges
  uint64_t counts[kMaxLaneEdges][kMaxLanes];  // the edge counts for the maximum fit
  uint64_t atRest[kMaxLaneEdges][kMaxLanes];  // the edge proposes at its rest length
  double estimate[3][kMaxLanes];              // the starting estimate in, the result out
  double meanScale[kMaxLanes];                // 1 / the neighbour count
};

// A group of skin polygons for the shape kernel, one polygon a lane, laid out lane by lane:
// entry [i][l] is corner i of the group's polygon l (a triangle repeats corner 0 as its
// corner 3, which nothing then uses). The polygons are consecutive in the polygon list.
struct ShapeLaneGroup {
  int32_t laneCount;
  // In: the corners' pos, the polygon's kind and its rest corners.
  double corner[4][3][kMaxLanes];
  uint64_t isQuad[kMaxLanes];
  double restX[4][kMaxLanes], restY[4][kMaxLanes], restZ[4][kMaxLanes];
  double restUnitX[4][kMaxLanes], restUnitY[4][kMaxLanes];
  double weight[4][kMaxLanes];
  // Out of the frame stage: the current frame, and for corners 1 to 3 the clamped cosine of
  // the turn from rest and a mask set where the turn is negative.
  double center[3][kMaxLanes], backNormal[3][kMaxLanes];
  double axis1[3][kMaxLanes], axis2[3][kMaxLanes];
  double turnCosine[4][kMaxLanes];
  uint64_t turnsBack[4][kMaxLanes];
  // In to the proposal stage: the cosine and sine of the mean turn. Out: each corner's
  // (target - pos) times its weight.
  double phiCos[kMaxLanes], phiSin[kMaxLanes];
  double pull[4][3][kMaxLanes];
};

// The two stages of the shape kernel around the trigonometry, for every lane of the group.
void frameShapeLaneGroupSse2(ShapeLaneGroup *group);
void frameShapeLaneGroupAvx2(ShapeLaneGroup *group);
void proposeShapeLaneGroupSse2(ShapeLaneGroup *group);
void proposeShapeLaneGroupAvx2(ShapeLaneGroup *group);

// The eight rounds of the edge-length kernel for every lane of the group: estimate holds
// each point's final estimate afterwards. Nothing outside the group is read or written.
void relaxEdgeLaneGroupSse2(EdgeLaneGroup *group, EdgeLengthForm form);
void relaxEdgeLaneGroupAvx2(EdgeLaneGroup *group, EdgeLengthForm form);
