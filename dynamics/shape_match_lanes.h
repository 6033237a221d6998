// The two lane stages of the shape kernel for one group of polygons, a polygon a lane,
// written once for every lane width (see edge_relax_lanes.h for what the including file
// defines first). No include guard: each width's file includes it once.
//
// Per lane these are the operations of the one-polygon code in shape_match.cpp and of the
// polygon normal rule, in their order: sums start from 0, a quad's two splits and its
// diagonal products are all computed and the split the products pick is kept, a length
// below kZeroLength gives the zero vector, and negation flips the sign bit (so a zero
// normal reversed is -0, as in C).

struct LANES_NAME(Vec3) {
  Lanes x, y, z;
};
typedef LANES_NAME(Vec3) LanesVec3;

static LANES_TARGET LanesVec3 LANES_NAME(loadVec3)(const double rows[3][kMaxLanes], int32_t base) {
  LanesVec3 v = {lanesLoad(&rows[0][base]), lanesLoad(&rows[1][base]), lanesLoad(&rows[2][base])};
  return v;
}
static LANES_TARGET void LANES_NAME(storeVec3)(double rows[3][kMaxLanes], int32_t base,
                                               LanesVec3 v) {
  lanesStore(&rows[0][base], v.x);
  lanesStore(&rows[1][base], v.y);
  lanesStore(&rows[2][base], v.z);
}
static LANES_TARGET LanesVec3 LANES_NAME(sub3)(LanesVec3 a, LanesVec3 b) {
  LanesVec3 v = {lanesSub(a.x, b.x), lanesSub(a.y, b.y), lanesSub(a.z, b.z)};
  return v;
}
static LANES_TARGET LanesVec3 LANES_NAME(add3)(LanesVec3 a, LanesVec3 b) {
  LanesVec3 v = {lanesAdd(a.x, b.x), lanesAdd(a.y, b.y), lanesAdd(a.z, b.z)};
  return v;
}
static LANES_TARGET LanesVec3 LANES_NAME(cross3)(LanesVec3 a, LanesVec3 b) {
  LanesVec3 v = {lanesSub(lanesMul(a.y, b.z), lanesMul(a.z, b.y)),
                 lanesSub(lanesMul(a.z, b.x), lanesMul(a.x, b.z)),
                 lanesSub(lanesMul(a.x, b.y), lanesMul(a.y, b.x))};
  return v;
}
static LANES_TARGET Lanes LANES_NAME(dot3)(LanesVec3 a, LanesVec3 b) {
  return lanesAdd(lanesAdd(lanesMul(a.x, b.x), lanesMul(a.y, b.y)), lanesMul(a.z, b.z));
}
static LANES_TARGET LanesVec3 LANES_NAME(select3)(Lanes mask, LanesVec3 a, LanesVec3 b) {
  LanesVec3 v = {lanesSelect(mask, a.x, b.x), lanesSelect(mask, a.y, b.y),
                 lanesSelect(mask, a.z, b.z)};
  return v;
}
// normalize3D lane by lane.
static LANES_TARGET LanesVec3 LANES_NAME(normalize3)(LanesVec3 v) {
  Lanes length = lanesSqrt(LANES_NAME(dot3)(v, v));
  Lanes isZero = lanesLess(length, lanesSet(kZeroLength));
  Lanes divisor = lanesSelect(isZero, length, lanesSet(1.0));
  LanesVec3 out = {lanesClear(isZero, lanesDiv(v.x, divisor)),
                   lanesClear(isZero, lanesDiv(v.y, divisor)),
                   lanesClear(isZero, lanesDiv(v.z, divisor))};
  return out;
}
// (b - a) x (c - a), the normal of the triangle a, b, c scaled by twice its area.
static LANES_TARGET LanesVec3 LANES_NAME(triangleNormal)(LanesVec3 a, LanesVec3 b, LanesVec3 c) {
  return LANES_NAME(cross3)(LANES_NAME(sub3)(b, a), LANES_NAME(sub3)(c, a));
}

