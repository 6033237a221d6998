// One shrink step against the body: the clamp of the inward move, the final collision
// pass, and a whole drag of a closed skin around a closed body.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dynamics/dynamics.h"
#include "mesh/mesh_fixture.h"
#include "support/tool_run.h"

namespace {

using tooltest::addShape;
using tooltest::addSquare;
using tooltest::ToolRun;

// A large skin triangle facing +z at height z (edge step 0.2 x mean edge of about 34).
void addBigSkinTriangle(host::Layer &layer, double z) {
  int a = layer.addPoint(-10, -10, z, EDDF_SELECT);
  int b = layer.addPoint(20, -10, z, EDDF_SELECT);
  int c = layer.addPoint(-10, 20, z, EDDF_SELECT);
  layer.addPolygon({a, b, c});
}

double uniformZ(const host::Layer &layer) {
  double z = layer.points[0].pos[2];
  for (const host::Point &p : layer.points) EXPECT_DOUBLE_EQ(p.pos[2], z);
  return z;
}

// Type 4 runs the move and the final pass but no kernel; step 5 = 5 pixels of size 1.
void dragOneStep(ToolRun &run) {
  run.setType(4);
  run.setOffset(0.1);
  run.tool.setPixelSize(1.0);
  run.tool.down(0, 0);
  run.tool.move(3, 4, 0.0);
}

// A body square of side 100 at a height, facing up or down.
struct BodySquare {
  double z;
  bool up;
};

// The inward move alone, from the height start with the normal, step and move limit of the
// drag just made: the point's cast from there and the clamp of its move, before any final
// pass could correct it. The height the move ends at.
double zAfterInwardMove(ToolRun &run, double start) {
  InstData &inst = run.inst();
  const PointData *p = inst.fgMesh.pointList;
  const double from[3] = {p->basePos[0], p->basePos[1], start};
  const double inward[3] = {-p->normal[0], -p->normal[1], -p->normal[2]};
  getCollisionPoly(&inst, from, inward);
  double h = clampStepByBody(&inst, std::min(stepLength(&inst), p->moveLimit));
  return start - h * p->normal[2];
}

TEST(ShrinkStep, InwardMoveStopsAtTheOffsetOrPushesBackOut) {
  struct Row {
    const char *name;
    std::vector<BodySquare> body;
    double start;  // height of the skin, facing up
    double moved;  // after the inward move
    double end;    // after the whole step
  } rows[] = {
      {"1.0 in front is clamped to 0.9", {{0.0, true}}, 1.0, 0.1, 0.1},
      {"0.05 in front moves back out", {{0.0, true}}, 0.05, 0.1, 0.1},
      {"0.3 behind is pushed out in front", {{0.0, true}}, -0.3, 0.1, 0.1},
      {"far in front moves one step of 5", {{0.0, true}}, 20.0, 15.0, 15.0},
      // Between two slabs: the lower's top 1 ahead, the upper's bottom 2 behind and facing
      // the point. The nearer front stops the point; the back rule would let it through.
      {"between two slabs, the front nearer, stops at the offset",
       {{0.0, true}, {3.0, false}},
       1.0,
       0.1,
       0.1},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    ToolRun run;
    for (const BodySquare &square : r.body) addSquare(*run.body, 0, 0, square.z, 100.0, square.up);
    addBigSkinTriangle(*run.skin, r.start);
    dragOneStep(run);
    EXPECT_NEAR(uniformZ(*run.skin), r.end, 1e-12);
    EXPECT_NEAR(zAfterInwardMove(run, r.start), r.moved, 1e-12);
  }
}

TEST(ShrinkStep, PressWithoutTravelOnlyPushesOut) {
  ToolRun run;
  addSquare(*run.body, 0, 0, 0.0, 100.0, true);
  addBigSkinTriangle(*run.skin, -0.3);
  run.setType(4);
  run.setOffset(0.1);
  run.tool.down(0, 0);  // pixelStep 0: no inward move
  EXPECT_NEAR(uniformZ(*run.skin), 0.1, 1e-12);
  run.tool.up(0, 0);
  run.tool.down(0, 0);
  EXPECT_NEAR(uniformZ(*run.skin), 0.1, 1e-12);
}

TEST(ShrinkStep, EqualFrontAndBackDistancesTakeTheBackRules) {
  ToolRun run;
  addSquare(*run.body, 0, 0, 0.0, 100.0, true);  // 1 ahead, facing the point
  addSquare(*run.body, 0, 0, 2.0, 100.0, true);  // 1 behind, the point is past its front
  addBigSkinTriangle(*run.skin, 1.0);
  dragOneStep(run);
  // The front rule would stop at 0.1; the back rule pushes out past the upper plane.
  EXPECT_NEAR(uniformZ(*run.skin), 2.1, 1e-12);
}

// Positions after one step of the given type, for a closed skin far from the body.
std::vector<host::Point> stepFarFromTheBody(int type, double *step) {
  ToolRun run;
  addSquare(*run.body, 0, 0, -50.0, 1.0, true);
  addShape(*run.skin, host::makeQuadSphere({0, 0, 0}, 1.0, 3));
  run.setType(type);
  run.tool.setPixelSize(0.001);
  run.tool.down(0, 0);
  run.tool.move(3, 4, 0.0);
  *step = std::min(run.inst().edgeStep, 5 * 0.001);
  if (type == 4) {
    // No kernel: every point moved exactly one step along its normal.
    for (const PointData *p = run.inst().fgMesh.pointList; p; p = p->next)
      for (int k = 0; k < 3; ++k) EXPECT_EQ(p->pos[k], p->basePos[k] - *step * p->normal[k]);
  }
  return run.skin->points;
}

TEST(ShrinkStep, OtherTypesRunNoKernel) {
  double step;
  std::vector<host::Point> plain = stepFarFromTheBody(4, &step);
  EXPECT_GT(step, 0.0);
  for (int type : {kMethodWrap, kMethodBelt, kMethodStick}) {
    std::vector<host::Point> relaxed = stepFarFromTheBody(type, &step);
    double largest = 0;
    for (size_t i = 0; i < plain.size(); ++i)
      for (int k = 0; k < 3; ++k)
        largest = std::max(largest, std::fabs(relaxed[i].pos[k] - plain[i].pos[k]));
    EXPECT_GT(largest, 1e-9) << "type " << type << " relaxes the skin";
  }
}

// The final pass alone, with offset 0.1, on the big skin triangle (facing +z) put at height
// `start` over the body squares: the heights of its points afterwards.
std::vector<double> zAfterFinalPass(double start, const std::vector<BodySquare> &body) {
  meshtest::SkinScene scene;
  addBigSkinTriangle(*scene.skin, 0.0);
  for (const BodySquare &square : body) addSquare(*scene.body, 0, 0, square.z, 100.0, square.up);
  meshtest::ScanRun run(scene.scene);
  EXPECT_EQ(run.scanSkin(), 1);
  EXPECT_EQ(run.scanBody(), 1);
  setNormOfAllPolygons(&run.inst.bgMesh);
  makePolyMat3D(&run.inst.bgMesh);
  setNormOfAllPolygons(&run.inst.fgMesh);
  setBasePositionsAndNormals(&run.inst.fgMesh);
  run.inst.offset = 0.1;
  for (PointData *p = run.inst.fgMesh.pointList; p; p = p->next) p->pos[2] = start;
  runFinalCollisionPass(&run.inst);
  std::vector<double> heights;
  for (PointData *p = run.inst.fgMesh.pointList; p; p = p->next) heights.push_back(p->pos[2]);
  return heights;
}

TEST(ShrinkStep, FinalPassOnlyMovesPointsTooCloseToTheBody) {
  struct Row {
    const char *name;
    double start, end;
  } rows[] = {
      {"0.02 in front moves out to 0.1", 0.02, 0.1},
      {"0.5 in front stays", 0.5, 0.5},
      {"0.2 behind is pushed out", -0.2, 0.1},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    for (double z : zAfterFinalPass(r.start, {{0.0, true}})) EXPECT_NEAR(z, r.end, 1e-12);
  }
}

// A slab between two outward-facing squares, z = 0 (facing -z) and z = 1 (facing +z), and a
// skin facing +z, so every cast runs along -z. A point inside the slab is inside by both of
// its casts (the wall ahead and the wall behind both seen from behind) and leaves through
// the nearer wall to the offset beyond it; points outside keep the table's rules. So does a
// point between two squares that face the same way: it is inside the body of one of them
// only, by one cast.
TEST(ShrinkStep, FinalPassTakesAPointInsideTheBodyOutThroughTheNearerWall) {
  const std::vector<BodySquare> slab = {{0.0, false}, {1.0, true}};
  struct Row {
    const char *name;
    std::vector<BodySquare> body;
    double start, end;
  } rows[] = {
      {"inside, the wall ahead nearer: out through it", slab, 0.3, -0.1},
      {"inside, the wall behind nearer: back out through it", slab, 0.8, 1.1},
      {"inside, halfway: the back rules", slab, 0.5, 1.1},
      {"0.05 above the slab: out to the offset", slab, 1.05, 1.1},
      {"0.5 above the slab: stays", slab, 1.5, 1.5},
      {"below the slab, facing away: stays", slab, -0.5, -0.5},
      // The square ahead seen from behind, the one behind facing the point.
      {"both squares facing down: to the offset before the one ahead",
       {{0.0, false}, {1.0, false}},
       0.3,
       0.1},
      // The square ahead facing the point, the one behind seen from behind.
      {"both squares facing up: stays", {{0.0, true}, {1.0, true}}, 0.3, 0.3},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    for (double z : zAfterFinalPass(r.start, r.body)) EXPECT_NEAR(z, r.end, 1e-12);
  }
}

// Signed distance from p to the box (negative inside).
double boxDistance(const double p[3], double lo, double hi) {
  double outside = 0, inside = -1e300;
  for (int k = 0; k < 3; ++k) {
    double d = std::max(lo - p[k], p[k] - hi);
    outside += d > 0 ? d * d : 0;
    inside = std::max(inside, d);
  }
  return inside > 0 ? std::sqrt(outside) : inside;
}

TEST(ShrinkStep, ClosedSkinStaysOutsideTheBodyThroughAWholeDrag) {
  const double offset = 0.05;
  for (int type : {kMethodWrap, kMethodBelt, kMethodStick}) {
    SCOPED_TRACE(type);
    ToolRun run;
    addShape(*run.body, host::makeBox({-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}, 2));
    addShape(*run.skin, host::makeQuadSphere({0, 0, 0}, 1.6, 5));
    run.setType(type);
    run.setOffset(offset);
    run.tool.setPixelSize(0.05);
    run.tool.down(0, 0);
    double closest = 1e300, farthest = 0;
    for (int k = 1; k <= 120; ++k) {
      run.tool.move(k * 10, 0, 0.0);
      for (const PointData *p = run.inst().fgMesh.pointList; p; p = p->next) {
        ASSERT_TRUE(std::isfinite(p->pos[0]) && std::isfinite(p->pos[1]) &&
                    std::isfinite(p->pos[2]));
        double d = boxDistance(p->pos, -0.5, 0.5);
        closest = std::min(closest, d);
        if (k == 120) farthest = std::max(farthest, d);
      }
    }
    // The offset is kept along each point's normal, which may meet the body at a slant.
    EXPECT_GT(closest, 0.7 * offset);
    // "Stick" keeps every polygon's scanned size, so a closed skin cannot shrink onto it.
    if (type != kMethodStick) {
      EXPECT_LT(farthest, 1.5 * offset) << "shrunk onto the body";
    }
  }
}

// The self cast looks no farther than where its limit could shorten the step's move: on a
// thin slab the casts across the slab find the other side, those along it (from the rims)
// would find the far rim only beyond that. Every move must be what the unbounded self cast
// gives, to the bit.
TEST(ShrinkStep, BoundedSelfCastsMoveEveryPointAsUnboundedOnes) {
  ToolRun run;
  addShape(*run.body, host::makeBox({-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}, 2));
  addShape(*run.skin, host::makeBox({-3, -3, -0.04}, {3, 3, 0.04}, 24));
  run.setType(kMethodWrap);
  run.setOffset(0.01);
  run.tool.setPixelSize(0.01);
  run.tool.down(0, 0);
  run.tool.move(2, 0, 0.0);
  InstData &inst = run.inst();
  MeshData *skin = &inst.fgMesh;
  setNormOfAllPolygons(skin);
  makePolyMat3D(skin);
  setBasePositionsAndNormals(skin);
  setMoveLimitsFromSelfCast(&inst);
  double pixelDistance = inst.pixelStep * inst.pixelSize;
  double step = std::min(inst.edgeStep, pixelDistance);
  ASSERT_GT(step, 0.0);
  int limited = 0, beyondReach = 0;
  for (PointData *p = skin->pointList; p; p = p->next) {
    const double inward[3] = {-p->normal[0], -p->normal[1], -p->normal[2]};
    getSelfCollisionPoly(&inst, p, inward);
    double unbounded = inst.frontHitPoly ? inst.frontHitDist * 0.01 : kNoMoveLimit;
    EXPECT_EQ(step < p->moveLimit ? step : p->moveLimit, step < unbounded ? step : unbounded);
    if (p->moveLimit != kNoMoveLimit) {
      EXPECT_EQ(p->moveLimit, unbounded);
    }
    limited += p->moveLimit < step;
    beyondReach += p->moveLimit == kNoMoveLimit && unbounded != kNoMoveLimit;
  }
  EXPECT_GT(limited, 0) << "no point's move was limited by its own skin";
  EXPECT_GT(beyondReach, 0) << "no self cast reached past the bound";
}

}  // namespace
