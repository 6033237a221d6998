// The per-point figures of the picture's third panel.
#include "point_figures.h"

#include <cmath>

#include "quality.h"

namespace app {
namespace {

// Each skin point's move since the drag began: the distance from its position in
// scene.skinBefore to where it stands (NaN where either is not finite, or the distance is past
// a double's range). Computed in long double so that points near the ends of a double's range
// still get their distance.
void computeMoves(const FigureInputs &inputs, host::PointValues &values) {
  const RunScene &scene = inputs.scene;
  const host::Layer &skin = scene.skin();
  values.valuePerPoint.assign(skin.points.size(), NAN);
  for (size_t i = 0; i < skin.points.size() && i < scene.skinBefore.size(); ++i) {
    long double d[3];
    for (int k = 0; k < 3; ++k)
      d[k] = (long double)skin.points[i].pos[k] - (long double)scene.skinBefore[i][k];
    double length = double(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
    if (std::isfinite(length)) values.valuePerPoint[i] = length;
  }
}

// The report's problem points: inside the body, or a corner of a polygon turned over; and its
// skin polygons that cross another.
void markProblems(const FigureInputs &inputs, host::PointValues &values) {
  const QualityReport *quality = inputs.quality;
  const host::Layer &skin = inputs.scene.skin();
  values.marked.assign(skin.points.size(), 0);
  if (!quality || !quality->available) return;
  values.crossing = quality->polygonCrossesSkin;
  for (size_t i = 0; i < skin.points.size() && i < quality->pointInside.size(); ++i)
    if (quality->insideMeaningful && quality->pointInside[i]) values.marked[i] = 1;
  for (size_t p = 0; p < skin.polygons.size() && p < quality->polygonFlipped.size(); ++p)
    if (quality->polygonFlipped[p])
      for (int corner : skin.polygons[p].points)
        if (corner >= 0 && size_t(corner) < values.marked.size()) values.marked[corner] = 1;
}

void copyReportValues(const FigureInputs &inputs, const std::vector<double> QualityReport::*field,
                      host::PointValues &values) {
  const size_t count = inputs.scene.skin().points.size();
  values.valuePerPoint.assign(count, NAN);
  if (inputs.quality && inputs.quality->available)
    for (size_t i = 0; i < count && i < (inputs.quality->*field).size(); ++i)
      values.valuePerPoint[i] = (inputs.quality->*field)[i];
  markProblems(inputs, values);
}

void computeMovesAndProblems(const FigureInputs &inputs, host::PointValues &values) {
  computeMoves(inputs, values);
  markProblems(inputs, values);
}

void computeDistances(const FigureInputs &inputs, host::PointValues &values) {
  copyReportValues(inputs, &QualityReport::pointDistance, values);
}

void computeStretches(const FigureInputs &inputs, host::PointValues &values) {
  copyReportValues(inputs, &QualityReport::pointStretch, values);
}

// Rings mark the report's problem points (inside the body, corners of flipped polygons).
const PointFigure kPointFigures[] = {
    {"move", "move since the drag began", computeMovesAndProblems},
    {"distance", "distance to the body", computeDistances},
    {"stretch", "edge length over its scanned length, farthest from 1", computeStretches},
};

}  // namespace

const PointFigure *findPointFigure(const std::string &name) {
  for (const PointFigure &figure : kPointFigures)
    if (name == figure.name) return &figure;
  return nullptr;
}

std::string pointFigureNames() {
  std::string names;
  const size_t count = sizeof kPointFigures / sizeof kPointFigures[0];
  for (size_t i = 0; i < count; ++i)
    names += std::string(i == 0 ? "" : i + 1 == count ? " or " : ", ") + kPointFigures[i].name;
  return names;
}

host::PointValues computePointFigure(const PointFigure &figure, const FigureInputs &inputs) {
  host::PointValues values;
  values.label = figure.label;
  figure.compute(inputs, values);
  return values;
}

}  // namespace app
