// What the program tells the user about a run: the progress line while it runs and the
// summary at the end.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "app.h"

namespace app {

// The progress line on stderr for runs of many moves: rewritten in place on a terminal,
// otherwise one line about every tenth of the run. Silent for short runs. It shows the step,
// the points the step moved and the largest of those moves, the build's time, the time since
// the progress began and an estimate of the time left (at the mean pace so far).
class Progress {
 public:
  explicit Progress(int moveCount);
  // After move `move` (1-based) of the run; `moved` skin points changed in its build, the
  // largest of them by `largestMove` model units.
  void update(int move, size_t moved, double largestMove, double buildSeconds);
  // Ends a line left open on the terminal; call once after the last move.
  void finish();

 private:
  int moveCount_;
  bool enabled_;
  bool terminal_;
  int lastTenth_ = 0;
  bool lineOpen_ = false;
  std::chrono::steady_clock::time_point lastDraw_{};
  std::chrono::steady_clock::time_point start_;
};

// Skin points by their distance to the body's polygons (fan-split into triangles). Points
// and body polygons without a finite position take no part.
struct BodyDistances {
  size_t withinOffset = 0;     // at most the offset (and a rounding margin) from the body
  double nearest = -1;         // smallest such distance; -1: no point is that near
  size_t withoutPosition = 0;  // skin points with a NaN or infinite coordinate
};

// What the run did besides moving points (those are in the RunScene), gathered by
// executeRun: the builds' times and the panel's state at the end.
struct RunRecord {
  int builds = 0;
  double buildSeconds = 0;  // all builds together
  double slowestBuild = 0;
  double runSeconds = 0;  // from the first event to the end of the edit
  int32_t type = 0;       // the panel's values at the end
  double offset = 0;
  std::string typeText;   // the choice's text as the panel shows it, for the terminal
  std::string typeLabel;  // the panel's labels
  std::string offsetLabel;
  std::string moduleVersion;
  int interruptedAfterMove = -1;  // the moves done when a stop signal ended the drag; -1: none
  int stopSignal = 0;             // that signal (interrupt.h)
  int moveCount = 0;              // the moves the drag had
  // The host's own checks after the drag (the quality report and the distance check), when
  // the run made them: their time, and the distance check's figures.
  double checkSeconds = -1;
  bool measuredDistances = false;
  BodyDistances distances;
  // The outputs written (the summary lists them; one that failed said why on stderr).
  bool wroteOutput = false, wrotePng = false, wroteReport = false, wroteHtml = false;
};

// Finds the distances of the foreground layers' points to the background layers' polygons
// with a hierarchy of the body's triangles' boxes, which a query walks only where they lie
// within its reach; exact at any finite scale of the scene. Allocates the triangles and the
// hierarchy (a node per two triangles or so) for the call.
BodyDistances measureBodyDistances(const host::Scene &scene, double offset);

// Prints the summary on stdout: the panel's state, the layers as the plan names them, the
// builds, the skin's moves since scene.skinBefore and its distances to the body, then
// `moreLines` (the quality report's) and the files written.
void printSummary(const RunPlan &plan, const RunScene &scene, const RunRecord &record,
                  const std::vector<std::string> &moreLines = {});

}  // namespace app
