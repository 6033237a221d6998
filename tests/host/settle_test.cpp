// The watch of --until-settled, on a skin moved by hand: it stops where no point moved more
// than its distance, or where points inside the body or crossing skin polygons rose at a
// check, and never at the drag's last move.
#include "host/app/settle.h"

#include <gtest/gtest.h>

#include "host/app/shapes.h"
#include "support/mesh_corpus.h"

namespace {

// The box [-1, 1]^3 as the body; the skin two triangles above it: a flat one at height 2 and
// a standing one above it that comes to cross it when lowered by 2.
struct WatchedScene {
  app::RunScene scene;
  WatchedScene() {
    host::Layer &skin = scene.addLayer(true, false);
    corpus::addToLayer(scene.addLayer(false, true), host::makeBox({-1, -1, -1}, {1, 1, 1}, 1), 0);
    for (const host::Point3 &p : std::vector<host::Point3>{
             {0, 0, 2}, {1, 0, 2}, {0, 1, 2}, {0.2, 0.2, 3.5}, {0.2, 0.2, 5}, {0.8, -0.5, 4.5}}) {
      skin.addPoint(p[0], p[1], p[2]);
      scene.skinBefore.push_back(p);
    }
    skin.addPolygon({0, 1, 2});
    skin.addPolygon({3, 4, 5});
  }
  host::Layer &skin() { return scene.skin(); }
  void shift(int point, double dz) { skin().points[size_t(point)].pos[2] += dz; }
};

TEST(SettleWatch, StopsWhenNoPointMovedMoreThanItsDistance) {
  WatchedScene s;
  app::QualityChecker checker(s.scene);
  app::SettleWatch watch(checker, 0.0078125, 50, 3.4641);
  watch.start(s.skin(), 0.1);
  const double moves[] = {0.0625, 0.03125, 0.015625, 0.0078125, 0.25};  // exact in binary
  int move = 0;
  bool stopped = false;
  for (double dz : moves) {
    s.shift(0, -dz);
    stopped = watch.afterMove(++move, s.skin());
    if (stopped) break;
  }
  EXPECT_TRUE(stopped);
  const app::SettleOutcome &o = watch.outcome();
  EXPECT_EQ(o.stop, app::SettleStop::Settled);
  EXPECT_EQ(o.stoppedAt, 4);  // a move of exactly the distance counts as settled
  EXPECT_EQ(o.lastLargestMove, 0.0078125);
  EXPECT_EQ(app::settleLine(o).rfind("settle stopped after move 4 of 50: no point moved more "
                                     "than 0.0078125 in it",
                                     0),
            0u)
      << app::settleLine(o);
}

TEST(SettleWatch, StopsWhenTheFiguresGetWorse) {
  struct Row {
    const char *name;
    int worseAt;  // the move that makes it worse; the check after it (every 10) stops
    bool intoBody;
    int stoppedAt;
    app::QualityTrend previous, worse;
    const char *says;
  };
  const Row rows[] = {
      {"a point goes into the body",
       13,
       true,
       20,
       {0, 0},
       {1, 0},
       "skin points inside the body rose from 0 to 1"},
      {"the triangles come to cross",
       30,
       false,
       30,
       {0, 0},
       {0, 1},
       "crossing skin polygon pairs rose from 0 to 1"},
  };
  for (const Row &row : rows) {
    WatchedScene s;
    app::QualityChecker checker(s.scene);
    app::SettleWatch watch(checker, 1e-9, 100, 3.4641);
    watch.start(s.skin(), 0.1);
    int stoppedAt = 0;
    for (int move = 1; move <= 100 && !stoppedAt; ++move) {
      s.shift(1, 1e-3 * (move % 2 ? 1 : -1));  // keeps moving, never settles
      if (move == row.worseAt && row.intoBody) s.skin().points[0].pos[2] = 0.5;
      if (move == row.worseAt && !row.intoBody)
        for (int i = 3; i < 6; ++i) s.shift(i, -2);  // back through the first triangle
      if (watch.afterMove(move, s.skin())) stoppedAt = move;
    }
    const app::SettleOutcome &o = watch.outcome();
    EXPECT_EQ(stoppedAt, row.stoppedAt) << row.name;
    EXPECT_EQ(o.stop, app::SettleStop::Worse) << row.name;
    EXPECT_EQ(o.stoppedAt, row.stoppedAt) << row.name;
    EXPECT_EQ(o.previous.insidePoints, row.previous.insidePoints) << row.name;
    EXPECT_EQ(o.previous.crossingPairs, row.previous.crossingPairs) << row.name;
    EXPECT_EQ(o.worse.insidePoints, row.worse.insidePoints) << row.name;
    EXPECT_EQ(o.worse.crossingPairs, row.worse.crossingPairs) << row.name;
    EXPECT_NE(app::settleLine(o).find(row.says), std::string::npos)
        << row.name << ": " << app::settleLine(o);
  }
}

// The drag's last move never stops it early: the watch says it ran every move.
TEST(SettleWatch, RunsToTheLastMove) {
  WatchedScene s;
  app::QualityChecker checker(s.scene);
  app::SettleWatch watch(checker, 0.5, 3, 3.4641);
  watch.start(s.skin(), 0.1);
  for (int move = 1; move <= 2; ++move) {
    s.shift(0, -1);
    EXPECT_FALSE(watch.afterMove(move, s.skin())) << "move " << move;
  }
  EXPECT_FALSE(watch.afterMove(3, s.skin()));  // nothing moved, but it is the last move
  EXPECT_EQ(watch.outcome().stop, app::SettleStop::None);
  EXPECT_EQ(app::settleLine(watch.outcome()).rfind("settle ran all 3 moves", 0), 0u)
      << app::settleLine(watch.outcome());
}

TEST(SettleWatch, DefaultDistance) {
  struct Row {
    double offset, epsilon;
  };
  for (const Row &row : {Row{0.5, 0.005}, Row{0.0, 3.4641e-6}}) {
    WatchedScene s;
    app::QualityChecker checker(s.scene);
    app::SettleWatch watch(checker, -1, 10, 3.4641);
    watch.start(s.skin(), row.offset);
    EXPECT_DOUBLE_EQ(watch.outcome().epsilon, row.epsilon) << "offset " << row.offset;
  }
}

}  // namespace
