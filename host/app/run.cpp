// One run of the module's tool: load, activate, open the panel, replay the drag, end the edit,
// write the results.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "app.h"
#include "frames.h"
#include "host/files/message.h"
#include "host/files/outputfile.h"
#include "host/plugin/module_loader.h"
#include "host/plugin/services.h"
#include "host/plugin/tool_session.h"
#include "interrupt.h"
#if !defined(TAUTSKIN_NO_EXPORTS)
#include "exports.h"
#include "page.h"
#endif
#include "picture.h"
#include "point_figures.h"
#include "quality_report.h"
#include "report.h"
#include "run_warnings.h"
#include "settle.h"
#include "tool_panel.h"

namespace app {
namespace {

using Clock = std::chrono::steady_clock;

// One line on stderr for an output that could not be written; the run goes on.
void printFailure(const std::string &error) {
  std::fprintf(stderr, "tautskin-host: %s\n", host::printable(error).c_str());
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Calls Shutdown and closes the module however the run ends.
struct ModuleGuard {
  host::LoadedModule module;
  ~ModuleGuard() { host::unloadModule(module); }
};

bool startTool(RunPlan &plan, ModuleGuard &guard, host::ToolSession &tool, Failure &failure) {
  host::resetServices();
  host::serviceSettings().language = plan.language == "ja" ? LANGID_JAPANESE : LANGID_USENGLISH;
  host::serviceSettings().family = plan.hostFamily;
  host::serviceSettings().olderInterfaces = plan.hostOlder;
  std::string error;
  if (!host::loadModule(plan.modulePath, guard.module, error))
    return fail(failure, host::kExitModuleFailed, error);
  if (!tool.activate(guard.module, error))
    return fail(failure, host::kExitModuleFailed, plan.modulePath + ": " + error);
  if (!tool.openPanel(error))
    return fail(failure, host::kExitModuleFailed, plan.modulePath + ": " + error);
  return true;
}

// The events' type names as choices of the tool's panel, and a control for every value the
// events set; fails before the drag when the panel lacks one.
bool resolvePanelEvents(RunPlan &plan, const ToolPanel &panel, Failure &failure) {
  for (host::DragEvent &e : plan.events) {
    const char *missing = nullptr;
    if (e.command == host::DragCommand::Type && !panel.type)
      missing = "a choice control for the shrink type";
    if (e.command == host::DragCommand::Offset && !panel.offset)
      missing = "a distance control for the offset";
    if (missing)
      return fail(failure, host::kExitModuleFailed,
                  plan.modulePath + ": the tool's panel has no " + missing);
    std::string error;
    if (e.command == host::DragCommand::Type && !e.typeName.empty() &&
        !shrinkTypeChoice(panel, e.typeName, host::serviceSettings().language == LANGID_USENGLISH,
                          e.type, error))
      return fail(failure, host::kExitModuleFailed, plan.modulePath + ": " + error);
  }
  return true;
}

bool englishPanel() {
  return host::serviceSettings().language == LANGID_USENGLISH;
}

// The panel's current value of a control; null when the panel has no such control.
template <typename T>
const T *panelValue(const host::ToolSession &tool, const std::optional<host::RecordedControl> &c) {
  return static_cast<const T *>(c ? tool.value(c->id) : nullptr);
}

// One line each on stderr, before the drag, for what looks like a mistake.
void printWarnings(const RunPlan &plan, const RunScene &scene, const QualityChecker &checker,
                   const host::ToolSession &tool, const ToolPanel &panel) {
  const int32_t *type = panelValue<int32_t>(tool, panel.type);
  const double *offset = panelValue<double>(tool, panel.offset);
  DragFacts drag = dragFacts(plan.events, type != nullptr, type ? *type : 0, offset != nullptr,
                             offset ? *offset : 0.0);
  for (const std::string &warning : runWarnings(plan, scene, checker, drag, panel, englishPanel()))
    std::fprintf(stderr, "tautskin-host: warning: %s\n", host::printable(warning).c_str());
}

// A plain drag that leaves the type or the offset to the tool: which values it ran with, and
// why its result may show little change (a drag shorter than the way to the body).
void printToolDefaults(const RunPlan &plan, const RunScene &scene, const host::ToolSession &tool,
                       const ToolPanel &panel) {
  if (!plan.scriptName.empty()) return;
  bool setsType = false, setsOffset = false;
  double amount = 0;
  int moves = 0;
  for (const host::DragEvent &e : plan.events) {
    setsType = setsType || e.command == host::DragCommand::Type;
    setsOffset = setsOffset || e.command == host::DragCommand::Offset;
    if (e.command == host::DragCommand::Move) {
      amount = std::max(amount, e.value);
      moves++;
    }
  }
  if (setsType && setsOffset) return;
  const int32_t *type = panelValue<int32_t>(tool, panel.type);
  const double *offset = panelValue<double>(tool, panel.offset);
  bool shiftJis = plan.language == "ja" && !host::familyFacts(plan.hostFamily).utf8Labels;
  std::string used, options;
  if (!setsType && type) {
    used = "type " + (*type >= 0 && size_t(*type) < panel.typeChoices.size()
                          ? panelTextForTerminal(panel.typeChoices[size_t(*type)], shiftJis)
                          : std::to_string(*type));
    options = "--type";
  }
  if (!setsOffset && offset) {
    char text[64];
    std::snprintf(text, sizeof text, "offset %g", *offset);
    used += (used.empty() ? "" : ", ") + std::string(text);
    options += options.empty() ? "--offset" : " and --offset";
  }
  if (used.empty()) return;
  bool both = options.find(" and ") != std::string::npos;
  std::printf("%s: the tool's own (%s %s)", used.c_str(), options.c_str(),
              both ? "set them" : "sets it");
  double farthest = farthestSkinDistance(scene);
  if (amount < farthest)
    std::printf(
        "; the drag's %d moves reach %.6g and the skin starts up to %.6g from the body: the "
        "result may stop short of it (--steps lengthens the drag)",
        moves, amount, farthest);
  std::printf("\n");
}

std::string controlLabel(const std::optional<host::RecordedControl> &control, bool shiftJis) {
  return control ? panelTextForTerminal(control->label, shiftJis) : "?";
}

// The panel's state as the user would read it.
void readPanel(const RunPlan &plan, const host::ToolSession &tool, const ToolPanel &panel,
               RunRecord &record) {
  bool shiftJis = plan.language == "ja" && !host::familyFacts(plan.hostFamily).utf8Labels;
  auto *type = static_cast<const int32_t *>(panel.type ? tool.value(panel.type->id) : nullptr);
  auto *offset = static_cast<const double *>(panel.offset ? tool.value(panel.offset->id) : nullptr);
  record.type = type ? *type : -1;
  record.offset = offset ? *offset : -1.0;
  const std::vector<std::string> &choices = panel.typeChoices;
  record.typeText = record.type >= 0 && size_t(record.type) < choices.size()
                        ? panelTextForTerminal(choices[size_t(record.type)], shiftJis)
                        : std::to_string(record.type);
  record.typeLabel = controlLabel(panel.type, shiftJis);
  record.offsetLabel = controlLabel(panel.offset, shiftJis);
  auto *version =
      static_cast<const char *>(panel.version ? tool.value(panel.version->id) : nullptr);
  // Read within the module's image and a length bound, as every text of the module.
  host::readModuleText(version, record.moduleVersion);
}

// The skin points a step moved, and the largest of those moves.
struct StepMoves {
  size_t moved = 0;
  double largest = 0;
};

StepMoves measureStep(const host::Layer &skin, std::vector<host::Point3> &last) {
  StepMoves step;
  for (size_t i = 0; i < skin.points.size(); ++i) {
    const double *p = skin.points[i].pos;
    if (p[0] != last[i][0] || p[1] != last[i][1] || p[2] != last[i][2]) {
      ++step.moved;
      double length = std::hypot(p[0] - last[i][0], p[1] - last[i][1], p[2] - last[i][2]);
      if (length > step.largest) step.largest = length;
      last[i] = {p[0], p[1], p[2]};
    }
  }
  return step;
}

int countMoves(const std::vector<host::DragEvent> &events) {
  int moves = 0;
  for (const host::DragEvent &e : events) moves += e.command == host::DragCommand::Move;
  return moves;
}

// One script line through the tool; the session runs the host's loop after it.
bool applyEvent(host::ToolSession &tool, const ToolPanel &panel, const host::DragEvent &e,
                host::LoopResult &loop) {
  switch (e.command) {
    case host::DragCommand::Type: {
      int32_t type = e.type;
      if (!tool.setValue(panel.type->id, &type)) return false;
      loop = tool.afterPanelChange();
      break;
    }
    case host::DragCommand::Offset: {
      double offset = e.value;
      if (!tool.setValue(panel.offset->id, &offset)) return false;
      loop = tool.afterPanelChange();
      break;
    }
    case host::DragCommand::Pixel:
      tool.setPixelSize(e.value);
      loop = tool.afterPanelChange();
      break;
    case host::DragCommand::Down: loop = tool.down(e.x, e.y); break;
    case host::DragCommand::Move: loop = tool.move(e.x, e.y, e.value); break;
    case host::DragCommand::Up: loop = tool.up(e.x, e.y); break;
    case host::DragCommand::Drop: loop = tool.drop(); break;
    case host::DragCommand::Done: loop = tool.done(); break;
    case host::DragCommand::End: loop = tool.end(); break;
  }
  return true;
}

// "drag.txt:7 (move)" for a script line, "move" for a plain drag's event.
std::string eventPlace(const RunPlan &plan, const host::DragEvent &e) {
  if (e.line <= 0 || plan.scriptName.empty()) return host::dragCommandName(e.command);
  return plan.scriptName + ":" + std::to_string(e.line) + " (" + host::dragCommandName(e.command) +
         ")";
}

// Replays the events, then ends the edit with done unless the script already did (progress
// lines on stderr with showProgress). Ctrl-C stops the replay after the event under way; with
// a watch (--until-settled), the moves after the one it stops at are left out. The edit is
// ended all the same.
bool replayDrag(const RunPlan &plan, host::ToolSession &tool, const ToolPanel &panel,
                const RunScene &scene, FrameRecorder &frames, SettleWatch *watch,
                bool showProgress, RunRecord &record, Failure &failure) {
  record.moveCount = countMoves(plan.events);
  Progress progress(showProgress ? record.moveCount : 0);
  // The skin as the previous move left it, for the progress line's count of points moved.
  std::vector<host::Point3> last = scene.skinBefore;
  bool editEnded = false;
  int move = 0;
  Clock::time_point runStart = Clock::now();
  auto account = [&](const host::LoopResult &loop, double seconds, const host::DragEvent *e) {
    if (!loop.built) return true;
    record.builds++;
    record.buildSeconds += seconds;
    record.slowestBuild = std::max(record.slowestBuild, seconds);
    editEnded = false;
    if (loop.buildError)
      return fail(failure, host::kExitModuleFailed,
                  "the tool's build failed" + (e ? " at " + eventPlace(plan, *e) : "") + ": " +
                      loop.buildError);
    frames.afterBuild(record.builds);
    return true;
  };
  frames.start();
  bool stopped = false;
  for (const host::DragEvent &e : plan.events) {
    // A stop signal ends the drag before its next event (also before the first one).
    if (stopSignal() != 0) {
      record.interruptedAfterMove = move;
      record.stopSignal = stopSignal();
      break;
    }
    if (e.command == host::DragCommand::Move && watch) {
      if (stopped) continue;
      if (move == 0) {
        const double *offset = panelValue<double>(tool, panel.offset);
        watch->start(scene.skin(), offset ? *offset : 0.0);
      }
    }
    host::LoopResult loop;
    Clock::time_point start = Clock::now();
    if (!applyEvent(tool, panel, e, loop))
      return fail(failure, host::kExitModuleFailed,
                  "the tool's panel refused the value at " + eventPlace(plan, e));
    double seconds = secondsSince(start);
    if (!account(loop, seconds, &e)) return false;
    if (e.command == host::DragCommand::Done || e.command == host::DragCommand::End)
      editEnded = true;
    if (e.command == host::DragCommand::Move) {
      StepMoves step = measureStep(scene.skin(), last);
      progress.update(++move, step.moved, step.largest, seconds);
      stopped = watch && watch->afterMove(move, scene.skin());
    }
  }
  if (!editEnded) {
    Clock::time_point start = Clock::now();
    host::LoopResult loop = tool.done();
    if (!account(loop, secondsSince(start), nullptr)) return false;
  }
  progress.finish();
  record.runSeconds = secondsSince(runStart);
  frames.endOfDrag(record.builds);
  return true;
}

// The skin's file (-o): glTF or PLY for other programs (exports.h), else the input's format
// with the new positions (the skin layer of the plan's file has them by now).
bool writeSkinFile(const RunPlan &plan, [[maybe_unused]] const RunScene &scene,
                   [[maybe_unused]] const RunRecord &record,
                   [[maybe_unused]] const QualityReport &quality, std::string &error) {
#if !defined(TAUTSKIN_NO_EXPORTS)
  if (!host::exportFormatOf(plan.output).empty())
    return host::writeExportFile(exportMeshOf(scene, record.offset, quality, plan.outputBody),
                                 plan.output, error);
#endif
  return host::writeMeshFile(plan.inputs.files[plan.inputs.skin.file], plan.output, error);
}

// Every output is written on its own: one that fails is reported (one line on stderr) and the
// others are still written. The skin's file takes the scene's positions; the picture is
// drawn from the scene, with the panel of its figure when one is asked for. Answers false when
// any output failed.
bool writeOutputs(RunPlan &plan, const RunScene &scene, RunRecord &record,
                  const QualityReport &quality, const SettleOutcome &settle,
                  [[maybe_unused]] const FrameRecorder &frames) {
  const host::Layer &skin = scene.skin();
  host::MeshLayer &target = plan.inputs.skinLayer();
  for (size_t i = 0; i < skin.points.size(); ++i)
    target.points[i] = {skin.points[i].pos[0], skin.points[i].pos[1], skin.points[i].pos[2]};
  bool allWritten = true;
  auto outcome = [&](bool ok, const std::string &error, bool &written) {
    written = ok;
    if (!ok) printFailure(error);
    allWritten = allWritten && ok;
  };
  std::string error;
  if (!plan.output.empty())
    outcome(writeSkinFile(plan, scene, record, quality, error), error, record.wroteOutput);
  if (!plan.png.empty()) {
    host::PointValues values;
    const PointFigure *figure = findPointFigure(plan.pictures.colourBy);
    if (figure) values = computePointFigure(*figure, {scene, record.offset, &quality});
    outcome(host::renderPng(plan.png, scene, error, plan.pictures.settings,
                            figure ? &values : nullptr),
            error, record.wrotePng);
  }
  if (!plan.report.empty())
    outcome(host::writeFileAtomically(plan.report,
                                      reportJson(plan, scene, record, quality, settle), error),
            error, record.wroteReport);
#if !defined(TAUTSKIN_NO_EXPORTS)
  if (!plan.html.empty())
    outcome(writePage(plan, scene, record, quality, settle, frames, error), error,
            record.wroteHtml);
#endif
  return allWritten;
}

// The plain drag's events cut to its first `moves` moves, as a plain drag of that many moves
// has them: without moves, no press and no release either.
std::vector<host::DragEvent> cutToMoves(const std::vector<host::DragEvent> &events, int moves) {
  std::vector<host::DragEvent> cut;
  int kept = 0, lastX = 0;
  for (const host::DragEvent &e : events) {
    if (e.command == host::DragCommand::Move) {
      if (kept == moves) continue;
      kept++;
      lastX = e.x;
    }
    if ((e.command == host::DragCommand::Down || e.command == host::DragCommand::Up) && moves == 0)
      continue;
    cut.push_back(e);
    if (e.command == host::DragCommand::Up) cut.back().x = lastX;
  }
  return cut;
}

// The kept move of --until-settled made again: a freshly loaded module replays the plain drag
// of that many moves, without frames or progress, and the scene's skin takes its result, so
// that what is written is exactly what that plain drag writes. A stop signal during it leaves
// the scene as the watched drag left it (`made` false).
bool replayKeptMoves(const RunPlan &plan, int moves, RunScene &scene, bool &made,
                     Failure &failure) {
  made = false;
  RunPlan cut = plan;
  cut.events = cutToMoves(plan.events, moves);
  cut.pictures.framesFolder.clear();
  cut.pictures.apng.clear();
  cut.untilSettled = false;
  ModuleGuard guard;
  host::ToolSession tool;
  if (!startTool(cut, guard, tool, failure)) return false;
  ToolPanel panel = findToolPanel(host::recordedPanel());
  if (!resolvePanelEvents(cut, panel, failure)) return false;
  RunScene again;
  buildScene(cut, again);
  std::unique_ptr<host::MeshEditSession> edit;
  tool.setEditProvider([&] {
    edit = std::make_unique<host::MeshEditSession>(again);
    return edit->op();
  });
  FrameRecorder frames(cut, again);
  RunRecord record;
  if (!replayDrag(cut, tool, panel, again, frames, nullptr, false, record, failure)) return false;
  if (stopSignal() != 0) return true;
  made = true;
  host::Layer &skin = scene.skin();
  for (size_t i = 0; i < skin.points.size(); ++i)
    for (int k = 0; k < 3; ++k) skin.points[i].pos[k] = again.skin().points[i].pos[k];
  return true;
}

}  // namespace

int executeRun(RunPlan &plan, Failure &failure) {
  RunScene scene;
  RunRecord record;
  std::unique_ptr<QualityChecker> checker;
  std::unique_ptr<SettleWatch> watch;
  std::unique_ptr<FrameRecorder> frames;
  {
    // The module's session ends with this block, before the kept move is made again.
    ModuleGuard guard;
    host::ToolSession tool;
    if (!startTool(plan, guard, tool, failure)) return failure.exitCode;
    ToolPanel panel = findToolPanel(host::recordedPanel());
    if (!resolvePanelEvents(plan, panel, failure)) return failure.exitCode;

    buildScene(plan, scene);
    // One edit per build, as the modeller opens one each time the tool asks for an update.
    std::unique_ptr<host::MeshEditSession> edit;
    tool.setEditProvider([&] {
      edit = std::make_unique<host::MeshEditSession>(scene);
      return edit->op();
    });

    // The body's side of the quality checks, for the warnings, the watch and the report.
    checker = std::make_unique<QualityChecker>(scene);
    printToolDefaults(plan, scene, tool, panel);
    printWarnings(plan, scene, *checker, tool, panel);
    if (plan.untilSettled) {
      SettleRule rule;
      rule.epsilon = plan.settleDistance;
      rule.patience = plan.settlePatience;
      rule.keepLast = plan.settleKeepLast;
      watch = std::make_unique<SettleWatch>(*checker, rule, countMoves(plan.events),
                                            double(bodyDiagonal(plan.inputs)));
    }

    frames = std::make_unique<FrameRecorder>(plan, scene);
    if (!replayDrag(plan, tool, panel, scene, *frames, watch.get(), true, record, failure))
      return failure.exitCode;
    readPanel(plan, tool, panel, record);
  }
  SettleOutcome settle = watch ? watch->outcome() : SettleOutcome();
  if (settle.watched && settle.keptMove < settle.movesRun && stopSignal() == 0) {
    bool made = false;
    if (!replayKeptMoves(plan, settle.keptMove, scene, made, failure)) return failure.exitCode;
    if (!made) settle.keptMove = settle.movesRun;
  }
  frames->finish(settle.keptMove < settle.movesRun ? settle.keptMove : -1);
  // A stop signal from here on lets the run finish: what is left is the report and the files.
  Clock::time_point checksStart = Clock::now();
  QualityReport quality = checker->measure(scene, record.offset);
  record.distances = measureBodyDistances(scene, record.offset);
  record.measuredDistances = true;
  record.checkSeconds = secondsSince(checksStart);
  bool written = writeOutputs(plan, scene, record, quality, settle, *frames);
  written = frames->failures().empty() && written;
  for (const std::string &error : frames->failures()) printFailure(error);
  std::vector<std::string> lines = qualityLines(quality);
  if (settle.watched) lines.push_back(settleLine(settle));
  printSummary(plan, scene, record, lines);
  frames->printWritten();
  if (stopSignal() != 0) return host::kExitInterrupted;
  // Each failed output has had its line: the status says that one failed.
  if (!written) return failure.exitCode = host::kExitBadInput;
  return host::kExitDone;
}

}  // namespace app
