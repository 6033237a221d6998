// Out of memory at every allocation in turn: a whole drag (full build, then shrink steps) is
// run once for every allocation the module makes, with that one allocation failing, until a
// run makes no failing allocation; then again with every allocation from some point on
// failing. Whatever fails, the tool keeps running and:
//  - every build answers success and closes the host's edit once;
//  - every skin position stays finite, and no skin point ends inside the body;
//  - a full build that ran out of memory while preparing the meshes (it leaves meshReady at
//    0) moves nothing, and the next build scans again;
//  - once the edit is done, every block the module allocated has been freed.
#include <gtest/gtest.h>

#include <cstring>

#include "robust_scenes.h"

namespace {

using robust::P3;
using tooltest::ToolRun;

struct SceneRow {
  const char *name;
  void (*build)(ToolRun &run);
  int minEntryBlocks;  // the body grid this scene must give, so the row covers block growth
};

// The skins sit close enough to their bodies that the drag reaches the body with every type,
// so a build that went on without the body's grid or with a hole in it would be seen.

// Hub of 24 neighbours and polygons, a 24-gon cap, around a quad sphere.
void drumAroundSphere(ToolRun &run) {
  robust::addDrum(*run.skin, 24, 1.4, 1.3);
  tooltest::addShape(*run.body, host::makeQuadSphere({0, 0, 0}, 1.0, 4));
}

// A quad-sphere skin around a uv sphere, whose thin polar triangles reach over many cells.
void sphereAroundUvSphere(ToolRun &run) {
  tooltest::addShape(*run.skin, host::makeQuadSphere({0, 0, 0}, 1.4, 3));
  tooltest::addShape(*run.body, host::makeUvSphere({0, 0, 0}, 1.0, 10, 16));
}

const SceneRow kScenes[] = {
    {"drum with a busy hub and a 24-gon around a quad sphere", drumAroundSphere, 2},
    {"quad sphere around a uv sphere", sphereAroundUvSphere, 2},
};

struct Outcome {
  int64_t attempts = 0;     // allocation attempts the run made
  int abandonedBuilds = 0;  // full builds that ran out of memory while preparing
  int entryBlocks = 0;      // body grid blocks seen after the first successful build
};

int countBlocks(const PolyMat3DBlock *block) {
  int count = 0;
  for (; block; block = block->next) ++count;
  return count;
}

// One drag with the allocation switch set as given; checks every promise on the way.
Outcome runWithFailure(const SceneRow &scene, int32_t type, int64_t failAt, bool failEvery,
                       const std::string &label) {
  SCOPED_TRACE(label);
  Outcome outcome;
  ToolRun run;
  scene.build(run);
  const std::vector<robust::Plane> planes = robust::facePlanes(*run.body);
  *moduleAllocStats() = ModuleAllocStats();
  moduleAllocStats()->failAt = failAt;
  moduleAllocStats()->failEvery = failEvery ? 1 : 0;

  std::vector<P3> before = robust::positionsOf(*run.skin);
  robust::runDrag(run, type, 3, [&](const host::LoopResult &result) {
    if (result.built) {
      EXPECT_EQ(result.buildError, nullptr);
      EXPECT_EQ(run.lastEdit().doneCalls, 1);
      if (run.inst().meshReady == 0) {
        ++outcome.abandonedBuilds;
        EXPECT_EQ(robust::positionsOf(*run.skin), before) << "an abandoned build moved points";
        EXPECT_EQ(run.lastEdit().pntMoveCalls, 0);
      } else if (outcome.entryBlocks == 0) {
        outcome.entryBlocks = countBlocks(run.inst().bgMesh.polyMat.entryBlocks);
      }
    }
    for (size_t i = 0; i < run.skin->points.size(); ++i) {
      const host::Point &p = run.skin->points[i];
      ASSERT_TRUE(robust::isFinitePoint(p)) << "skin point " << i;
      EXPECT_LE(robust::depthInside(planes, p.pos), 1e-9) << "skin point " << i << " in the body";
    }
    before = robust::positionsOf(*run.skin);
  });
  outcome.attempts = moduleAllocStats()->attempts;
  EXPECT_EQ(moduleAllocStats()->allocCount, moduleAllocStats()->freeCount) << "leak after done";
  *moduleAllocStats() = ModuleAllocStats();
  return outcome;
}

const int32_t kTypes[] = {kMethodNormal, kMethodWrap, kMethodStick};

TEST(AllocationFailure, EachAllocationOfADragFailsInTurn) {
  for (const SceneRow &scene : kScenes) {
    for (int32_t type : kTypes) {
      std::string name = std::string(scene.name) + ", type " + std::to_string(type);
      Outcome clean = runWithFailure(scene, type, 0, false, name + ", no failure");
      ASSERT_GE(clean.entryBlocks, scene.minEntryBlocks) << name << ": the body grid is too small";
      ASSERT_GT(clean.attempts, 0) << name;
      int abandoned = 0;
      int64_t failAt = 1;
      for (;; ++failAt) {
        Outcome o = runWithFailure(scene, type, failAt, false,
                                   name + ", allocation " + std::to_string(failAt) + " fails");
        if (::testing::Test::HasFatalFailure()) return;
        abandoned += o.abandonedBuilds;
        if (o.attempts < failAt) break;  // this run made no failing allocation
        ASSERT_LT(failAt, 100000) << name << ": the sweep does not end";
      }
      // Every allocation of the clean run was made to fail once.
      EXPECT_GT(failAt, clean.attempts) << name;
      EXPECT_GT(abandoned, 0) << name << ": no failure hit the preparation of the meshes";
    }
  }
}

TEST(AllocationFailure, MemoryThatStaysShort) {
  for (const SceneRow &scene : kScenes) {
    for (int32_t type : kTypes) {
      std::string name = std::string(scene.name) + ", type " + std::to_string(type);
      int64_t total = runWithFailure(scene, type, 0, false, name).attempts;
      for (int64_t from : {int64_t(1), total / 3, total / 2, total - 1}) {
        if (from < 1) continue;
        runWithFailure(scene, type, from, true,
                       name + ", every allocation from " + std::to_string(from) + " fails");
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace
