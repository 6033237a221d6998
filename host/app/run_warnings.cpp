// The warnings before a run.
#include "run_warnings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "body_distance.h"

namespace app {
namespace {

// The modeller keeps points as floats: two coordinates nearer than this part of their size
// are one place to it.
constexpr double kFloatResolution = 1.0 / 8388608.0;  // 2^-23
constexpr int kNormalType = 0;                        // place in kShrinkTypeNames
// The scale the tool holds. Its polygons' normals are normalised through their squared
// length, which overflows once edges pass about 1e77: a scene larger than kLargestScene loses
// them. It counts lengths below 1e-11 as zero, and cross products of two edges too (their
// size is the edges' product): edges shorter than kShortestEdge come near that. The offset is
// clamped to kSmallestOffset..kLargestOffset.
constexpr double kLargestScene = 1e76;
constexpr double kShortestEdge = 1e-5;
constexpr double kSmallestOffset = 0;
constexpr double kLargestOffset = 1e6;
// A drag longer than this many times the farthest skin point's distance to the body goes on
// long after the skin has reached the body ("Wrap" and "Stick" move points by more than the
// drag's amount, "Normal" by at most that amount).
constexpr double kDragReachFactor = 2;

// Six significant digits, so 0.1234567 reads "0.123457". The longest such text, with sign and
// exponent, fits well within the 32 characters.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// Zero takes the plural: "1 skin point starts", but "0 skin points start".
std::string counted(size_t count, const char *one, const char *many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Only a's letters are lowered, so b must already be in lower case to match.
bool sameIgnoringCase(const std::string &a, const char *b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  // The loop ends with the shorter text, so both must be used up here: "norm" does not match
  // "normal".
  return i == a.size() && !b[i];
}

// The choice's place in kShrinkTypeNames: by the panel's own text in English, by position in
// another language (as shrinkTypeChoice resolves names); -1 for a choice of no known type.
int shrinkTypeOf(const ToolPanel &panel, int32_t choice, bool englishPanel) {
  // The negative test comes first because size_t(choice) would turn -1 into a huge number.
  if (choice < 0 || size_t(choice) >= panel.typeChoices.size()) return -1;
  if (!englishPanel) return choice < 4 ? choice : -1;
  for (int i = 0; i < 4; ++i)
    if (sameIgnoringCase(panel.typeChoices[size_t(choice)], kShrinkTypeNames[i])) return i;
  return -1;
}

// The largest distance from zero along one axis, in model units and not in the checker's frame,
// since the float step grows with the stored coordinate. Without body points it is 0, which keeps
// the resolution warning silent.
double largestBodyCoordinate(const host::Scene &scene) {
  double largest = 0;
  for (const host::Layer &layer : scene.layers) {
    if (!layer.background) continue;
    for (const host::Point &point : layer.points)
      for (double c : point.pos)
        if (std::isfinite(c)) largest = std::max(largest, std::fabs(c));
  }
  return largest;
}

// Closed parts of a surface whose polygons face into them.
size_t inwardParts(const SurfaceFacts &facts, size_t &closedParts) {
  // The sign of a volume tells inside from outside only where the polygons agree on a direction,
  // so other parts are left out of both counts. A part of volume 0 counts as closed but not as
  // inward.
  size_t inward = 0;
  closedParts = 0;
  for (const SurfacePart &part : facts.parts) {
    if (!part.consistentlyWound()) continue;
    closedParts++;
    inward += part.volume < 0;
  }
  return inward;
}

void warnInwardBody(const QualityChecker &checker, std::vector<std::string> &warnings) {
  // closed is declared first because the call that initialises inward writes to it.
  size_t closed = 0, inward = inwardParts(checker.bodyFacts(), closed);
  if (inward == 0) return;
  // With one closed part the inward one must be it, so no figures are needed. With three parts and
  // one inward the text begins "1 of the body's 3 closed parts".
  std::string which = closed == 1
                          ? "the body is wound inward (a closed surface whose polygons"
                            " face into it)"
                          : std::to_string(inward) + " of the body's " + std::to_string(closed) +
                                " closed parts are wound inward (their polygons face"
                                " into them)";
  warnings.push_back(which + ": the skin would pass straight through; flip its polygons");
}

void warnSkin(const RunScene &scene, const QualityChecker &checker,
              std::vector<std::string> &warnings) {
  // The start positions are put in the body's frame. That frame only shifts and scales by a
  // positive factor, so the sign of the skin's volume is the same as in the model.
  std::vector<Vec3> before = framePositions(checker.frame(), scene.skinBefore);
  size_t closed = 0, inward = inwardParts(surfaceFacts({&scene.skin()}, {&before}), closed);
  if (inward > 0)
    warnings.push_back(
        std::string(closed == 1 ? "the skin is" : "parts of the skin are") +
        " wound inward (a closed surface whose polygons face into it): its normals point away "
        "from the body, so the tool moves it outward");
  // Inside means something only for a closed body, and finding it takes the checker's rays. The
  // winding warning above needs neither, so it comes before this return.
  if (!checker.available() || !checker.bodyFacts().closed()) return;
  size_t inside = 0;
  // The flags are added as numbers, so the sum is a count as long as each is 0 or 1.
  for (uint8_t flag : checker.insideFlags(before)) inside += flag;
  if (inside > 0)
    warnings.push_back(counted(inside, "skin point starts", "skin points start") +
                       " inside the body (of " + std::to_string(before.size()) + ")");
}

// An offset the tool clamps, once for each value given, naming the value it runs with; one
// above the body's size says so in the same line.
void warnClampedOffsets(const DragFacts &drag, double diagonal,
                        std::vector<std::string> &warnings) {
  for (double given : drag.offsetsGiven) {
    double used = clampedOffset(given);
    if (used == given) continue;
    std::string text = "the offset " + number(given) + " is " +
                       (given < used ? "below " + number(kSmallestOffset) + ", the least"
                                     : "above " + number(kLargestOffset) + ", the most") +
                       " the tool takes: it runs with " + number(used);
    if (used > diagonal && diagonal > 0)
      text += ", which is larger than the body (its diagonal is " + number(diagonal) + ")";
    warnings.push_back(text);
  }
}

void warnOffset(const RunScene &scene, const DragFacts &drag, double diagonal,
                std::vector<std::string> &warnings) {
  if (!drag.hasOffset) return;
  // A clamped offset has had its line, the body's size included.
  if (drag.offset > diagonal && diagonal > 0 && !drag.offsetClamped)
    warnings.push_back("the offset " + number(drag.offset) +
                       " is larger than the body (its diagonal is " + number(diagonal) + ")");
  double resolution = largestBodyCoordinate(scene) * kFloatResolution;
  if (drag.offset > 0 && drag.offset < resolution)
    warnings.push_back("the offset " + number(drag.offset) +
                       " is below the float resolution of the body's coordinates (" +
                       number(resolution) + " at their largest)");
}

// The median length of the taken polygons' edges of the layers (finite corners only); 0
// without one.
double medianEdge(const std::vector<const host::Layer *> &layers) {
  std::vector<double> lengths;
  for (const host::Layer *layer : layers)
    for (const host::Polygon &polygon : layer->polygons) {
      bool taken = polygon.type == host::kTypeFace || polygon.type == host::kTypePatch ||
                   polygon.type == host::kTypeSubd;
      if (!taken || polygon.points.size() < 3) continue;
      for (size_t i = 0; i < polygon.points.size(); ++i) {
        int a = polygon.points[i], b = polygon.points[(i + 1) % polygon.points.size()];
        if (a < 0 || b < 0 || size_t(a) >= layer->points.size() ||
            size_t(b) >= layer->points.size())
          continue;
        const double *p = layer->points[size_t(a)].pos, *q = layer->points[size_t(b)].pos;
        double length = std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
        if (std::isfinite(length) && length > 0) lengths.push_back(length);
      }
    }
  if (lengths.empty()) return 0;
  std::nth_element(lengths.begin(), lengths.begin() + long(lengths.size() / 2), lengths.end());
  return lengths[lengths.size() / 2];
}

// A scene outside the scale the tool holds: its result may pass through the body, without a
// word from the tool.
void warnScale(const RunScene &scene, std::vector<std::string> &warnings) {
  long double low[3] = {HUGE_VALL, HUGE_VALL, HUGE_VALL};
  long double high[3] = {-HUGE_VALL, -HUGE_VALL, -HUGE_VALL};
  std::vector<const host::Layer *> layers;
  for (const host::Layer &layer : scene.layers) {
    layers.push_back(&layer);
    for (const host::Point &point : layer.points)
      if (std::isfinite(point.pos[0]) && std::isfinite(point.pos[1]) && std::isfinite(point.pos[2]))
        for (int k = 0; k < 3; ++k) {
          low[k] = std::min(low[k], (long double)point.pos[k]);
          high[k] = std::max(high[k], (long double)point.pos[k]);
        }
  }
  long double squared = 0;
  for (int k = 0; k < 3; ++k)
    if (high[k] >= low[k]) squared += (high[k] - low[k]) * (high[k] - low[k]);
  long double size = std::sqrt(squared);
  char sizeText[32];
  std::snprintf(sizeText, sizeof sizeText, "%.6Lg", size);
  if (size > kLargestScene)
    warnings.push_back(std::string("the scene spans ") + sizeText + " model units, beyond the " +
                       number(kLargestScene) +
                       " within which the tool keeps its polygons' normals (their squared "
                       "lengths overflow): the skin may pass through the body; scale the scene "
                       "down");
  double edge = medianEdge(layers);
  if (edge > 0 && edge < kShortestEdge)
    warnings.push_back("the scene's edges are " + number(edge) + " long (their median), below "
                       "the " + number(kShortestEdge) +
                       " above which the tool keeps its polygons' normals (it counts lengths "
                       "below 1e-11, and products of two edges, as zero): the skin may pass "
                       "through the body; scale the scene up");
}

void warnSelection(const RunPlan &plan, const DragFacts &drag, const ToolPanel &panel,
                   bool englishPanel, std::vector<std::string> &warnings) {
  // With the whole skin selected there is no selection for a type to ignore.
  if (plan.selectAll) return;
  for (int32_t choice : drag.typesAtMoves) {
    int type = shrinkTypeOf(panel, choice, englishPanel);
    // This skips "Normal", which respects the selection, and also -1, a choice whose type could
    // not be told.
    if (type > kNormalType)
      warnings.push_back(std::string("--select is given, but \"") + kShrinkTypeNames[type] +
                         "\" moves every skin point, selected or not");
  }
}

// The point normals as the tool makes them for "Normal": the sum of the unit normals of a
// point's polygons, as scanned.
std::vector<Vec3> pointNormals(const host::Layer &skin, const std::vector<Vec3> &positions) {
  // A point that no taken polygon uses keeps a zero sum, which the caller reads as having no
  // normal.
  std::vector<Vec3> normals(positions.size(), Vec3{0, 0, 0});
  for (const host::Polygon &polygon : skin.polygons) {
    // This test also proves that every index is in range, which the additions below rely on.
    if (!isTakenPolygon(polygon, positions)) continue;
    Vec3 n = polygonNormal(polygon, positions);
    double size = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(size > 0)) continue;
    // Dividing by the length gives each polygon the same weight whatever its area: a large floor
    // facing z and a small wall facing x sum to (1, 0, 1).
    for (int index : polygon.points)
      for (size_t k = 0; k < 3; ++k) normals[size_t(index)][k] += n[k] / size;
  }
  return normals;
}

void warnNormalMisses(const RunScene &scene, const QualityChecker &checker, const DragFacts &drag,
                      const ToolPanel &panel, bool englishPanel,
                      std::vector<std::string> &warnings) {
  bool normal = false;
  // One move with "Normal" is enough, even when other moves use other types.
  for (int32_t choice : drag.typesAtMoves)
    normal = normal || shrinkTypeOf(panel, choice, englishPanel) == kNormalType;
  if (!normal || !checker.available()) return;
  const host::Layer &skin = scene.skin();
  std::vector<Vec3> positions = framePositions(checker.frame(), scene.skinBefore);
  std::vector<Vec3> normals = pointNormals(skin, positions);
  size_t selected = 0, misses = 0;
  for (size_t i = 0; i < positions.size(); ++i) {
    // positions has one entry per skin point in the same order, so i serves for both. Only points
    // the tool would move are worth a ray.
    if (!(skin.points[i].flags & EDDF_SELECT) || !isFinite(positions[i])) continue;
    const Vec3 &n = normals[i];
    double size = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(size > 0)) continue;  // a point without a normal does not move
    selected++;
    // The ray runs against the normal, from an outward-facing skin towards the body. The sum is
    // scaled to length 1 first: (0, 0, 2) casts along (0, 0, -1).
    misses += !checker.rayHitsBody(positions[i], {-n[0] / size, -n[1] / size, -n[2] / size});
  }
  if (misses > 0)
    warnings.push_back(counted(misses, "selected skin point looks", "selected skin points look") +
                       " past the body along " + (misses == 1 ? "its normal" : "their normals") +
                       " (of " + std::to_string(selected) + "): \"normal\" moves " +
                       (misses == 1 ? "it" : "them") + " the whole drag amount (" +
                       number(drag.largestAmount) + ")");
}

// A drag far longer than the way from the skin to the body: no point is that far from the body,
// so the later moves press a skin that has arrived (and fold a dense one). Judged from the
// skin's start and the body, not from the number of moves.
void warnDragAmount(const RunPlan &plan, const RunScene &scene, const DragFacts &drag,
                    std::vector<std::string> &warnings) {
  if (!(drag.largestAmount > 0)) return;
  double farthest = farthestSkinDistance(scene);
  if (!(farthest > 0) || !(drag.largestAmount > farthest * kDragReachFactor)) return;
  std::string how = plan.scriptName.empty() ? counted(size_t(drag.moves), "move", "moves")
                                            : "its largest move distance";
  warnings.push_back("the drag's amount " + number(drag.largestAmount) + " (" + how + ") is over " +
                     number(kDragReachFactor) +
                     " times the farthest skin point's distance to the body (" + number(farthest) +
                     "): the skin reaches the body long before the drag ends (--until-settled "
                     "can end it sooner)");
}

}  // namespace

