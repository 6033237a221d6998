// The build driver through the host's loop: full and repeat builds, the empty-layer exit,
// and the "Normal" pass over a flat body approached from either side.
#include <gtest/gtest.h>

#include "support/tool_run.h"

namespace {

using tooltest::addSquare;
using tooltest::ToolRun;

// 0.1 has no exact binary form, so positions measured from the plane pick up rounding; this is why
// moved points are compared within 1e-12.
const double kPlaneZ = 0.1;

// A wide body plane at kPlaneZ facing up, and a small skin square facing away from it at
// the given distance (negative: below the plane, facing down).
void addPlaneAndSkin(ToolRun &run, double distance, double skinX = 0.0, uint32_t flags = 1) {
  addSquare(*run.body, 0, 0, kPlaneZ, 10.0, true);
  // The sign of the distance picks the facing as well as the side, so in both cases the skin looks
  // away from the plane. A distance of 0 would count as below.
  bool above = distance > 0;
  addSquare(*run.skin, skinX, 0, kPlaneZ + distance, 0.5, above, flags);
}

// Needs a flat skin with at least one point. It also checks that all points share one exact
// height, so a move that tilts the square fails here.
double skinZ(ToolRun &run) {
  double z = run.skin->points[0].pos[2];
  for (const host::Point &p : run.skin->points) EXPECT_EQ(p.pos[2], z);
  return z;
}

// The amount is measured from the starting position and not from the last one. From 3 with offset
// 0.5 the skin can travel 2.5: a drag of 1 gives 2, a drag of 10 stops at 0.5, and going back to
// 0.25 gives 3 - 0.25 = 2.75.
TEST(BuildDriver, NormalPassStopsAtTheOffsetFromEitherSide) {
  struct Row {
    const char *name;
    double distance;   // signed start distance from the plane along its normal
    double amount1;    // first drag
    double expected1;  // signed distance after it
    double amount2;
    double expected2;
  } rows[] = {
      {"3 above, offset 0.5", 3.0, 1.0, 2.0, 10.0, 0.5},
      {"3 below, offset 0.5", -3.0, 1.0, -2.0, 10.0, -0.5},
      {"dragged back follows", 3.0, 10.0, 0.5, 0.25, 2.75},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    ToolRun run;
    addPlaneAndSkin(run, r.distance);
    run.setOffset(0.5);
    run.setType(kMethodNormal);
    run.tool.setPixelSize(0.01);
    EXPECT_TRUE(run.tool.down(0, 0).built);
    // The press builds with amount 0, which must leave a skin outside the offset exactly where it
    // was.
    EXPECT_EQ(skinZ(run) - kPlaneZ, r.distance);
    EXPECT_TRUE(run.tool.move(1, 0, r.amount1).built);
    EXPECT_NEAR(skinZ(run) - kPlaneZ, r.expected1, 1e-12);
    EXPECT_TRUE(run.tool.move(2, 0, r.amount2).built);
    EXPECT_NEAR(skinZ(run) - kPlaneZ, r.expected2, 1e-12);
    EXPECT_EQ(run.inst().meshReady, 1);
  }
}

// At distance 0.2 the skin is inside the 0.5 offset, so it is pushed out by 0.3 without any drag.
// At x = 50 it is beyond the plane's edge, so nothing stops it and 3 - 7 gives -4.
TEST(BuildDriver, NormalPassLimitsAndUnselectedPoints) {
  struct Row {
    const char *name;
    double distance;
    double skinX;
    uint32_t flags;
    double amount;
    double expected;
  } rows[] = {
      {"closer than the offset moves outward at amount 0", 0.2, 0, 1, 0.0, 0.5},
      {"no body ahead moves the full amount", 3.0, 50.0, 1, 7.0, -4.0},
      {"unselected points keep their place", 3.0, 0, 0, 7.0, 3.0},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    ToolRun run;
    addPlaneAndSkin(run, r.distance, r.skinX, r.flags);
    run.setOffset(0.5);
    run.setType(kMethodNormal);
    run.tool.down(0, 0);
    run.tool.move(3, 4, r.amount);
    EXPECT_NEAR(skinZ(run) - kPlaneZ, r.expected, 1e-12);
    EXPECT_EQ(run.lastEdit().pntMoveCalls, 4);  // every point, selected or not
    EXPECT_EQ(run.lastEdit().doneCalls, 1);
  }
}

TEST(BuildDriver, NewOffsetReachesNormalPassOnlyWhenNormalsAreStale) {
  ToolRun run;
  addPlaneAndSkin(run, 3.0);
  run.setOffset(0.5);
  run.setType(kMethodNormal);
  run.tool.down(0, 0);
  run.setOffset(1.0);
  run.tool.move(1, 0, 10.0);
  EXPECT_NEAR(skinZ(run) - kPlaneZ, 0.5, 1e-12) << "limit of the offset in force at the scan";
  run.setType(kMethodNormal);  // choosing "Normal" again refreshes the limits
  run.tool.move(2, 0, 10.0);
  EXPECT_NEAR(skinZ(run) - kPlaneZ, 1.0, 1e-12);
}

TEST(BuildDriver, EmptyBodyEndsEveryBuildAndScansAgain) {
  ToolRun run;
  addSquare(*run.skin, 0, 0, 1, 0.5, true);
  run.setType(kMethodNormal);
  for (int k = 0; k < 3; ++k) {
    // The first pass is the press and the others are moves with growing drags, so the early exit
    // is tried at zero and non-zero amounts.
    host::LoopResult result = k == 0 ? run.tool.down(0, 0) : run.tool.move(k, 0, 1.0 * k);
    ASSERT_TRUE(result.built);
    EXPECT_EQ(result.buildError, nullptr);
    // The early exit leaves the meshes marked as not ready, which forces the next build to scan
    // again, but it still clears testCode and closes the edit.
    EXPECT_EQ(run.inst().meshReady, 0);
    EXPECT_EQ(run.inst().testCode, 0);
    EXPECT_EQ(run.lastEdit().pntMoveCalls, 0);
    EXPECT_EQ(run.lastEdit().doneCalls, 1);
    EXPECT_EQ(run.lastEdit().polyScans, 2) << "the skin is counted and scanned afresh every time";
  }
  EXPECT_EQ(skinZ(run), 1.0);
}

TEST(BuildDriver, RepeatBuildsReuseTheMeshesAndEveryBuildClosesTheEdit) {
  ToolRun run;
  addPlaneAndSkin(run, 3.0);
  run.setType(kMethodWrap);
  run.tool.setPixelSize(0.001);
  host::LoopResult first = run.tool.down(0, 0);
  EXPECT_TRUE(first.built);
  EXPECT_TRUE(first.drawn);
  // Two scans for each of the two layers. The empty-body case above stops at two because it never
  // fills a body mesh.
  EXPECT_EQ(run.lastEdit().polyScans, 4) << "counting and filling scans of skin and body";
  EXPECT_EQ(run.inst().amount, 0.0);
  for (int k = 1; k <= 3; ++k) {
    host::LoopResult result = run.tool.move(k, 0, 0.0);
    ASSERT_TRUE(result.built);
    EXPECT_EQ(result.buildError, nullptr);
    EXPECT_EQ(run.lastEdit().polyScans, 1) << "one empty scan on a repeat build";
    EXPECT_EQ(run.lastEdit().doneCalls, 1);
    // Even with a drag of 0, a repeat build hands over all four skin points.
    EXPECT_EQ(run.lastEdit().pntMoveCalls, 4);
    EXPECT_EQ(run.inst().testCode, 0);
    EXPECT_EQ(run.inst().redrawPending, 0) << "the host's loop drew after the build";
  }
  run.tool.done();
  // Ending the edit frees the meshes and clears the ready flag together, so the press below cannot
  // reuse a released point list.
  EXPECT_EQ(run.inst().meshReady, 0);
  EXPECT_EQ(run.inst().fgMesh.pointList, nullptr);
  run.tool.down(0, 0);
  EXPECT_EQ(run.lastEdit().polyScans, 4) << "after done the next build scans again";
}

}  // namespace
