// The run that the command line asks for: its inputs, selection and drag.

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "app.h"
#include "frames.h"
#include "host/files/outputfile.h"

namespace app {
namespace {

bool lowerEndsWith(const std::string &text, const char *suffix) {
  size_t n = std::char_traits<char>::length(suffix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != suffix[i])
      return false;
  return true;
}

// A file can be written there: the name is valid and its folder takes new files.
bool checkWritable(const std::string &path, Failure &failure) {
  std::string error;
  return host::checkOutputPath(path, error) || fail(failure, host::kExitBadInput, error);
}

// The outputs must suit the skin's file and their folders must take files; refuse before the
// run, not after it.
bool checkOutputs(const RunPlan &plan, Failure &failure) {
  if (!plan.png.empty() && !checkWritable(plan.png, failure)) return false;
  if (!plan.pictures.apng.empty() && !checkWritable(plan.pictures.apng, failure)) return false;
  if (!plan.pictures.framesFolder.empty() &&
      !prepareFrameFolder(plan.pictures.framesFolder, failure))
    return false;
  if (!plan.report.empty() && !checkWritable(plan.report, failure)) return false;
  if (plan.output.empty()) return true;
  if (!checkWritable(plan.output, failure)) return false;
  const host::MeshFile &file = plan.inputs.files[plan.inputs.skin.file];
  bool lightWave = file.format == host::MeshFormat::Lwo2 || file.format == host::MeshFormat::Lwob;
  if (lowerEndsWith(plan.output, ".obj")) return true;
  if (lightWave && (lowerEndsWith(plan.output, ".lwo") || lowerEndsWith(plan.output, ".lw")))
    return true;
  return fail(
      failure, host::kExitUsage,
      "-o " + plan.output + ": write .obj" + (lightWave ? " or .lwo" : "") + " for " + file.path);
}

bool readDrag(const host::HostOptions &options, const Inputs &inputs, RunPlan &plan,
              Failure &failure) {
  std::string error;
  if (!options.script.empty()) {
    if (!host::readDragScript(options.script, plan.events, error))
      return fail(failure, host::kExitBadInput, error);
    plan.scriptName = options.script;
    return true;
  }
  host::PlainDrag drag;
  drag.setType = options.hasType;
  drag.typeName = options.typeName;
  drag.type = options.type;
  drag.setOffset = options.hasOffset;
  drag.offset = options.offset;
  drag.steps = options.steps;
  drag.stepPixels = options.stepPixels;
  drag.pixelSize = options.pixelSize;
  if (!options.hasPixelSize) {
    double pixelSize = double(bodyDiagonal(inputs) / host::kPixelsPerBodyDiagonal);
    // A body that is one point, or too small for a double's range, has no size to go by.
    drag.pixelSize = pixelSize > 0.0 ? pixelSize : 1.0;
    std::printf("pixel size %.6g model units (1/%g of the body's diagonal; --pixel-size sets it)\n",
                drag.pixelSize, host::kPixelsPerBodyDiagonal);
  }
  plan.events = host::makePlainDrag(drag);
  return true;
}

}  // namespace

bool planFromOptions(const host::HostOptions &options, const std::string &modulePath, RunPlan &plan,
                     Failure &failure) {
  plan = RunPlan();
  plan.modulePath = options.module.empty() ? modulePath : options.module;
  plan.language = options.language;
  plan.hostFamily = options.hostFamily;
  plan.hostOlder = options.hostOlder;
  plan.output = options.output;
  plan.png = options.png;
  plan.pictures.settings.view = options.view;
  if (options.panelWidth > 0) plan.pictures.settings.panelWidth = options.panelWidth;
  if (options.panelHeight > 0) plan.pictures.settings.panelHeight = options.panelHeight;
  plan.pictures.colourBy = options.colourBy;
  plan.pictures.framesFolder = options.frames;
  plan.pictures.apng = options.apng;
  plan.pictures.frameEvery = options.frameEvery;
  plan.report = options.report;
  plan.untilSettled = options.untilSettled;
  plan.settleDistance = options.settleDistance;
  if (!readInputs(options.skin, options.bodies, plan.inputs, failure)) return false;
  if (!checkOutputs(plan, failure)) return false;
  if (!options.select.empty()) {
    std::string error;
    if (!host::readSelection(options.select, plan.inputs.skinLayer().points.size(), plan.selection,
                             error))
      return fail(failure, host::kExitBadInput, error);
    plan.selectAll = false;
  }
  return readDrag(options, plan.inputs, plan, failure);
}

}  // namespace app
