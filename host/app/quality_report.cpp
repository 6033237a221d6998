// The quality report's summary lines and its JSON file.
#include "quality_report.h"

#include <cmath>
#include <cstdio>

namespace app {
namespace {

std::string format(const char *pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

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
  if (!r.insideMeaningful)
    return line + ", not meaningful: the body is not closed (" + edgeFacts(r.body) + ")";
  return line + " (closed; " + std::to_string(r.onSurfacePoints) + " within " +
         shortNumber(r.surfaceBand) + " of its surface)";
}

// One JSON object, members in the order given, on one line.
class JsonObject {
 public:
  JsonObject &number(const char *key, double value) {
    return add(key, std::isfinite(value) ? format("%.17g", value) : "null");
  }
  JsonObject &count(const char *key, size_t value) { return add(key, std::to_string(value)); }
  JsonObject &flag(const char *key, bool value) { return add(key, value ? "true" : "false"); }
  JsonObject &text(const char *key, const std::string &value) { return add(key, quoted(value)); }
  JsonObject &object(const char *key, const JsonObject &value) { return add(key, value.line()); }
  JsonObject &null(const char *key) { return add(key, "null"); }

  std::string line() const {
    std::string text = "{";
    for (size_t i = 0; i < members_.size(); ++i)
      text += (i ? ", " : "") + members_[i].first + ": " + members_[i].second;
    return text + "}";
  }
  // The object with one member a line, for the file's top level.
  std::string lines() const {
    std::string text = "{\n";
    for (size_t i = 0; i < members_.size(); ++i)
      text += "  " + members_[i].first + ": " + members_[i].second +
              (i + 1 < members_.size() ? ",\n" : "\n");
    return text + "}\n";
  }

 private:
  JsonObject &add(const char *key, std::string value) {
    members_.emplace_back(quoted(key), std::move(value));
    return *this;
  }

  static std::string quoted(const std::string &value) {
    std::string text = "\"";
    for (unsigned char c : value) {
      if (c == '"' || c == '\\') {
        text += '\\';
        text += char(c);
      } else if (c < 0x20 || c == 0x7F) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", c);
        text += escape;
      } else {
        text += char(c);
      }
    }
    return text + "\"";
  }

  std::vector<std::pair<std::string, std::string>> members_;
};

JsonObject spreadJson(const Spread &s, const char *countKey) {
  JsonObject o;
  o.number("min", s.min).number("median", s.median).number("p95", s.p95).number("max", s.max);
  return o.count(countKey, s.count);
}

JsonObject trendJson(const QualityTrend &t) {
  return JsonObject()
      .count("insidePoints", t.insidePoints)
      .count("crossingPairs", t.crossingPairs)
      .count("flippedPolygons", t.flippedPolygons);
}

JsonObject settleJson(const SettleOutcome &s) {
  JsonObject o;
  o.number("epsilon", s.epsilon);
  o.text("stoppedBy", s.stop == SettleStop::Settled ? "settled"
                      : s.stop == SettleStop::Worse ? "worse"
                                                    : "moves");
  if (s.stoppedAt > 0)
    o.count("stoppedAt", size_t(s.stoppedAt));
  else
    o.null("stoppedAt");
  o.number("lastLargestMove", s.lastLargestMove);
  o.flag("figuresWatched", s.trendsWatched).count("checkEveryMoves", kTrendCheckMoves);
  if (s.patience == kSettlePatienceOff)
    o.null("patience");
  else
    o.count("patience", size_t(s.patience));
  o.text("keep", s.keepLast ? "last" : "best");
  if (s.trendsWatched) o.count("bestMove", size_t(s.bestMove)).object("best", trendJson(s.best));
  o.count("keptMove", size_t(s.keptMove));
  o.count("worseChecks", size_t(s.worseChecks));
  if (s.worseChecks > 0) o.object("worse", trendJson(s.worse));
  return o;
}

JsonObject qualityJson(const QualityReport &r) {
  JsonObject o;
  o.flag("available", r.available);
  if (!r.available) return o;
  o.object("body", JsonObject()
                       .count("polygons", r.body.polygons)
                       .flag("closed", r.body.closed())
                       .flag("consistentlyWound", r.body.consistentlyWound())
                       .count("borderEdges", r.body.borderEdges)
                       .count("overusedEdges", r.body.overusedEdges)
                       .count("misorientedEdges", r.body.misorientedEdges));
  o.object("inside", JsonObject()
                         .count("points", r.insidePoints)
                         .count("of", r.checkedPoints)
                         .flag("meaningful", r.insideMeaningful)
                         .count("onSurface", r.onSurfacePoints)
                         .number("surfaceBand", r.surfaceBand));
  o.object("distance", spreadJson(r.distance, "points").number("offset", r.offset));
  o.object("flipped",
           JsonObject().count("polygons", r.flippedPolygons).count("of", r.comparedPolygons));
  o.object("edgeRatio", spreadJson(r.edgeRatio, "edges"));
  o.count("crossingPairs", r.crossingPairs);
  o.count("cuttingPolygons", r.cuttingPolygons);
  return o;
}

size_t moveCount(const std::vector<host::DragEvent> &events) {
  size_t moves = 0;
  for (const host::DragEvent &e : events) moves += e.command == host::DragCommand::Move;
  return moves;
}

}  // namespace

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

std::string reportJson(const RunPlan &plan, const RunScene &scene, const RunRecord &record,
                       const QualityReport &report, const SettleOutcome &settle) {
  const host::Layer &skin = scene.skin();
  BodyDistances near = measureBodyDistances(scene, record.offset);
  size_t planned = moveCount(plan.events);
  JsonObject top;
  top.text("module", record.moduleVersion)
      .text("type", record.typeText)
      .number("offset", record.offset);
  top.object("skin", JsonObject()
                         .text("layer", plan.inputs.describe(plan.inputs.skin))
                         .count("points", skin.points.size())
                         .count("polygons", skin.polygons.size())
                         .count("withoutPosition", near.withoutPosition));
  top.object("moves", JsonObject()
                          .count("planned", planned)
                          .count("run", settle.watched ? size_t(settle.movesRun) : planned));
  top.count("builds", size_t(record.builds));
  top.object("withinOffset", JsonObject()
                                 .count("points", near.withinOffset)
                                 .number("nearest", near.nearest >= 0 ? near.nearest : NAN));
  if (settle.watched)
    top.object("settle", settleJson(settle));
  else
    top.null("settle");
  top.object("quality", qualityJson(report));
  return top.lines();
}

}  // namespace app
