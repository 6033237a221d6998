// The rounds of the edge-length kernel for one group of points, a point a lane, written once
// for every lane width: the including file defines Lanes, kLaneCount, the lane operations,
// LANES_TARGET (the function attribute of the width) and LANES_NAME (the name of this
// width's entry point) first. No include guard: each width's file includes it once.
//
// Per lane these are the operations of the one-point code in edge_relax.cpp, in its order:
// the direction and length of vect3D (a length below kZeroLength gives the zero direction
// and length), the fit, the maximum over the counted edges taken in slot order with a
// strict comparison, the proposals summed in slot order and the mean by 1 / n. Inactive
// slots compute on zeros and are then masked out, never summed.

// Scratch of one round: each slot's unit direction, length and fit, lane by lane.
struct LANES_NAME(EdgeRound) {
  Lanes deltaX[kMaxLaneEdges], deltaY[kMaxLaneEdges], deltaZ[kMaxLaneEdges];
  Lanes length[kMaxLaneEdges], fit[kMaxLaneEdges];
};

// Measures every slot at the estimate (x, y, z) and answers M, the largest fit that counts.
static LANES_TARGET Lanes LANES_NAME(measureSlots)(const EdgeLaneGroup *group, int32_t base,
                                                   EdgeLengthForm form, const Lanes estimate[3],
                                                   LANES_NAME(EdgeRound) * round) {
  const Lanes zero = lanesSet(0.0), one = lanesSet(1.0), zeroLength = lanesSet(kZeroLength);
  Lanes best = lanesSet(form == kEdgeRatio ? 0.0 : -1e200);
  for (int32_t k = 0; k < group->slotCount; k++) {
    Lanes dx = lanesSub(estimate[0], lanesLoad(&group->neighborX[k][base]));
    Lanes dy = lanesSub(estimate[1], lanesLoad(&group->neighborY[k][base]));
    Lanes dz = lanesSub(estimate[2], lanesLoad(&group->neighborZ[k][base]));
    Lanes squares = lanesAdd(lanesAdd(lanesMul(dx, dx), lanesMul(dy, dy)), lanesMul(dz, dz));
    Lanes length = lanesSqrt(squares);
    // Below kZeroLength the direction and the length are zero (and 1 is the divisor).
    Lanes isZero = lanesLess(length, zeroLength);
    Lanes divisor = lanesSelect(isZero, length, one);
    round->deltaX[k] = lanesClear(isZero, lanesDiv(dx, divisor));
    round->deltaY[k] = lanesClear(isZero, lanesDiv(dy, divisor));
    round->deltaZ[k] = lanesClear(isZero, lanesDiv(dz, divisor));
    length = lanesClear(isZero, length);
    round->length[k] = length;
    Lanes rest = lanesLoad(&group->restLength[k][base]);
    Lanes counts = lanesLoadMask(&group->counts[k][base]);
    Lanes fit;
    if (form == kEdgeRatio) {
      // A zero length has no finite fit: 0, and left out of M.
      Lanes lengthZero = lanesEqual(length, zero);
      fit = lanesClear(lengthZero, lanesDiv(rest, lanesSelect(lengthZero, length, one)));
      counts = lanesClear(lengthZero, counts);
    } else {
      fit = lanesSub(rest, length);
    }
    round->fit[k] = fit;
    best = lanesSelect(lanesAnd(counts, lanesGreater(fit, best)), best, fit);
  }
  return best;
}

// The mean of the slots' proposals for the maximum fit m, into estimate.
static LANES_TARGET void LANES_NAME(proposeEstimates)(const EdgeLaneGroup *group, int32_t base,
                                                      EdgeLengthForm form, Lanes m,
                                                      const LANES_NAME(EdgeRound) * round,
                                                      Lanes estimate[3]) {
  Lanes sumX = lanesSet(0.0), sumY = sumX, sumZ = sumX;
  // A zero M keeps every scaled edge at its current length.
  Lanes mZero = lanesEqual(m, lanesSet(0.0));
  for (int32_t k = 0; k < group->slotCount; k++) {
    Lanes length = round->length[k], fit = round->fit[k];
    Lanes scaled = form == kEdgeDifference
                       ? lanesAdd(lanesSub(fit, m), length)
                       : lanesSelect(mZero, lanesDiv(lanesMul(length, fit), m), length);
    Lanes proposed = lanesSelect(lanesLoadMask(&group->atRest[k][base]), scaled,
                                 lanesLoad(&group->restLength[k][base]));
    Lanes active = lanesLoadMask(&group->active[k][base]);
    Lanes px =
        lanesAdd(lanesLoad(&group->neighborX[k][base]), lanesMul(round->deltaX[k], proposed));
    Lanes py =
        lanesAdd(lanesLoad(&group->neighborY[k][base]), lanesMul(round->deltaY[k], proposed));
    Lanes pz =
        lanesAdd(lanesLoad(&group->neighborZ[k][base]), lanesMul(round->deltaZ[k], proposed));
    sumX = lanesSelect(active, sumX, lanesAdd(sumX, px));
    sumY = lanesSelect(active, sumY, lanesAdd(sumY, py));
    sumZ = lanesSelect(active, sumZ, lanesAdd(sumZ, pz));
  }
  Lanes scale = lanesLoad(&group->meanScale[base]);
  estimate[0] = lanesMul(sumX, scale);
  estimate[1] = lanesMul(sumY, scale);
  estimate[2] = lanesMul(sumZ, scale);
}

LANES_TARGET void LANES_NAME(relaxEdgeLaneGroup)(EdgeLaneGroup *group, EdgeLengthForm form) {
  for (int32_t base = 0; base < group->laneCount; base += kLaneCount) {
    Lanes estimate[3];
    for (int j = 0; j < 3; j++) estimate[j] = lanesLoad(&group->estimate[j][base]);
    LANES_NAME(EdgeRound) round;
    for (int iteration = 0; iteration < kEdgeRelaxIterations; iteration++) {
      Lanes m = LANES_NAME(measureSlots)(group, base, form, estimate, &round);
      LANES_NAME(proposeEstimates)(group, base, form, m, &round, estimate);
    }
    for (int j = 0; j < 3; j++) lanesStore(&group->estimate[j][base], estimate[j]);
  }
}
