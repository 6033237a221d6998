// The panel of a per-point figure: the coloured skin, rings around marked points, the legend.
#include "value_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "font.h"
#include "panel_drawing.h"

namespace host {
namespace {

// The ramp's stops at 0, 1/8, ..., 1, sampled from the viridis colour map (van der Walt and
// Smith), which stays readable in grey and to the colour-blind.
const Rgb kRamp[] = {{68, 1, 84},    {71, 44, 122}, {59, 81, 139},  {44, 113, 142}, {33, 144, 141},
                     {39, 173, 129}, {92, 200, 99}, {170, 220, 50}, {253, 231, 37}};
const Rgb kNoValueColour = {150, 150, 150};
const Rgb kOutlineColour = {40, 40, 48};
const Rgb8 kRingColour = {235, 20, 60};
const Rgb8 kRingEdge = {255, 255, 255};
const Rgb8 kTextColour = {40, 40, 50};
const Rgb8 kBackdrop = {255, 255, 255};

// Opacity of the coloured skin in front of the body and where the body hides it (a point
// inside the body still shows its colour faintly).
constexpr float kFrontAlpha = 0.92f, kHiddenAlpha = 0.35f;

// low and high mean something only when any is true; both stay 0 when no finite value was seen.
struct ValueRange {
  double low = 0, high = 0;
  bool any = false;
};

// The first finite value seeds both ends, so the initial zeros never widen the range: {NaN, 3, -1}
// gives -1 to 3, not 0 to 3. NaN and infinities are skipped.
ValueRange rangeOf(const std::vector<double> &values) {
  ValueRange range;
  for (double v : values) {
    if (!std::isfinite(v)) continue;
    range.low = range.any ? std::min(range.low, v) : v;
    range.high = range.any ? std::max(range.high, v) : v;
    range.any = true;
  }
  return range;
}

// Where `value` lies between the range's ends; every value of a range without width is 0.
double rampPosition(const ValueRange &range, double value) {
  double width = range.high - range.low;
  // Ends near -1e308 and 1e308 overflow the width to infinity, and dividing by that could yield
  // NaN, so such a range counts as having no width.
  if (!(width > 0) || !std::isfinite(width)) return 0;
  return (value - range.low) / width;
}

// Four significant digits keep the legend short: 12345.6 becomes "1.235e+04". The longest results
// stay far below 32 characters.
std::string numberText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", value);
  return text;
}

// A ring, anti-aliased, with a white rim so that it shows on any colour.
void drawRing(Image &image, const PixelRect &clip, double cx, double cy, double radius) {
  // The rim fades out 1.8 pixels beyond the radius, so radius + 2 rounded up covers every pixel it
  // touches.
  int reach = int(std::ceil(radius + 2));
  int x0 = int(std::floor(cx)) - reach, y0 = int(std::floor(cy)) - reach;
  for (int y = y0; y <= y0 + 2 * reach; ++y)
    for (int x = x0; x <= x0 + 2 * reach; ++x) {
      // Signed distance from the pixel's centre to the circle line, negative inside.
      double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy) - radius;
      // The rim is full up to 0.8 pixels from the line and gone at 1.8; the ring is full up to 0.1
      // and gone at 1.1. At 0.6 the rim is 1 and the ring 0.5. The rim is blended first so that
      // the ring lies over it.
      float rim = float(std::clamp(1.8 - std::fabs(d), 0.0, 1.0));
      float ring = float(std::clamp(1.1 - std::fabs(d), 0.0, 1.0));
      if (rim > 0) blendPixel8(image, clip, x, y, kRingEdge, 0.8f * rim);
      if (ring > 0) blendPixel8(image, clip, x, y, kRingColour, ring);
    }
}

void drawMarks(Image &image, const PixelRect &panel, const std::vector<Projected> &points,
               int factor, const std::vector<uint8_t> &marked, double radius) {
  for (size_t i = 0; i < marked.size() && i < points.size(); ++i) {
    if (!marked[i] || !points[i].drawn) continue;
    // Projected positions are in canvas pixels, factor times finer than the image: with factor 2
    // and a panel starting at 400, x = 300 lands at 550.
    double x = panel.left + points[i].x / factor, y = panel.top + points[i].y / factor;
    // Written as a negated test so that NaN is skipped too; drawRing converts the centre to int,
    // which is undefined for values outside int's range.
    if (!(std::fabs(x) < 1e9 && std::fabs(y) < 1e9)) continue;  // far off the panel
    drawRing(image, panel, x, y, radius);
  }
}