// The unit polygon normal of computePolygonNormal, reversed.
static LANES_TARGET LanesVec3 LANES_NAME(backNormalOf)(const LanesVec3 p[4], Lanes isQuad) {
  const LanesVec3 zero = {lanesSet(0.0), lanesSet(0.0), lanesSet(0.0)};
  // getQuadDiagonalProducts: o for the halves along p1-p3, l for those along p0-p2.
  Lanes o = LANES_NAME(dot3)(
      LANES_NAME(cross3)(LANES_NAME(sub3)(p[1], p[0]), LANES_NAME(sub3)(p[3], p[0])),
      LANES_NAME(cross3)(LANES_NAME(sub3)(p[3], p[2]), LANES_NAME(sub3)(p[1], p[2])));
  Lanes l = LANES_NAME(dot3)(
      LANES_NAME(cross3)(LANES_NAME(sub3)(p[1], p[2]), LANES_NAME(sub3)(p[1], p[0])),
      LANES_NAME(cross3)(LANES_NAME(sub3)(p[3], p[0]), LANES_NAME(sub3)(p[3], p[2])));
  Lanes spin = lanesAnd(isQuad, lanesGreater(o, l));
  LanesVec3 t012 = LANES_NAME(add3)(zero, LANES_NAME(triangleNormal)(p[0], p[1], p[2]));
  LanesVec3 along02 = LANES_NAME(add3)(t012, LANES_NAME(triangleNormal)(p[2], p[3], p[0]));
  LanesVec3 along13 =
      LANES_NAME(add3)(LANES_NAME(add3)(zero, LANES_NAME(triangleNormal)(p[1], p[2], p[3])),
                       LANES_NAME(triangleNormal)(p[3], p[0], p[1]));
  LanesVec3 n = LANES_NAME(select3)(spin, LANES_NAME(select3)(isQuad, t012, along02), along13);
  n = LANES_NAME(normalize3)(n);
  const Lanes sign = lanesSet(-0.0);
  LanesVec3 back = {lanesFlip(sign, n.x), lanesFlip(sign, n.y), lanesFlip(sign, n.z)};
  return back;
}

