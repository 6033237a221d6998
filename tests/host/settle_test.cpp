// The watch of --until-settled, on a skin moved by hand: it stops where no point moved more
// than its distance, or where the figures (points inside the body, crossing skin polygons,
// flipped skin polygons) were worse than their best at more checks than its patience, never
// at the drag's last move; it keeps the best move unless asked for the last.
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

app::SettleRule ruleOf(double epsilon, int patience = app::kDefaultSettlePatience,
                       bool keepLast = false) {
  app::SettleRule rule;
  rule.epsilon = epsilon;
  rule.patience = patience;
  rule.keepLast = keepLast;
  return rule;
}

TEST(SettleWatch, StopsWhenNoPointMovedMoreThanItsDistance) {
  WatchedScene s;
  app::QualityChecker checker(s.scene);
  app::SettleWatch watch(checker, ruleOf(0.0078125), 50, 3.4641);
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

TEST(SettleWatch, StopsWhenTheFiguresStayWorseAndKeepsTheBest) {
  enum Fault { IntoBody, Cross, Flip };
  struct Row {
    const char *name;
    Fault fault;
    int worseAt, cleanAt;  // the moves that spoil the skin and that mend it (0: never)
    int patience;
    bool keepLast;
    int stoppedAt;  // 0: it ran every move
    int bestMove, keptMove;
    app::QualityTrend worse;
    const char *says;
  };
  const Row rows[] = {
      {"a point goes into the body, patience 0", IntoBody, 13, 0, 0, false, 20, 10, 10,
       {1, 0, 0},
       "the figures were worse than at move 10 (0 inside, 0 crossing pairs, 0 flipped) at 1 "
       "checks in a row, now 1 inside, 0 crossing pairs, 0 flipped (checked every 10 moves); "
       "kept move 10, the best (0 inside, 0 crossing pairs, 0 flipped): the result is a plain "
       "drag of 10 moves"},
      {"the triangles come to cross, patience 0", Cross, 30, 0, 0, false, 30, 20, 20,
       {0, 1, 0}, "now 0 inside, 1 crossing pairs, 0 flipped"},
      {"a polygon turns over, patience 0", Flip, 13, 0, 0, false, 20, 10, 10, {0, 0, 1},
       "now 0 inside, 0 crossing pairs, 1 flipped"},
      {"the default patience waits three checks", IntoBody, 13, 0, app::kDefaultSettlePatience,
       false, 40, 10, 10, {1, 0, 0}, "at 3 checks in a row"},
      {"worse, then clean again: the drag runs on", IntoBody, 13, 25, 1, false, 0, 100, 100,
       {1, 0, 0}, "settle ran all 100 moves"},
      {"patience off: every move runs, the best is kept", Cross, 30, 0, app::kSettlePatienceOff,
       false, 0, 20, 20, {0, 1, 0},
       "; kept move 20, the best (0 inside, 0 crossing pairs, 0 flipped): the result is a plain "
       "drag of 20 moves"},
      {"the last move asked for", Cross, 30, 0, app::kSettlePatienceOff, true, 0, 20, 100,
       {0, 1, 0}, "; kept move 100, the last (the best was move 20)"},
  };
  for (const Row &row : rows) {
    WatchedScene s;
    app::QualityChecker checker(s.scene);
    app::SettleWatch watch(checker, ruleOf(1e-9, row.patience, row.keepLast), 100, 3.4641);
    watch.start(s.skin(), 0.1);
    int stoppedAt = 0;
    for (int move = 1; move <= 100 && !stoppedAt; ++move) {
      s.shift(1, 1e-3 * (move % 2 ? 1 : -1));  // keeps moving, never settles
      if (move == row.worseAt && row.fault == IntoBody) s.skin().points[0].pos[2] = 0.5;
      if (move == row.cleanAt && row.fault == IntoBody) s.skin().points[0].pos[2] = 2;
      if (move == row.worseAt && row.fault == Cross)
        for (int i = 3; i < 6; ++i) s.shift(i, -2);  // back through the first triangle
      if (move == row.worseAt && row.fault == Flip)
        s.skin().points[1].pos[0] = -1;  // the flat triangle now faces down
      if (watch.afterMove(move, s.skin())) stoppedAt = move;
    }
    const app::SettleOutcome &o = watch.outcome();
    EXPECT_EQ(stoppedAt, row.stoppedAt) << row.name;
    EXPECT_EQ(o.stop, row.stoppedAt ? app::SettleStop::Worse : app::SettleStop::None) << row.name;
    EXPECT_EQ(o.stoppedAt, row.stoppedAt) << row.name;
    EXPECT_EQ(o.bestMove, row.bestMove) << row.name;
    EXPECT_EQ(o.keptMove, row.keptMove) << row.name;
    EXPECT_EQ(o.best.insidePoints + o.best.crossingPairs + o.best.flippedPolygons, 0u) << row.name;
    EXPECT_EQ(o.worse.insidePoints, row.worse.insidePoints) << row.name;
    EXPECT_EQ(o.worse.crossingPairs, row.worse.crossingPairs) << row.name;
    EXPECT_EQ(o.worse.flippedPolygons, row.worse.flippedPolygons) << row.name;
    EXPECT_NE(app::settleLine(o).find(row.says), std::string::npos)
        << row.name << ": " << app::settleLine(o);
  }
}

// The figures' order: inside points first, then crossing pairs, then flipped polygons.
TEST(SettleWatch, FiguresCompareInOrder) {
  EXPECT_TRUE(app::worseTrend({1, 0, 0}, {0, 9, 9}));
  EXPECT_FALSE(app::worseTrend({0, 9, 9}, {1, 0, 0}));
  EXPECT_TRUE(app::worseTrend({0, 1, 0}, {0, 0, 9}));
  EXPECT_TRUE(app::worseTrend({0, 0, 1}, {0, 0, 0}));
  EXPECT_FALSE(app::worseTrend({2, 2, 2}, {2, 2, 2}));
}

// The drag's last move never stops it early: the watch says it ran every move.
TEST(SettleWatch, RunsToTheLastMove) {
  WatchedScene s;
  app::QualityChecker checker(s.scene);
  app::SettleWatch watch(checker, ruleOf(0.5), 3, 3.4641);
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
    app::SettleWatch watch(checker, ruleOf(-1), 10, 3.4641);
    watch.start(s.skin(), row.offset);
    EXPECT_DOUBLE_EQ(watch.outcome().epsilon, row.epsilon) << "offset " << row.offset;
  }
}

}  // namespace
