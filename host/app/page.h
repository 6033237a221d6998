// The page that --html writes: one self-contained HTML file that opens from disk in a browser
// with nothing loaded from anywhere. three.js (fetched from the npm registry when the host was
// built, and embedded into the program) draws the body and the skin in 3D (drag to turn, wheel
// to zoom); a slider goes through the drag's frames when frames were kept (--frames, --apng),
// else between the skin before and after; the skin is coloured by a per-point figure with a
// legend, the report's problem points and crossing polygons are marked, and the report stands
// as a table beside the view. The page's template is host/web/page.html.
#pragma once

#include <string>
#include <vector>

#include "app.h"
#include "frames.h"
#include "host/plugin/layers.h"
#include "quality.h"
#include "report.h"
#include "settle.h"

namespace app {

// Whether this build holds three.js (false when the npm registry could not be reached while
// the host was built); `why` then says so for the user.
bool pageAvailable(std::string &why);

struct PageInputs {
  const RunScene &scene;
  const QualityReport &quality;
  double offset;
  std::string reportJson;         // the run's report (quality_report.h)
  std::vector<SkinFrame> frames;  // the drag's kept frames; empty: before and after only
  std::string colourBy;           // the figure shown first; empty: distance
  std::string title;
};

// The page's whole text.
std::string pageHtml(const PageInputs &inputs);

// The run's page (plan.html) from the scene after the drag, its report and the recorder's
// frames, written in one step; false with `error` naming the file.
bool writePage(const RunPlan &plan, const RunScene &scene, const RunRecord &record,
               const QualityReport &quality, const SettleOutcome &settle,
               const FrameRecorder &frames, std::string &error);

}  // namespace app
