// One use of the module's mesh-edit tool, as the modeller drives it: activation, the panel,
// drag events, and after every event the loop test -> build -> dirty -> draw.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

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

// The session holds the records it hands to the tool (LWToolFuncs, LWMeshEditTool) and must
// stay at its address while the tool is active. Events, panel values and the loop need a
// successful activate first (the loop calls the tool's test and build unchecked).
class ToolSession {
 public:
  // The edit context of the next build; the host opens one per build. Null skips the build.
  using EditProvider = std::function<MeshEditOp *()>;

  // Activates the tool of a loaded module (interface version 4, the host's global
  // function). On failure answers false with a message.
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

  void setPixelSize(double pixelSize) { pixelSize_ = pixelSize; }
  void setEditProvider(EditProvider provider) { editProvider_ = std::move(provider); }
  int buildCount() const { return buildCount_; }
  LWInstance instance() const { return tool_.instance; }
  const LWToolFuncs &funcs() const { return funcs_; }

 private:
  LoopResult runLoop();
  LWToolEvent makeEvent(int32_t x, int32_t y, double dragDistance) const;

  LWToolFuncs funcs_{};
  LWMeshEditTool tool_{};
  bool active_ = false;
  double pixelSize_ = 0.0;  // the pixel vector is (pixelSize, 0, 0)
  int32_t downX_ = 0, downY_ = 0;
  EditProvider editProvider_;
  int buildCount_ = 0;
};

}  // namespace host