double farthestSkinDistance(const RunScene &scene) {
  BodyDistance body(scene);
  if (body.empty()) return 0;
  long double farthest = 0;
  for (const host::Point3 &p : scene.skinBefore) {
    long double d = body.nearest(p.data());
    if (d != HUGE_VALL) farthest = std::max(farthest, d);
  }
  return double(farthest);
}

double clampedOffset(double offset) {
  return std::min(std::max(offset, kSmallestOffset), kLargestOffset);
}

DragFacts dragFacts(const std::vector<host::DragEvent> &events, bool hasPanelType,
                    int32_t panelType, bool hasPanelOffset, double panelOffset) {
  DragFacts facts;
  bool hasType = hasPanelType;
  int32_t type = panelType;
  facts.hasOffset = hasPanelOffset;
  facts.offset = panelOffset;
  for (const host::DragEvent &e : events) {
    if (e.command == host::DragCommand::Type) {
      hasType = true;
      type = e.type;
    }
    if (e.command == host::DragCommand::Offset) {
      bool known = false;
      for (double given : facts.offsetsGiven) known = known || given == e.value;
      if (!known && e.value == e.value) facts.offsetsGiven.push_back(e.value);
    }
    if (e.command == host::DragCommand::Offset && facts.moves == 0 && e.value == e.value) {
      facts.hasOffset = true;
      facts.offset = clampedOffset(e.value);
      facts.offsetClamped = facts.offset != e.value;
    }
    if (e.command != host::DragCommand::Move) continue;
    facts.moves++;
    facts.largestAmount = std::max(facts.largestAmount, e.value);
    bool known = false;
    for (int32_t t : facts.typesAtMoves) known = known || t == type;
    if (hasType && !known) facts.typesAtMoves.push_back(type);
  }
  return facts;
}

std::vector<std::string> runWarnings(const RunPlan &plan, const RunScene &scene,
                                     const QualityChecker &checker, const DragFacts &drag,
                                     const ToolPanel &panel, bool englishPanel) {
  std::vector<std::string> warnings;
  double diagonal = double(bodyDiagonal(plan.inputs));
  warnScale(scene, warnings);
  warnInwardBody(checker, warnings);
  warnSkin(scene, checker, warnings);
  warnClampedOffsets(drag, diagonal, warnings);
  warnOffset(scene, drag, diagonal, warnings);
  warnSelection(plan, drag, panel, englishPanel, warnings);
  warnNormalMisses(scene, checker, drag, panel, englishPanel, warnings);
  warnDragAmount(plan, scene, drag, warnings);
  return warnings;
}

}  // namespace app