void drawLegend(Image &image, const PixelRect &panel, const ValueRange &range,
                const std::string &label, size_t markedCount) {
  ValueLegendLayout layout = valueLegendLayout(panel);
  const int s = layout.scale;
  const PixelRect &box = layout.box;
  for (int y = box.top; y < box.top + box.height; ++y)
    for (int x = box.left; x < box.left + box.width; ++x)
      blendPixel8(image, panel, x, y, kBackdrop, 0.85f);
  drawText(image, box, layout.bar.left, layout.labelTop, s, label, kTextColour);
  if (markedCount > 0) {
    std::string text = std::to_string(markedCount) + " marked";
    int right = layout.bar.left + layout.bar.width;
    // The count is right-aligned with the bar's end, and a sample ring to its left serves as the
    // key.
    int textLeft = right - textWidth(text, s);
    drawText(image, box, textLeft, layout.labelTop, s, text, kTextColour);
    double radius = 2.5 * s;
    drawRing(image, box, textLeft - radius - 3 * s, layout.labelTop + glyphHeight(s) / 2.0, radius);
  }
  const PixelRect &bar = layout.bar;
  for (int x = 0; x < bar.width; ++x) {
    // The last column reaches exactly 1, so the bar shows both end colours; a bar one pixel wide
    // would otherwise divide by zero.
    double t = bar.width > 1 ? double(x) / double(bar.width - 1) : 0;
    Rgb c = valueColour(t);
    Rgb8 colour = {uint8_t(c.r + 0.5f), uint8_t(c.g + 0.5f), uint8_t(c.b + 0.5f)};
    fillRect8(image, box, bar.left + x, bar.top, 1, bar.height, colour);
  }
  std::string low = range.any ? numberText(range.low) : "no values";
  drawText(image, box, bar.left, layout.numbersTop, s, low, kTextColour);
  if (range.any) {
    std::string high = numberText(range.high);
    drawText(image, box, bar.left + bar.width - textWidth(high, s), layout.numbersTop, s, high,
             kTextColour);
  }
}

}  // namespace

Rgb valueColour(double t) {
  if (!(t > 0)) t = 0;
  if (t > 1) t = 1;
  const int last = int(sizeof kRamp / sizeof kRamp[0]) - 1;
  double at = t * last;
  // Capping i at the second-last stop keeps i + 1 inside the table: t = 1 gives i = 7 and f = 1,
  // the last stop itself. For t = 0.3, at is 2.4, so red goes 0.4 of the way from 59 to 44, giving
  // 53.
  int i = std::min(int(at), last - 1);
  float f = float(at - i);
  const Rgb &a = kRamp[i], &b = kRamp[i + 1];
  return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

// Stacks label, bar and numbers upwards from the panel's bottom margin. A 600 x 520 panel gets
// scale 2, margin 12 and gap 6, hence a box 576 wide and a bar 552 wide. Widths are held to at
// least 1 for tiny panels.
ValueLegendLayout valueLegendLayout(const PixelRect &panel) {
  ValueLegendLayout layout;
  const int s = std::max(1, std::min(panel.width, panel.height) / 260);
  const int line = glyphHeight(s), gap = 3 * s, margin = 6 * s;
  layout.scale = s;
  layout.box.left = panel.left + margin;
  layout.box.width = std::max(1, panel.width - 2 * margin);
  layout.box.height = gap + line + gap + 3 * line / 2 + gap + line + gap;
  layout.box.top = panel.top + panel.height - margin - layout.box.height;
  layout.labelTop = layout.box.top + gap;
  layout.bar.left = layout.box.left + 2 * gap;
  layout.bar.width = std::max(1, layout.box.width - 4 * gap);
  layout.bar.top = layout.labelTop + line + gap;
  layout.bar.height = 3 * line / 2;
  layout.numbersTop = layout.bar.top + layout.bar.height + gap;
  return layout;
}

void drawValuePanel(Image &image, const PixelRect &panel, const app::RunScene &scene,
                    const Camera &camera, int factor, const std::vector<double> &valuePerPoint,
                    const std::string &label, const std::vector<uint8_t> &marked) {
  const Layer &skin = scene.skin();
  std::vector<double> values = valuePerPoint;
  // Pads missing values with NaN and cuts surplus ones before the range is taken, so values
  // without a point cannot stretch it.
  values.resize(skin.points.size(), NAN);
  ValueRange range = rangeOf(values);

  Canvas canvas(camera.width, camera.height);
  drawBodies(canvas, camera, scene);
  std::vector<Projected> points = projectPoints(camera, skin.points);
  SkinSurface surface = rasterSkin(canvas, points, skin.polygons, &values);
  composeSkin(
      canvas, camera, surface,
      [&](size_t i) {
        float light = 0.5f + 0.5f * surface.shade[i];
        // Tested here because valueColour turns NaN into the lowest colour, which would look like
        // a real low value.
        Rgb c = std::isfinite(surface.value[i]) ? valueColour(rampPosition(range, surface.value[i]))
                                                : kNoValueColour;
        return Rgb{c.r * light, c.g * light, c.b * light};
      },
      kFrontAlpha, kHiddenAlpha);
  SkinEdges edges = classifySkinEdges(points, skin.polygons);
  std::vector<float> depth = nearestDepth(canvas, surface);
  drawEdges(canvas, depth, camera, points, edges.inner, kOutlineColour,
            0.35f * wireAlpha(edges.meanInnerLength / factor), 0.0f);
  drawEdges(canvas, depth, camera, points, edges.outline, kOutlineColour, 0.7f, 0.2f);
  // Rings and legend are drawn after this step, straight into the image at its final resolution.
  downsampleInto(canvas, factor, image, panel.left);

  size_t markedCount = 0;
  // Like drawMarks, this passes over marked points that are not drawn.
  for (size_t i = 0; i < marked.size() && i < skin.points.size(); ++i)
    markedCount += marked[i] != 0 && points[i].drawn;
  int s = valueLegendLayout(panel).scale;
  drawMarks(image, panel, points, factor, marked, 3.0 * s + 1);
  drawLegend(image, panel, range, label, markedCount);
}

}  // namespace host
