// The progress line, the distance check against the body, and the summary.
#include "report.h"

#include "body_distance.h"
#include "host/plugin/services.h"
#include "interrupt.h"
#include "platform.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace app {
namespace {

// Runs with fewer moves finish before a progress line would help.
constexpr int kProgressMinMoves = 20;
// A terminal's progress line is redrawn at most this often.
constexpr double kRedrawSeconds = 0.1;
// A point the tool stopped at the offset may land a rounding error beyond it.
constexpr double kOffsetTolerance = 1e-6;

bool isFinitePoint(const double p[3]) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// The role is padded to six characters so that the names line up in a column. A very long name
// makes snprintf cut the end of the line, at 511 characters.
std::string layerLine(const char *role, const std::string &name, const host::MeshLayer &layer,
                      const std::string &selected) {
  char text[512];
  std::snprintf(text, sizeof text, "%-6s %s: %zu points%s, %zu polygons, %zu n-gons (5+ points)",
                role, name.c_str(), layer.points.size(), selected.c_str(), layer.polygons.size(),
                ngonCount(layer));
  return text;
}

// A point the tool could not place (a NaN or infinite coordinate as read) never moves and is
// left out of the move and distance figures.
void printMoves(const RunScene &scene) {
  // skinBefore is read with the skin's own indices, so both must list the same points in the same
  // order.
  const host::Layer &skin = scene.skin();
  long double largest = 0;
  size_t largestAt = 0, moved = 0;
  for (size_t i = 0; i < skin.points.size(); ++i) {
    const double *p = skin.points[i].pos;
    const host::Point3 &q = scene.skinBefore[i];
    if (!isFinitePoint(p) || !isFinitePoint(q.data())) continue;
    // Widened before subtracting: where long double is wider than double, coordinates near 1e308
    // with opposite signs do not overflow here or in the squares below.
    long double d[3] = {(long double)p[0] - q[0], (long double)p[1] - q[1],
                        (long double)p[2] - q[2]};
    long double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    moved += length > 0;
    // The strict comparison keeps the first of equally large moves. If nothing moved, the line
    // shows a move of 0 at point 0.
    if (length > largest) {
      largest = length;
      largestAt = i;
    }
  }
  std::printf("moved  %zu of %zu skin points; largest move %.6Lg (point %zu)\n", moved,
              skin.points.size(), largest, largestAt);
}

void printDistances(const host::Scene &scene, const RunRecord &record) {
  // Distances already in the record are reused, which saves building the tree and searching it a
  // second time.
  BodyDistances d =
      record.measuredDistances ? record.distances : measureBodyDistances(scene, record.offset);
  std::printf("body   %zu of %zu skin points within the offset (%g) of the body", d.withinOffset,
              scene.layers[0].points.size(), record.offset);
  // A negative nearest means that no point was within reach, so no distance is printed.
  if (d.nearest >= 0) std::printf("; nearest %.6g", d.nearest);
  std::printf("\n");
  if (d.withoutPosition > 0)
    std::printf(
        "skin   %zu of %zu skin points without a finite position: the tool leaves them "
        "where they are, and the figures above leave them out\n",
        d.withoutPosition, scene.layers[0].points.size());
}

// "4.2 s", "3 min 05 s", "2 h 07 min": short enough for a progress line.
std::string durationText(double seconds) {
  char text[32];
  // Written as a negation so that NaN comes here too and ends at the cap. The cap of 1e9 keeps the
  // cast in range even for a 32-bit long. 185 s gives 185 / 60 = 3 and 185 % 60 = 5, so "3 min 05
  // s"; 7620 s gives 2 hours and 127 % 60 = 7 minutes.
  if (!(seconds < 60)) {
    long whole = seconds < 1e9 ? long(seconds) : long(1e9);
    if (whole < 3600)
      std::snprintf(text, sizeof text, "%ld min %02ld s", whole / 60, whole % 60);
    else
      std::snprintf(text, sizeof text, "%ld h %02ld min", whole / 3600, whole / 60 % 60);
  } else {
    std::snprintf(text, sizeof text, "%.1f s", seconds);
  }
  return text;
}

}  // namespace

// The clock starts here, so any time between construction and the first move counts as elapsed and
// stretches the estimate of the time left.
Progress::Progress(int moveCount)
    : moveCount_(moveCount),
      enabled_(moveCount >= kProgressMinMoves),
      terminal_(host::isTerminal(stderr)),
      start_(std::chrono::steady_clock::now()) {}

// The move number is the count of moves done, reaching moveCount_ at the last one. A terminal gets
// one line redrawn in place; a file or pipe gets separate lines, at most one for each tenth of the
// run.
void Progress::update(int move, size_t moved, double largestMove, double buildSeconds) {
  if (!enabled_) return;
  bool last = move >= moveCount_;
  auto now = std::chrono::steady_clock::now();
  if (terminal_) {
    // The last move skips the limit, so the line does not stay stuck at an earlier step.
    if (!last && std::chrono::duration<double>(now - lastDraw_).count() < kRedrawSeconds) return;
    lastDraw_ = now;
  } else {
    // Widened so that move * 10 cannot overflow. enabled_ ensures that moveCount_ is not 0. With
    // 200 moves, 20 to 39 all give 1, so at most one of them prints.
    int tenth = int(int64_t(move) * 10 / moveCount_);
    if (tenth <= lastTenth_) return;
    lastTenth_ = tenth;
  }
  double elapsed = std::chrono::duration<double>(now - start_).count();
  // Assumes the remaining moves take the average time so far: 10 s for 50 of 200 moves leaves 0.2
  // * 150 = 30 s. Move 0 has no average and gives 0.
  double left = move > 0 ? elapsed / move * (moveCount_ - move) : 0;
  // The carriage return goes back over the previous text, and the three trailing spaces cover what
  // a slightly longer line left behind.
  std::fprintf(stderr,
               "%sstep %d/%d: %zu points moved (largest %.4g), %.2f ms a build, %s elapsed, "
               "about %s left%s",
               terminal_ ? "\r" : "", move, moveCount_, moved, largestMove, buildSeconds * 1e3,
               durationText(elapsed).c_str(), durationText(left).c_str(), terminal_ ? "   " : "\n");
  lineOpen_ = terminal_;
  std::fflush(stderr);
}

