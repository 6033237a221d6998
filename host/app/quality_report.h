// The quality report as the user reads it: summary lines for stdout, and the JSON file that
// --report writes with the same figures and the run's facts.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "quality.h"
#include "report.h"
#include "settle.h"

namespace app {

// The summary's lines of the report ("inside ...", "dist ...", ...), without newlines; one
// line saying so when the report is not available.
std::vector<std::string> qualityLines(const QualityReport &report);

// The JSON object of the run, members in the order written (reportJson's text, and the
// table of the page that --html writes).
nlohmann::ordered_json reportDocument(const RunPlan &plan, const RunScene &scene,
                                      const RunRecord &record, const QualityReport &report,
                                      const SettleOutcome &settle);

// The JSON object of the run: the panel's state, the skin and moves, the watch of
// --until-settled (null without it) and every figure of the report (non-finite numbers as
// null), indented by two spaces. Ends with a newline.
std::string reportJson(const RunPlan &plan, const RunScene &scene, const RunRecord &record,
                       const QualityReport &report, const SettleOutcome &settle);

}  // namespace app
