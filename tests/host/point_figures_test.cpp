// The per-point figures of the picture's third panel: names as --colour-by takes them, and
// each figure's values on scenes where they are known exactly.
#include "host/app/point_figures.h"

#include "host/app/quality.h"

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
  // Without a quality report no point is marked.
  EXPECT_EQ(values.marked, std::vector<uint8_t>(std::size(rows), 0));
  for (size_t i = 0; i < std::size(rows); ++i) {
    double want = std::isfinite(rows[i].move) ? rows[i].move : NAN;
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(values.valuePerPoint[i])) << "row " << i;
    } else {
      EXPECT_DOUBLE_EQ(values.valuePerPoint[i], want) << "row " << i;
    }
  }
}

// The report's figures come from its per-point values; every figure rings the points inside a
// closed body and the corners of flipped polygons, and none without a report or where the
// inside count is not meaningful.
TEST(PointFigures, ReportFiguresAndProblemPointsComeFromTheQualityReport) {
  RunScene scene;
  host::Layer &skin = scene.addLayer(true, false);
  scene.addLayer(false, true);
  for (int i = 0; i < 6; ++i) {
    skin.addPoint(i, 0, 0);
    scene.skinBefore.push_back({double(i), 0, 0});
  }
  skin.addPolygon({0, 1, 2});
  skin.addPolygon({3, 4, 5});
  app::QualityReport quality;
  quality.available = true;
  quality.insideMeaningful = true;
  quality.pointDistance = {0.5, 0.25, 0.125, 1, 2, 4};
  quality.pointStretch = {1, 1.5, 0.5, NAN, 1, 1};
  quality.pointInside = {0, 0, 0, 0, 0, 1};
  quality.polygonFlipped = {1, 0};
  const std::vector<uint8_t> rings = {1, 1, 1, 0, 0, 1};
  const struct {
    const char *figure;
    std::vector<double> values;
  } rows[] = {
      {"distance", quality.pointDistance},
      {"stretch", quality.pointStretch},
      {"move", {0, 0, 0, 0, 0, 0}},
  };
  for (const auto &row : rows) {
    const app::PointFigure *figure = app::findPointFigure(row.figure);
    ASSERT_NE(figure, nullptr) << row.figure;
    host::PointValues values = app::computePointFigure(*figure, {scene, 0.01, &quality});
    ASSERT_EQ(values.valuePerPoint.size(), 6u) << row.figure;
    for (size_t i = 0; i < 6; ++i) {
      if (std::isnan(row.values[i])) {
        EXPECT_TRUE(std::isnan(values.valuePerPoint[i])) << row.figure << " " << i;
      } else {
        EXPECT_EQ(values.valuePerPoint[i], row.values[i]) << row.figure << " " << i;
      }
    }
    EXPECT_EQ(values.marked, rings) << row.figure;
  }
  quality.insideMeaningful = false;
  host::PointValues open =
      app::computePointFigure(*app::findPointFigure("distance"), {scene, 0.01, &quality});
  EXPECT_EQ(open.marked, std::vector<uint8_t>({1, 1, 1, 0, 0, 0})) << "an open body marks no inside point";
  host::PointValues none =
      app::computePointFigure(*app::findPointFigure("distance"), {scene, 0.01, nullptr});
  EXPECT_TRUE(std::isnan(none.valuePerPoint[0]));
  EXPECT_EQ(none.marked, std::vector<uint8_t>(6, 0));
}

TEST(PointFigures, NamesAsTheCommandLineGivesThem) {
  EXPECT_EQ(app::findPointFigure("Move"), nullptr);
  EXPECT_EQ(app::findPointFigure(""), nullptr);
  EXPECT_EQ(app::pointFigureNames().rfind("move", 0), 0u) << app::pointFigureNames();
  EXPECT_STREQ(app::findPointFigure("move")->name, "move");
}

}  // namespace
