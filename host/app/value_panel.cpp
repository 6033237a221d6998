// The panel of a per-point figure: the coloured skin, the marked points' marks, the legend.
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
const Rgb kCrossingColour = {255, 140, 0};
const Rgb8 kTextColour = {40, 40, 50};
const Rgb8 kBackdrop = {255, 255, 255};

// Opacity of the coloured skin in front of the body and where the body hides it (a point
// inside the body still shows its colour faintly).
constexpr float kFrontAlpha = 0.92f, kHiddenAlpha = 0.35f;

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

// A cell of the marks' grid is this many lone rings' radii across.
constexpr double kMarkCellRadii = 6;

// The marked points' clusters: a ring for a lone point, for several a ring that grows with
// their number up to the cell's size (open, so that the skin's colours show through a crowd
// of marks). Answers the clusters drawn.
std::vector<MarkCluster> drawMarks(Image &image, const PixelRect &panel,
                                   const std::vector<Projected> &points, int factor,
                                   const std::vector<uint8_t> &marked, double radius) {
  std::vector<std::array<double, 2>> at;
  for (size_t i = 0; i < marked.size() && i < points.size(); ++i) {
    if (!marked[i] || !points[i].drawn) continue;
    double x = panel.left + points[i].x / factor, y = panel.top + points[i].y / factor;
    if (!(std::fabs(x) < 1e9 && std::fabs(y) < 1e9)) continue;  // far off the panel
    at.push_back({x, y});
  }
  const double cell = kMarkCellRadii * radius;
  std::vector<MarkCluster> clusters = clusterMarks(at, cell);
  for (const MarkCluster &c : clusters) {
    double r = std::min(cell / 2 - 2, radius * std::sqrt(double(c.count)));
    drawRing(image, panel, c.x, c.y, std::max(r, radius));
  }
  return clusters;
}

void drawLegend(Image &image, const PixelRect &panel, const ValueRange &range,
                const std::string &label, const std::string &marked) {
  // An end with values beyond it says so: those values take its colour.
  std::string low = range.any ? (range.below ? "<" : "") + numberText(range.low) : "no values";
  std::string high = range.any ? (range.above ? ">" : "") + numberText(range.high) : "";
  ValueLegendLayout layout = valueLegendLayout(panel, label, marked, low, high);
  const int s = layout.scale;
  const PixelRect &box = layout.box;
  for (int y = box.top; y < box.top + box.height; ++y)
    for (int x = box.left; x < box.left + box.width; ++x)
      blendPixel8(image, panel, x, y, kBackdrop, 0.85f);
  for (const LegendText &text : layout.texts)
    drawText(image, box, text.left, text.top, s, text.text, kTextColour);
  if (layout.ring) drawRing(image, box, layout.ringX, layout.ringY, layout.ringRadius);
  const PixelRect &bar = layout.bar;
  for (int x = 0; x < bar.width; ++x) {
    double t = bar.width > 1 ? double(x) / double(bar.width - 1) : 0;
    Rgb c = valueColour(t);
    Rgb8 colour = {uint8_t(c.r + 0.5f), uint8_t(c.g + 0.5f), uint8_t(c.b + 0.5f)};
    fillRect8(image, box, bar.left + x, bar.top, 1, bar.height, colour);
  }
}

// The longest start of `text` that is at most `width` pixels wide.
std::string cutToWidth(const std::string &text, int width, int scale) {
  std::string cut = text;
  while (!cut.empty() && textWidth(cut, scale) > width) cut.pop_back();
  return cut;
}

// The text's words in lines at most `width` wide; a word wider than that is cut.
std::vector<std::string> wrapWords(const std::string &text, int width, int scale) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string word = cutToWidth(text.substr(at, end - at), width, scale);
    if (!lines.empty() && textWidth(lines.back() + " " + word, scale) <= width)
      lines.back() += " " + word;
    else if (!word.empty())
      lines.push_back(word);
    at = end + 1;
  }
  return lines;
}

}  // namespace

