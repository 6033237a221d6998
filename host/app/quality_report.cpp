// The quality report's summary lines and its JSON file.
#include "quality_report.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace app {
namespace {

// The pattern must hold exactly one conversion, and it must take a double. snprintf cuts the text
// at 63 characters and still ends it, so a long result is shortened and cannot overrun the buffer.
std::string format(const char *pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// Six significant digits for reading, so 1234567 prints as 1.23457e+06. The JSON takes its values
// through number() instead and keeps every bit.
std::string shortNumber(double value) {
  return format("%.6g", value);
}

std::string spreadText(const Spread &s) {
  return "min " + shortNumber(s.min) + ", median " + shortNumber(s.median) + ", 95% " +
         shortNumber(s.p95) + ", max " + shortNumber(s.max);
}

std::string edgeFacts(const SurfaceFacts &body) {
  return std::to_string(body.borderEdges) + " border edges, " + std::to_string(body.overusedEdges) +
         " edges of 3 or more polygons";
}

std::string insideLine(const QualityReport &r) {
  std::string line = "inside " + std::to_string(r.insidePoints) + " of " +
                     std::to_string(r.checkedPoints) + " skin points inside the body";
  // An open body gets the edge counts in place of the surface band figures, so the line itself
  // shows why its count means nothing.
  if (!r.insideMeaningful)
    return line + ", not meaningful: the body is not closed (" + edgeFacts(r.body) + ")";
  return line + " (closed; " + std::to_string(r.onSurfacePoints) + " within " +
         shortNumber(r.surfaceBand) + " of its surface)";
}

using Json = nlohmann::ordered_json;

// A double as JSON: a number that reads back to the same bits, or null when not finite.
Json number(double value) {
  // The null goes into the object itself, so a caller that walks reportDocument's result sees it
  // too, not only a reader of the dumped text.
  return std::isfinite(value) ? Json(value) : Json(nullptr);
}

// The count's key names what was counted: "points" for distances, "edges" for ratios. An empty set
// has NaN figures, so it comes out as four nulls beside a count of 0. The braces make an object
// only because each entry is a pair that starts with a string; any other entry would turn the
// whole into an array.
Json spreadJson(const Spread &s, const char *countKey) {
  return Json{{"min", number(s.min)},
              {"median", number(s.median)},
              {"p95", number(s.p95)},
              {"max", number(s.max)},
              {countKey, s.count}};
}

Json trendJson(const QualityTrend &t) {
  return Json{{"insidePoints", t.insidePoints},
              {"crossingPairs", t.crossingPairs},
              {"flippedPolygons", t.flippedPolygons}};
}

// Called only for a watched run; reportDocument writes null otherwise.
Json settleJson(const SettleOutcome &s) {
  Json o;
  o["epsilon"] = number(s.epsilon);
  // Any stop other than Settled or Worse is written as "moves".
  o["stoppedBy"] = s.stop == SettleStop::Settled ? "settled"
                   : s.stop == SettleStop::Worse ? "worse"
                                                 : "moves";
  // The sign is tested before the cast, since a negative value cast to size_t would become a huge
  // number. 0 or less becomes null.
  o["stoppedAt"] = s.stoppedAt > 0 ? Json(size_t(s.stoppedAt)) : Json(nullptr);
  o["lastLargestMove"] = number(s.lastLargestMove);
  o["figuresWatched"] = s.trendsWatched;
  o["checkEveryMoves"] = kTrendCheckMoves;
  // The value that switches patience off is written as null, so that no reader takes it for a
  // count of checks.
  o["patience"] = s.patience == kSettlePatienceOff ? Json(nullptr) : Json(size_t(s.patience));
  o["keep"] = s.keepLast ? "last" : "best";
  // Without watched figures there is no best state to show: both keys are then absent, not null,
  // and a reader must test for them.
  if (s.trendsWatched) {
    o["bestMove"] = size_t(s.bestMove);
    o["best"] = trendJson(s.best);
  }
  o["keptMove"] = size_t(s.keptMove);
  o["worseChecks"] = size_t(s.worseChecks);
  // worseChecks is written even at 0, but the figures of a worse state only once a check has found
  // one.
  if (s.worseChecks > 0) o["worse"] = trendJson(s.worse);
  return o;
}

Json qualityJson(const QualityReport &r) {
  Json o;
  o["available"] = r.available;
  // An unavailable report ends here with one member. Its other fields still hold their defaults,
  // and zeros such as 0 flipped polygons would read as measured results.
  if (!r.available) return o;
  o["body"] = Json{{"polygons", r.body.polygons},
                   {"closed", r.body.closed()},
                   {"consistentlyWound", r.body.consistentlyWound()},
                   {"borderEdges", r.body.borderEdges},
                   {"overusedEdges", r.body.overusedEdges},
                   {"misorientedEdges", r.body.misorientedEdges}};
  o["inside"] = Json{{"points", r.insidePoints},
                     {"of", r.checkedPoints},
                     {"meaningful", r.insideMeaningful},
                     {"onSurface", r.onSurfacePoints},
                     {"surfaceBand", number(r.surfaceBand)}};
  // Built apart so that the offset can join the spread's object; ordered_json keeps insertion
  // order, which puts it last, after "points".
  Json distance = spreadJson(r.distance, "points");
  distance["offset"] = number(r.offset);
  o["distance"] = distance;
  // "of" is the number of polygons compared, not all the skin has: 3 turned over among 90 compared
  // in a skin of 100 gives 3 of 90.
  o["flipped"] = Json{{"polygons", r.flippedPolygons}, {"of", r.comparedPolygons}};
  o["edgeRatio"] = spreadJson(r.edgeRatio, "edges");
  o["crossingPairs"] = r.crossingPairs;
  o["cuttingPolygons"] = r.cuttingPolygons;
  return o;
}

size_t moveCount(const std::vector<host::DragEvent> &events) {
  size_t moves = 0;
  for (const host::DragEvent &e : events) moves += e.command == host::DragCommand::Move;
  return moves;
}

}  // namespace

// Gives five lines in a fixed order, or a single one when the report is not available. The
// distance and edge lines test their count first, because an empty spread holds only NaN.
std::vector<std::string> qualityLines(const QualityReport &r) {
  if (!r.available) return {"quality report not in this build (it needs Embree)"};
  return {
      insideLine(r),
      r.distance.count == 0 ? "dist   no skin point has a finite position"
                            : "dist   skin points to the body: " + spreadText(r.distance) +
                                  " (offset " + shortNumber(r.offset) + ")",
      "flips  " + std::to_string(r.flippedPolygons) + " of " + std::to_string(r.comparedPolygons) +
          " skin polygons turned more than 90 degrees from their scanned normals",
      r.edgeRatio.count == 0
          ? "edges  no skin edge to measure"
          : "edges  length over scanned length: min " + shortNumber(r.edgeRatio.min) + ", median " +
                shortNumber(r.edgeRatio.median) + ", max " + shortNumber(r.edgeRatio.max) + " (" +
                std::to_string(r.edgeRatio.count) + " edges)",
      "cross  " + std::to_string(r.crossingPairs) + " pairs of skin polygons cross each other; " +
          std::to_string(r.cuttingPolygons) + " skin polygons cut the body",
  };
}

nlohmann::ordered_json reportDocument(const RunPlan &plan, const RunScene &scene,
                                      const RunRecord &record, const QualityReport &report,
                                      const SettleOutcome &settle) {
  const host::Layer &skin = scene.skin();
  // Measured afresh from the scene as it stands, without looking at record.distances, so call this
  // only when the skin has its final positions.
  BodyDistances near = measureBodyDistances(scene, record.offset);
  size_t planned = moveCount(plan.events);
  Json top;
  top["module"] = record.moduleVersion;
  top["type"] = record.typeText;
  top["offset"] = number(record.offset);
  top["skin"] = Json{{"layer", plan.inputs.describe(plan.inputs.skin)},
                     {"points", skin.points.size()},
                     {"polygons", skin.polygons.size()},
                     {"withoutPosition", near.withoutPosition}};
  // A watched run may end early, so its own count is used: 200 planned and settled after 120 gives
  // "planned" 200, "run" 120.
  top["moves"] =
      Json{{"planned", planned}, {"run", settle.watched ? size_t(settle.movesRun) : planned}};
  top["builds"] = size_t(record.builds);
  // A negative nearest means no point came within the offset; passing NaN turns it into null. 0 is
  // a real distance and is kept.
  top["withinOffset"] = Json{{"points", near.withinOffset},
                             {"nearest", number(near.nearest >= 0 ? near.nearest : NAN)}};
  top["settle"] = settle.watched ? settleJson(settle) : Json(nullptr);
  top["quality"] = qualityJson(report);
  return top;
}

// The false passed to dump keeps valid UTF-8 as it is instead of escaping it to ASCII. The
// library's default error handler would throw on invalid bytes.
std::string reportJson(const RunPlan &plan, const RunScene &scene, const RunRecord &record,
                       const QualityReport &report, const SettleOutcome &settle) {
  // Texts from the files and the module are bytes, not always UTF-8: those that are not are
  // written with U+FFFD in their place rather than refused.
  return reportDocument(plan, scene, record, report, settle)
             .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
         "\n";
}

}  // namespace app
