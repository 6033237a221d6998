// Warnings before a run, one line each, where the user has most likely made a mistake: a body
// wound inward (the skin would pass through it), a skin that starts inside the body or is
// wound inward, an offset out of scale with the body, a selection the shrink type ignores,
// "Normal" rays that miss the body, a drag far longer than the way from the skin to the body;
// and every offset the tool clamps, naming the value it runs with.
//
// They only warn: the run goes on as asked.
#pragma once

#include <string>
#include <vector>

#include "app.h"
#include "quality.h"
#include "tool_panel.h"

namespace app {

// What a drag's events will set, read before it runs.
struct DragFacts {
  std::vector<int32_t> typesAtMoves;  // the type choices in force at the moves, each once
  bool hasOffset = false;             // an offset is known (from the events or the panel)
  double offset = 0;                  // in force at the first move (at the end without moves),
                                      // as the tool clamps it
  bool offsetClamped = false;         // that offset was given outside what the tool takes
  std::vector<double> offsetsGiven;   // every offset the events set, each once (NaN left out:
                                      // the tool ignores it)
  double largestAmount = 0;           // the largest drag distance of a move (model units)
  int moves = 0;
};

// The largest distance from a skin point (as it starts) to the body; 0 without a body polygon.
double farthestSkinDistance(const RunScene &scene);

// The offset the tool runs with when it is given `offset` (not NaN).
double clampedOffset(double offset);

// From the events and the panel's values before them (hasPanelType / hasPanelOffset false
// when the panel has no such control).
DragFacts dragFacts(const std::vector<host::DragEvent> &events, bool hasPanelType,
                    int32_t panelType, bool hasPanelOffset, double panelOffset);

// The warnings for the run, one line each without the program's prefix; empty when nothing
// looks wrong. The panel (with englishPanel as for shrinkTypeChoice) names the drag's types;
// the checks that cast rays are left out when the checker is not available.
std::vector<std::string> runWarnings(const RunPlan &plan, const RunScene &scene,
                                     const QualityChecker &checker, const DragFacts &drag,
                                     const ToolPanel &panel, bool englishPanel);

}  // namespace app