std::vector<MarkCluster> clusterMarks(const std::vector<std::array<double, 2>> &at, double cell) {
  if (!(cell >= 1)) cell = 1;
  struct Entry {
    double row, column;
    size_t index;
    bool operator<(const Entry &o) const {
      return row != o.row ? row < o.row : column != o.column ? column < o.column : index < o.index;
    }
  };
  std::vector<Entry> entries;
  for (size_t i = 0; i < at.size(); ++i)
    if (std::isfinite(at[i][0]) && std::isfinite(at[i][1]))
      entries.push_back({std::floor(at[i][1] / cell), std::floor(at[i][0] / cell), i});
  std::sort(entries.begin(), entries.end());
  std::vector<MarkCluster> clusters;
  for (size_t i = 0; i < entries.size();) {
    size_t j = i;
    double x = 0, y = 0;
    for (; j < entries.size() && entries[j].row == entries[i].row &&
           entries[j].column == entries[i].column;
         ++j) {
      x += at[entries[j].index][0];
      y += at[entries[j].index][1];
    }
    double n = double(j - i);
    clusters.push_back({x / n, y / n, j - i});
    i = j;
  }
  return clusters;
}

std::string markedCountText(size_t markedCount, size_t markCount, size_t crossingCount) {
  std::string text;
  if (markedCount > 0) {
    text = std::to_string(markedCount) + " marked";
    if (markCount < markedCount) text += " in " + std::to_string(markCount) + " spots";
  }
  // The crossing polygons' count names their colour.
  if (crossingCount > 0)
    text += (text.empty() ? "" : ", ") + std::to_string(crossingCount) + " crossing (orange)";
  return text;
}

ValueRange valueRange(const std::vector<double> &values) {
  std::vector<double> finite;
  for (double v : values)
    if (std::isfinite(v)) finite.push_back(v);
  ValueRange range;
  if (finite.empty()) return range;
  std::sort(finite.begin(), finite.end());
  auto at = [&](double fraction) {
    return finite[size_t(std::lround(fraction * double(finite.size() - 1)))];
  };
  range.any = true;
  range.low = at(kScaleLowFraction);
  range.high = at(kScaleHighFraction);
  range.below = finite.front() < range.low;
  range.above = finite.back() > range.high;
  return range;
}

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

ValueLegendLayout valueLegendLayout(const PixelRect &panel, const std::string &label,
                                    const std::string &marked, const std::string &low,
                                    const std::string &high) {
  ValueLegendLayout layout;
  const int s = std::max(1, std::min(panel.width, panel.height) / 260);
  const int line = glyphHeight(s), gap = 3 * s, margin = 6 * s;
  layout.scale = s;
  layout.box.left = panel.left + margin;
  layout.box.width = std::max(1, panel.width - 2 * margin);
  layout.bar.left = layout.box.left + 2 * gap;
  const int width = std::max(1, layout.box.width - 4 * gap);
  layout.bar.width = width;
  layout.bar.height = 3 * line / 2;
  // The marked count's ring takes this much room left of its text.
  const double radius = 2.5 * s;
  const int ringRoom = int(std::ceil(2 * radius + 3 * s)) + gap;

  std::vector<std::string> labelLines = wrapWords(label, width, s);
  if (labelLines.empty()) labelLines.push_back("");
  std::string markedText = marked;
  bool markedOwnLine = false, highOwnLine = false;
  std::string lowText = cutToWidth(low, width, s), highText = cutToWidth(high, width, s);
  auto fits = [&](const std::string &last) {
    return textWidth(last, s) + gap + ringRoom + textWidth(markedText, s) <= width;
  };
  auto height = [&] {
    int lines = int(labelLines.size()) + markedOwnLine + 1 + highOwnLine;
    return gap + lines * (line + gap) + layout.bar.height + gap;
  };
  markedOwnLine = !markedText.empty() && !fits(labelLines.back());
  highOwnLine = !highText.empty() && textWidth(lowText, s) + gap + textWidth(highText, s) > width;
  // A panel too small for it all: fewer label lines, then the count beside a cut label, then
  // both values on one line, each cut to half the width.
  const int room = panel.height - 2 * margin;
  while (height() > room && labelLines.size() > 1) labelLines.pop_back();
  if (height() > room && markedOwnLine) {
    markedOwnLine = false;
    markedText = cutToWidth(markedText, std::max(0, width / 2 - ringRoom), s);
    labelLines.back() = cutToWidth(labelLines.back(), width / 2 - gap, s);
  }
  if (height() > room && highOwnLine) {
    highOwnLine = false;
    lowText = cutToWidth(lowText, width / 2 - gap, s);
    highText = cutToWidth(highText, width / 2 - gap, s);
  }
  if (markedOwnLine)
    markedText = cutToWidth(markedText, std::max(0, width - ringRoom), s);
  else if (!markedText.empty() && !fits(labelLines.back()))
    markedText.clear();

  layout.box.height = std::min(height(), std::max(1, room));
  layout.box.top = panel.top + panel.height - margin - layout.box.height;
  int y = layout.box.top + gap;
  layout.labelTop = y;
  for (const std::string &text : labelLines) {
    if (!text.empty()) layout.texts.push_back({layout.bar.left, y, text});
    y += line + gap;
  }
  if (!markedText.empty()) {
    int markedTop = markedOwnLine ? y : y - line - gap;
    int textLeft = layout.bar.left + width - textWidth(markedText, s);
    layout.texts.push_back({textLeft, markedTop, markedText});
    layout.ring = true;
    layout.ringRadius = radius;
    layout.ringX = textLeft - radius - 3 * s;
    layout.ringY = markedTop + line / 2.0;
    if (markedOwnLine) y += line + gap;
  }
  layout.bar.top = y;
  y += layout.bar.height + gap;
  layout.numbersTop = y;
  if (!lowText.empty()) layout.texts.push_back({layout.bar.left, y, lowText});
  if (!highText.empty()) {
    if (highOwnLine) y += line + gap;
    layout.texts.push_back({layout.bar.left + width - textWidth(highText, s), y, highText});
  }
  return layout;
}

