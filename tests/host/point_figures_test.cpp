// The per-point figures of the picture's third panel: names as --colour-by takes them, and
// each figure's values on scenes where they are known exactly.
#include "host/app/point_figures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using app::RunScene;

// Every point of a small skin moved by a known vector, one point that had no position and one
// that has none now, and one moved from near one end of a double's range to the other.
TEST(PointFigures, MoveIsEachPointsDistanceFromWhereItStarted) {
  RunScene scene;
  host::Layer &skin = scene.addLayer(true, false);
  scene.addLayer(false, true);
  const struct {
    host::Point3 before, after;
    double move;  // NaN: none
  } rows[] = {
      {{0, 0, 0}, {0, 0, 0}, 0},
      {{1, 2, 3}, {4, 6, 3}, 5},
      {{-1, -1, -1}, {-1, -1, -1.25}, 0.25},
      {{NAN, 0, 0}, {NAN, 0, 0}, NAN},
      {{0, 0, 0}, {0, HUGE_VAL, 0}, NAN},
      {{-1e308, 0, 0}, {1e308, 0, 0}, HUGE_VAL},  // 2e308: past a double, so no value
      {{0, 0, -1e308}, {0, 0, -0.5e308}, 0.5e308},
  };
  for (const auto &row : rows) {
    skin.addPoint(row.after[0], row.after[1], row.after[2]);
    scene.skinBefore.push_back(row.before);
  }
  const app::PointFigure *move = app::findPointFigure("move");
  ASSERT_NE(move, nullptr);
  host::PointValues values = app::computePointFigure(*move, {scene, 0.01});
  EXPECT_EQ(values.label, move->label);
  ASSERT_EQ(values.valuePerPoint.size(), std::size(rows));
  EXPECT_TRUE(values.marked.empty());
  for (size_t i = 0; i < std::size(rows); ++i) {
    double want = std::isfinite(rows[i].move) ? rows[i].move : NAN;
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(values.valuePerPoint[i])) << "row " << i;
    } else {
      EXPECT_DOUBLE_EQ(values.valuePerPoint[i], want) << "row " << i;
    }
  }
}

TEST(PointFigures, NamesAsTheCommandLineGivesThem) {
  EXPECT_EQ(app::findPointFigure("Move"), nullptr);
  EXPECT_EQ(app::findPointFigure(""), nullptr);
  EXPECT_EQ(app::pointFigureNames().rfind("move", 0), 0u) << app::pointFigureNames();
  EXPECT_STREQ(app::findPointFigure("move")->name, "move");
}

}  // namespace