// Ends the redrawn line so that later output starts on its own line. A second call does nothing,
// nor does one after separate lines.
void Progress::finish() {
  if (lineOpen_) std::fputc('\n', stderr);
  lineOpen_ = false;
}

// Points without a position are counted in a pass of their own, before the early returns, so that
// figure holds even when the offset is 0 or the body is empty.
BodyDistances measureBodyDistances(const host::Scene &scene, double offset) {
  BodyDistances result;
  for (const host::Layer &layer : scene.layers)
    if (layer.foreground)
      for (const host::Point &point : layer.points)
        result.withoutPosition += !isFinitePoint(point.pos);
  // An offset of 2 searches up to 2.000002, so a point stopped at the offset still counts after
  // rounding.
  long double reach = (long double)offset * (1 + kOffsetTolerance);
  // The negated test also catches NaN. For an offset that is zero, negative or not finite, no
  // search is made.
  if (!(reach > 0) || !std::isfinite(reach)) return result;
  BodyDistance tree(scene);
  if (tree.empty()) return result;
  for (const host::Layer &layer : scene.layers) {
    if (!layer.foreground) continue;
    for (const host::Point &point : layer.points) {
      if (!isFinitePoint(point.pos)) continue;
      long double d = tree.nearestWithin(point.pos, reach);
      // HUGE_VALL is the answer for a point with no body surface within reach.
      if (d == HUGE_VALL) continue;
      result.withinOffset++;
      // A negative nearest stands for none found yet, so the first distance replaces it, even a
      // distance of 0.
      if (result.nearest < 0 || d < result.nearest) result.nearest = double(d);
    }
  }
  return result;
}

void printSummary(const RunPlan &plan, const RunScene &scene, const RunRecord &record,
                  const std::vector<std::string> &moreLines) {
  const host::Layer &skin = scene.skin();
  size_t selected = 0;
  for (const host::Point &p : skin.points) selected += (p.flags & EDDF_SELECT) != 0;
  std::printf("Tautskin %s: %s: %s, %s: %g\n", record.moduleVersion.c_str(),
              record.typeLabel.c_str(), record.typeText.c_str(), record.offsetLabel.c_str(),
              record.offset);
  std::string selectedText = " (" + std::to_string(selected) + " selected)";
  std::printf("%s\n", layerLine("skin", plan.inputs.describe(plan.inputs.skin),
                                plan.inputs.skinLayer(), selectedText)
                          .c_str());
  for (const LayerChoice &body : plan.inputs.bodies)
    std::printf("%s\n",
                layerLine("body", plan.inputs.describe(body), plan.inputs.layer(body), "").c_str());
  // A run stopped before its first build has no mean; the test avoids dividing by zero.
  double mean = record.builds > 0 ? record.buildSeconds / record.builds : 0;
  std::printf("builds %d in %.3f s (%.2f ms a build, slowest %.2f ms); the run took %.3f s",
              record.builds, record.buildSeconds, mean * 1e3, record.slowestBuild * 1e3,
              record.runSeconds);
  if (record.checkSeconds >= 0) std::printf(", the host's checks %.3f s", record.checkSeconds);
  std::printf("\n");
  // Negative means the run was not interrupted; 0 is a real value, a stop before the first move
  // was done.
  if (record.interruptedAfterMove >= 0)
    std::printf("stopped by %s after move %d of %d: the results are the drag so far\n",
                stopSignalName(record.stopSignal), record.interruptedAfterMove, record.moveCount);
  printMoves(scene);
  printDistances(scene, record);
  for (const std::string &line : moreLines) std::printf("%s\n", line.c_str());
  // A .gltf export has a second file for its binary data, named here too. The joined string is a
  // temporary, but it lives until printf returns, so its c_str() stays valid.
  if (record.wroteOutput)
    std::printf("wrote  %s%s\n", plan.output.c_str(),
                host::exportFormatOf(plan.output) == ".gltf"
                    ? (" and " + host::gltfBinPath(plan.output)).c_str()
                    : "");
  if (record.wrotePng) std::printf("wrote  %s\n", plan.png.c_str());
  if (record.wroteReport) std::printf("wrote  %s\n", plan.report.c_str());
  if (record.wroteHtml) std::printf("wrote  %s\n", plan.html.c_str());
}

// Bytes that do not convert from Shift-JIS are returned unchanged, so the caller gets the panel's
// text in either case.
std::string panelTextForTerminal(const std::string &bytes, bool shiftJis) {
  if (!shiftJis) return bytes;
#if defined(_WIN32)
  return bytes;  // the Windows build prints the panel's bytes as they are
#else
  std::string text;
  return host::shiftJisToUtf8(bytes, text) ? text : bytes;
#endif
}

}  // namespace app
