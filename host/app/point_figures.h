// The per-point figures that the picture's third panel can show (--colour-by NAME): each
// gives one value for every skin point and may mark points as problems. A figure is one row
// of the table in point_figures.cpp.
#pragma once

#include <string>

#include "picture.h"
#include "scene.h"

namespace app {

struct QualityReport;

// What a figure may read: the run's scene after the drag, the panel's offset at the end, and
// the quality report (null, or not available in a build without it: the report's figures
// then have no values, and no point is marked).
struct FigureInputs {
  const RunScene &scene;
  double offset;
  const QualityReport *quality = nullptr;
};

struct PointFigure {
  const char *name;   // as --colour-by names it
  const char *label;  // as the legend names it
  // Fills values.valuePerPoint (one per skin point) and, where the figure has problem points,
  // values.marked.
  void (*compute)(const FigureInputs &inputs, host::PointValues &values);
};

// The figure of that name; null for any other text.
const PointFigure *findPointFigure(const std::string &name);

// The figures' names for messages and the usage text: "move", "move or distance", ...
std::string pointFigureNames();

// The figure's values for the scene, labelled.
host::PointValues computePointFigure(const PointFigure &figure, const FigureInputs &inputs);

}  // namespace app
