// The run that the command line asks for: its inputs, selection and drag.

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app.h"
#include "frames.h"
#include "host/files/outputfile.h"
#if !defined(TAUTSKIN_NO_EXPORTS)
#include "page.h"
#endif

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

#if defined(TAUTSKIN_NO_EXPORTS)
const char kOtherFormats[] = "";
#else
const char kOtherFormats[] = " (or .gltf, .glb, .ply)";
#endif

// A file can be written there: the name is valid and its folder takes new files.
bool checkWritable(const std::string &path, Failure &failure) {
  std::string error;
  // fail runs only when the check has answered false, and answers false itself, so the failure is
  // left alone for a good path.
  return host::checkOutputPath(path, error) || fail(failure, host::kExitBadInput, error);
}

// A file the run reads or writes, with the option that names it.
struct NamedFile {
  std::string option, path;
  host::FileIdentity identity;
  std::string describe() const { return option + " " + path; }
};

// The files besides the meshes that the run reads: each must be a regular file, checked
// before anything opens it, since a FIFO without a writer would block the run for ever.
bool checkOtherInputs(const host::HostOptions &options, const std::string &modulePath,
                      std::vector<NamedFile> &inputs, Failure &failure) {
  const struct {
    const char *option;
    const std::string &path;
    int status;
  } files[] = {{"--select", options.select, host::kExitBadInput},
               {"--script", options.script, host::kExitBadInput},
               {"--module", modulePath, host::kExitModuleFailed}};
  for (const auto &f : files) {
    if (f.path.empty()) continue;
    NamedFile named{f.option, f.path, {}};
    std::string error;
    if (!host::inputFileIdentity(f.path, named.identity, error))
      return fail(failure, f.status, error);
    inputs.push_back(named);
  }
  return true;
}

// The .bin file that a .gltf output writes beside it; empty for other outputs.
std::string gltfBinOf(const std::string &output) {
  return host::exportFormatOf(output) == ".gltf" ? host::gltfBinPath(output) : "";
}

// No output may be an input or another output, under whatever name: the run would write over
// what it reads, or one output over another.
bool checkOutputIdentities(const RunPlan &plan, std::vector<NamedFile> inputs, Failure &failure) {
  const Inputs &meshes = plan.inputs;
  for (size_t i = 0; i < meshes.files.size(); ++i)
    inputs.push_back({i == meshes.skin.file ? "--skin" : "--body", meshes.files[i].path,
                      meshes.identities[i]});
  std::vector<NamedFile> outputs;
  const std::string bin = gltfBinOf(plan.output);
  const struct {
    const char *option;
    const std::string &path;
  } named[] = {{"-o", plan.output},
               {"-o", bin},
               {"--png", plan.png},
               {"--report", plan.report},
               {"--apng", plan.pictures.apng},
               {"--html", plan.html}};
  for (const auto &o : named) {
    if (o.path.empty()) continue;
    NamedFile output{o.option, o.path, host::outputFileIdentity(o.path)};
    for (const NamedFile &input : inputs)
      if (output.identity == input.identity)
        return fail(failure, host::kExitUsage,
                    output.describe() + " is the file of " + input.describe() +
                        ": the run would write over what it reads; name another file");
    for (const NamedFile &earlier : outputs)
      if (output.identity == earlier.identity)
        return fail(failure, host::kExitUsage,
                    earlier.describe() + " and " + output.describe() +
                        " are one file: give each output its own");
    outputs.push_back(output);
  }
  return true;
}

// The outputs must suit the skin's file and their folders must take files; refuse before the
// run, not after it.
bool checkOutputs(const RunPlan &plan, Failure &failure) {
  // The pictures are PNG files: a name that says otherwise would mislead whatever opens it.
  if (!plan.png.empty() && !lowerEndsWith(plan.png, ".png"))
    return fail(failure, host::kExitUsage, "--png " + plan.png + ": a picture's name ends in .png");
  if (!plan.pictures.apng.empty() && !lowerEndsWith(plan.pictures.apng, ".png") &&
      !lowerEndsWith(plan.pictures.apng, ".apng"))
    return fail(failure, host::kExitUsage,
                "--apng " + plan.pictures.apng + ": an animation's name ends in .png or .apng");
  if (!plan.png.empty() && !checkWritable(plan.png, failure)) return false;
  if (!plan.pictures.apng.empty() && !checkWritable(plan.pictures.apng, failure)) return false;
  if (!plan.pictures.framesFolder.empty() &&
      !prepareFrameFolder(plan.pictures.framesFolder, failure))
    return false;
  if (!plan.report.empty() && !checkWritable(plan.report, failure)) return false;
  if (!plan.html.empty()) {
#if defined(TAUTSKIN_NO_EXPORTS)
    return fail(failure, host::kExitUsage, "--html " + plan.html + ": this build writes no page");
#else
    std::string why;
    if (!pageAvailable(why))
      return fail(failure, host::kExitUsage, "--html " + plan.html + ": " + why);
    if (!checkWritable(plan.html, failure)) return false;
#endif
  }
  if (plan.output.empty()) return true;
  if (!checkWritable(plan.output, failure)) return false;
  const std::string exportFormat = host::exportFormatOf(plan.output);
  if (!exportFormat.empty()) {
#if defined(TAUTSKIN_NO_EXPORTS)
    return fail(failure, host::kExitUsage,
                "-o " + plan.output + ": this build writes no glTF or PLY; write .obj");
#else
    return exportFormat != ".gltf" || checkWritable(gltfBinOf(plan.output), failure);
#endif
  }
  if (plan.outputBody)
    return fail(failure, host::kExitUsage,
                "--output-body: only a .gltf, .glb or .ply -o holds the body apart (-o " +
                    plan.output + ")");
  const host::MeshFile &file = plan.inputs.files[plan.inputs.skin.file];
  bool lightWave = file.format == host::MeshFormat::Lwo2 || file.format == host::MeshFormat::Lwob;
  if (lowerEndsWith(plan.output, ".obj")) return true;
  if (lightWave && (lowerEndsWith(plan.output, ".lwo") || lowerEndsWith(plan.output, ".lw")))
    return true;
  return fail(
      failure, host::kExitUsage,
      "-o " + plan.output + ": write .obj" + (lightWave ? " or .lwo" : "") + kOtherFormats +
          " for " + file.path);
}

// Fills plan.events from one of two sources. A script replaces the plain drag entirely, so the
// type, offset, step and pixel size options are not looked at once a script is named.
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
    // The division is done in long double and narrowed afterwards, so a tiny diagonal can still
    // end as 0 here; the test below catches that along with a body without finite points, whose
    // diagonal is 0.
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
  plan.html = options.html;
  plan.outputBody = options.outputBody;
  plan.untilSettled = options.untilSettled;
  plan.settleDistance = options.settleDistance;
  plan.settlePatience = options.settlePatience;
  plan.settleKeepLast = options.settleKeepLast;
  std::vector<NamedFile> otherInputs;
  if (!checkOtherInputs(options, plan.modulePath, otherInputs, failure)) return false;
  if (!readInputs(options.skin, options.bodies, plan.inputs, failure)) return false;
  if (!checkOutputIdentities(plan, otherInputs, failure)) return false;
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
