// One use of the module's mesh-edit tool, as the modeller drives it: activation, the panel,
// drag events, and after every event the loop test -> build -> dirty -> draw.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hostapi/lwtool.h"
#include "module_loader.h"
#include "services.h"

namespace host {

// What the host's loop did after one event.
struct LoopResult {
  int32_t testAnswer = 0;
  bool built = false;
  const char *buildError = nullptr;  // the build's answer; null is success
  bool drawn = false;
};

// One activation call and the tool's answer.
struct ActivationAnswer {
  int32_t version = 0;
  int32_t result = 0;
};

// The session holds the records it hands to the tool (LWToolFuncs, LWMeshEditTool) and must
// stay at its address while the tool is active. Both are laid out at the size the host
// family of serviceSettings() hands them (familyFacts), as of the latest activate; the
// bytes past that size, and kTailSize more, hold the byte kTailByte, which the tool must
// leave as it is. Events, panel values and the loop need a
// successful activate first (the loop calls the tool's test and build unchecked).
class ToolSession {
 public:
  // The edit context of the next build; the host opens one per build. Null skips the build.
  using EditProvider = std::function<MeshEditOp *()>;

  static constexpr size_t kTailSize = 64;
  static constexpr unsigned char kTailByte = 0xA5;

  // Activates the tool of a loaded module as the family's host does: once per tool
  // interface version it offers (offeredToolVersions), highest first, until a call
  // answers 0. On failure answers false with a message that lists every answer.
  bool activate(const LoadedModule &module, std::string &error);
  // Activates through an activation function directly (tests that link the module's code).
  bool activate(ActivateFunc *activateFunction, std::string &error);

  // Asks the tool for its panel (recorded by the services: recordedPanel()). Answers false
  // with a message when there is no panel or its hints are unreadable.
  bool openPanel(std::string &error);
  // Hands a value to the tool's set callback, as the panel does when the user changes the
  // control; `value` points to the control's data type (int32_t, double, ...). False when
  // there is no panel or the tool refuses the id (it answers LWXPRC_NONE).
  bool setValue(uint32_t controlId, void *value);
  // What the tool's get callback answers for the control: the tool's own storage, valid until
  // the next call into the tool; null for an unknown id or without a panel.
  const void *value(uint32_t controlId) const;

  // Events; each runs the host's loop afterwards and says what it did. A callback the tool
  // left unset is skipped; the loop still runs.
  LoopResult down(int32_t x, int32_t y);
  LoopResult move(int32_t x, int32_t y, double dragDistance);
  LoopResult up(int32_t x, int32_t y);
  LoopResult drop();
  LoopResult done();
  LoopResult end();
  // A panel change; the loop runs as after any other line of a script.
  LoopResult afterPanelChange();

  // The answers of the latest activate, in call order; the last is the one that succeeded
  // when activate answered true.
  const std::vector<ActivationAnswer> &activationAnswers() const { return answers_; }
  // Empty while the tail bytes of both records are intact; else which record the tool
  // wrote past the end of, and where.
  std::string recordOverrun() const;

  void setPixelSize(double pixelSize) { pixelSize_ = pixelSize; }
  void setEditProvider(EditProvider provider) { editProvider_ = std::move(provider); }
  int buildCount() const { return buildCount_; }
  LWInstance instance() const { return tool().instance; }
  // The tool table as the tool filled it; members past the family's size are not the tool's.
  const LWToolFuncs &funcs() const { return *reinterpret_cast<const LWToolFuncs *>(funcsBytes_); }

 private:
  LoopResult runLoop();
  LWToolEvent makeEvent(int32_t x, int32_t y, double dragDistance) const;
  void resetRecords();
  LWMeshEditTool &tool() { return *reinterpret_cast<LWMeshEditTool *>(toolBytes_); }
  const LWMeshEditTool &tool() const {
    return *reinterpret_cast<const LWMeshEditTool *>(toolBytes_);
  }
  LWToolFuncs &funcsRecord() { return *reinterpret_cast<LWToolFuncs *>(funcsBytes_); }

  alignas(8) unsigned char toolBytes_[sizeof(LWMeshEditTool) + kTailSize] = {};
  alignas(8) unsigned char funcsBytes_[sizeof(LWToolFuncs) + kTailSize] = {};
  size_t toolSize_ = sizeof(LWMeshEditTool);
  size_t funcsSize_ = sizeof(LWToolFuncs);
  std::vector<ActivationAnswer> answers_;
  bool active_ = false;
  double pixelSize_ = 0.0;  // the pixel vector is (pixelSize, 0, 0)
  int32_t downX_ = 0, downY_ = 0;
  EditProvider editProvider_;
  int buildCount_ = 0;
};

}  // namespace host
