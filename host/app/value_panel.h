// The picture's panel of a per-point figure: the skin after the drag coloured by one value per
// skin point, with a legend (what the values are, a colour bar, its lowest and highest value)
// and rings around the points marked as problems. The colours run from the values' 5th to
// their 95th percentile.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "raster.h"
#include "scene.h"

namespace host {

// The colour scale runs from the 5th to the 95th percentile of the finite values, so that a
// few far values (one edge stretched 13 times) do not leave the rest in one colour; values
// beyond an end take its colour, and the legend marks that end ("<0.1", ">2.5").
constexpr double kScaleLowFraction = 0.05, kScaleHighFraction = 0.95;
struct ValueRange {
  double low = 0, high = 0;
  bool any = false;                   // some value is finite
  bool below = false, above = false;  // some values lie beyond the low or the high end
};
ValueRange valueRange(const std::vector<double> &values);

// The colour of a value at `t` of the way from the lowest value (0) to the highest (1): a
// perceptually even ramp from dark violet through teal to yellow. Out-of-range and NaN values
// are clamped to 0.
Rgb valueColour(double t);

// One text of the legend at its place (image pixels; its width is textWidth(text, scale)).
struct LegendText {
  int left, top;
  std::string text;
};

// Where the legend goes in a panel (image pixels): its backdrop, the label's lines (wrapped at
// its words to the bar's width), the count of marked points with its ring (beside the label's
// last line when it fits there, else on a line of its own), the colour bar and the lowest and
// highest value under it (on one line when they fit, else the highest on the next). On a
// panel too small for all that, the label keeps fewer lines and texts are cut to fit: no two
// texts overlap and every one lies inside the backdrop, which lies inside the panel.
struct ValueLegendLayout {
  int scale;       // the font's scale
  PixelRect box;   // the legend's backdrop
  int labelTop;    // the label's first line
  PixelRect bar;   // the colour bar: its left column is the lowest value, its right the highest
  int numbersTop;  // the lowest value under the bar's left end, the highest under its right
  std::vector<LegendText> texts;  // every text to draw
  bool ring = false;              // the marked count's ring, centred at ringX, ringY
  double ringX = 0, ringY = 0, ringRadius = 0;
};

// The legend for these texts; `marked` empty: no count of marked points.
ValueLegendLayout valueLegendLayout(const PixelRect &panel, const std::string &label = "",
                                    const std::string &marked = "", const std::string &low = "",
                                    const std::string &high = "");

// Marked points at density. Rings one a point turn a few thousand marked points into one
// blob, so the panel is cut into square cells `cell` pixels across (a few rings wide) and the
// marked points of a cell are drawn as one ring at their mean position, which grows with
// their number up to the cell's size. The
// marks are bounded by the cells, however many points are marked.
struct MarkCluster {
  double x, y;   // the mean position of the cell's points, image pixels
  size_t count;  // how many marked points it stands for
};
// The clusters of points at `at` (image pixels) in cells of `cell` pixels, in the cells' order
// (by row, then column); points that are not finite are left out.
std::vector<MarkCluster> clusterMarks(const std::vector<std::array<double, 2>> &at, double cell);

// The legend's count text: "12 marked", "6081 marked in 240 spots" when points share marks,
// then the crossing polygons' count with their colour; empty when there is neither.
std::string markedCountText(size_t markedCount, size_t markCount, size_t crossingCount);

// Draws the panel into `image` at `panel`: the bodies, the skin's layer 0 at its current
// positions seen by `camera` (framed for a canvas `factor` times the panel's size) coloured
// by valuePerPoint (one per skin point; NaN or missing: grey), the outline, the marks of the
// points whose `marked` entry is non-zero (clusterMarks; `marked` may be empty), and the legend
// with `label` and the count of marked points.
// Polygons whose `crossing` entry is non-zero (one per skin polygon; may be empty) are outlined
// in a colour of their own, and the legend counts them.
void drawValuePanel(Image &image, const PixelRect &panel, const app::RunScene &scene,
                    const Camera &camera, int factor, const std::vector<double> &valuePerPoint,
                    const std::string &label, const std::vector<uint8_t> &marked,
                    const std::vector<uint8_t> &crossing = {});

}  // namespace host
