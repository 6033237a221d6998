// The picture's panel of a per-point figure: the skin after the drag coloured by one value per
// skin point, with a legend (what the values are, a colour bar, its lowest and highest value)
// and rings around the points marked as problems.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "raster.h"
#include "scene.h"

namespace host {

// The colour of a value at `t` of the way from the lowest value (0) to the highest (1): a
// perceptually even ramp from dark violet through teal to yellow. Out-of-range and NaN values
// are clamped to 0.
Rgb valueColour(double t);

// Where the legend goes in a panel (image pixels): its backdrop, the text line of the label,
// the colour bar and the line of the lowest and highest value under it.
struct ValueLegendLayout {
  int scale;       // the font's scale
  PixelRect box;   // the legend's backdrop
  int labelTop;    // the label's line
  PixelRect bar;   // the colour bar: its left column is the lowest value, its right the highest
  int numbersTop;  // the lowest value under the bar's left end, the highest under its right
};

ValueLegendLayout valueLegendLayout(const PixelRect &panel);

// Draws the panel into `image` at `panel`: the bodies, the skin's layer 0 at its current
// positions seen by `camera` (framed for a canvas `factor` times the panel's size) coloured
// by valuePerPoint (one per skin point; NaN or missing: grey), the outline, a ring around each
// point whose `marked` entry is non-zero (`marked` may be empty), and the legend with `label`
// and the count of marked points.
void drawValuePanel(Image &image, const PixelRect &panel, const app::RunScene &scene,
                    const Camera &camera, int factor, const std::vector<double> &valuePerPoint,
                    const std::string &label, const std::vector<uint8_t> &marked);

}  // namespace host