// Centre, back normal and axes of the current corners, and the clamped cosine and the
// direction of each corner's turn from rest (corners 1 to 3; a triangle's corner 3 is
// computed and never used).
LANES_TARGET void LANES_NAME(frameShapeLaneGroup)(ShapeLaneGroup *group) {
  for (int32_t base = 0; base < group->laneCount; base += kLaneCount) {
    LanesVec3 p[4];
    for (int i = 0; i < 4; i++) p[i] = LANES_NAME(loadVec3)(group->corner[i], base);
    Lanes isQuad = lanesLoadMask(&group->isQuad[base]);
    const Lanes zero = lanesSet(0.0);
    LanesVec3 sum = {zero, zero, zero};
    for (int i = 0; i < 3; i++) sum = LANES_NAME(add3)(sum, p[i]);
    LanesVec3 sum4 = LANES_NAME(add3)(sum, p[3]);
    const Lanes third = lanesSet(3.0), quarter = lanesSet(0.25);
    LanesVec3 center = {lanesSelect(isQuad, lanesDiv(sum.x, third), lanesMul(sum4.x, quarter)),
                        lanesSelect(isQuad, lanesDiv(sum.y, third), lanesMul(sum4.y, quarter)),
                        lanesSelect(isQuad, lanesDiv(sum.z, third), lanesMul(sum4.z, quarter))};
    LanesVec3 back = LANES_NAME(backNormalOf)(p, isQuad);
    // setAxes: anchored on corner 0.
    LanesVec3 axis1 =
        LANES_NAME(normalize3)(LANES_NAME(cross3)(back, LANES_NAME(sub3)(p[0], center)));
    LanesVec3 axis2 = LANES_NAME(cross3)(axis1, back);
    LANES_NAME(storeVec3)(group->center, base, center);
    LANES_NAME(storeVec3)(group->backNormal, base, back);
    LANES_NAME(storeVec3)(group->axis1, base, axis1);
    LANES_NAME(storeVec3)(group->axis2, base, axis2);
    const Lanes minusOne = lanesSet(-1.0), one = lanesSet(1.0), zeroLength = lanesSet(kZeroLength);
    for (int i = 1; i < 4; i++) {
      LanesVec3 e = LANES_NAME(sub3)(p[i], center);
      Lanes s = LANES_NAME(dot3)(axis1, e), t = LANES_NAME(dot3)(axis2, e);
      // normalize2D
      Lanes length = lanesSqrt(lanesAdd(lanesMul(s, s), lanesMul(t, t)));
      Lanes isZero = lanesLess(length, zeroLength);
      Lanes divisor = lanesSelect(isZero, length, one);
      s = lanesClear(isZero, lanesDiv(s, divisor));
      t = lanesClear(isZero, lanesDiv(t, divisor));
      Lanes rx = lanesLoad(&group->restUnitX[i][base]), ry = lanesLoad(&group->restUnitY[i][base]);
      Lanes w = lanesAdd(lanesMul(rx, s), lanesMul(ry, t));
      w = lanesSelect(lanesLess(w, minusOne), w, minusOne);
      w = lanesSelect(lanesGreater(w, one), w, one);
      lanesStore(&group->turnCosine[i][base], w);
      Lanes turnsBack = lanesLess(lanesSub(lanesMul(s, ry), lanesMul(t, rx)), zero);
      lanesStoreMask(&group->turnsBack[i][base], turnsBack);
    }
  }
}

// Each corner's (target - pos) times its weight, from the frame and the mean turn.
LANES_TARGET void LANES_NAME(proposeShapeLaneGroup)(ShapeLaneGroup *group) {
  for (int32_t base = 0; base < group->laneCount; base += kLaneCount) {
    Lanes c = lanesLoad(&group->phiCos[base]), s = lanesLoad(&group->phiSin[base]);
    LanesVec3 center = LANES_NAME(loadVec3)(group->center, base);
    LanesVec3 axis1 = LANES_NAME(loadVec3)(group->axis1, base);
    LanesVec3 axis2 = LANES_NAME(loadVec3)(group->axis2, base);
    LanesVec3 back = LANES_NAME(loadVec3)(group->backNormal, base);
    for (int i = 0; i < 4; i++) {
      Lanes x = lanesLoad(&group->restX[i][base]), y = lanesLoad(&group->restY[i][base]);
      Lanes z = lanesLoad(&group->restZ[i][base]), g = lanesLoad(&group->weight[i][base]);
      Lanes xr = lanesAdd(lanesMul(x, c), lanesMul(y, s));
      Lanes yr = lanesSub(lanesMul(y, c), lanesMul(x, s));
      LanesVec3 p = LANES_NAME(loadVec3)(group->corner[i], base);
      LanesVec3 target = {
          lanesAdd(lanesAdd(lanesAdd(center.x, lanesMul(xr, axis1.x)), lanesMul(yr, axis2.x)),
                   lanesMul(z, back.x)),
          lanesAdd(lanesAdd(lanesAdd(center.y, lanesMul(xr, axis1.y)), lanesMul(yr, axis2.y)),
                   lanesMul(z, back.y)),
          lanesAdd(lanesAdd(lanesAdd(center.z, lanesMul(xr, axis1.z)), lanesMul(yr, axis2.z)),
                   lanesMul(z, back.z))};
      LanesVec3 d = LANES_NAME(sub3)(target, p);
      LanesVec3 pull = {lanesMul(d.x, g), lanesMul(d.y, g), lanesMul(d.z, g)};
      LANES_NAME(storeVec3)(group->pull[i], base, pull);
    }
  }
}