void drawValuePanel(Image &image, const PixelRect &panel, const app::RunScene &scene,
                    const Camera &camera, int factor, const std::vector<double> &valuePerPoint,
                    const std::string &label, const std::vector<uint8_t> &marked,
                    const std::vector<uint8_t> &crossing) {
  const Layer &skin = scene.skin();
  std::vector<double> values = valuePerPoint;
  values.resize(skin.points.size(), NAN);
  ValueRange range = valueRange(values);

  Canvas canvas(camera.width, camera.height);
  drawBodies(canvas, camera, scene);
  std::vector<Projected> points = projectPoints(camera, skin.points);
  SkinSurface surface = rasterSkin(canvas, points, skin.polygons, &values);
  composeSkin(
      canvas, camera, surface,
      [&](size_t i) {
        float light = 0.5f + 0.5f * surface.shade[i];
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
  // The crossing polygons' edges, in front of all else.
  std::vector<std::pair<int, int>> crossingEdges;
  size_t crossingCount = 0;
  for (size_t p = 0; p < crossing.size() && p < skin.polygons.size(); ++p) {
    if (!crossing[p]) continue;
    crossingCount++;
    const std::vector<int> &corners = skin.polygons[p].points;
    for (size_t k = 0; k < corners.size(); ++k)
      crossingEdges.push_back({corners[k], corners[(k + 1) % corners.size()]});
  }
  drawEdges(canvas, depth, camera, points, crossingEdges, kCrossingColour, 1.0f, 0.6f);
  downsampleInto(canvas, factor, image, panel.left);

  size_t markedCount = 0;
  for (size_t i = 0; i < marked.size() && i < skin.points.size(); ++i)
    markedCount += marked[i] != 0 && points[i].drawn;
  int s = valueLegendLayout(panel).scale;
  std::vector<MarkCluster> clusters = drawMarks(image, panel, points, factor, marked, 3.0 * s + 1);
  // A point too far off the panel for a mark still counts, as a mark of its own.
  size_t markCount = markedCount;
  for (const MarkCluster &c : clusters) markCount -= c.count - 1;
  drawLegend(image, panel, range, label, markedCountText(markedCount, markCount, crossingCount));
}

}  // namespace host
