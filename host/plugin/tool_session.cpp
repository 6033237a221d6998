// The host's side of the tool interface: events in, the test/build/dirty/draw loop out.
#include "tool_session.h"

#include <cstdint>
#include <cstring>

#include "traps.h"

namespace host {
namespace {

// Pixel travel since the press, saturated rather than wrapped for extreme pointer values.
int32_t clampToInt32(int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return int32_t(value);
}

// The drawing access handed to the tool's draw callback. The tool draws nothing, so every
// drawing function is a trap.
LWWireDrawAccess makeDrawAccess(double pixelSize) {
  // The traps are looked up once; every redraw only sets the scale.
  static const LWWireDrawAccess trapped = [] {
    LWWireDrawAccess access;
    memset(&access, 0, sizeof access);
    setTrap(access.moveTo, "LWWireDrawAccess.moveTo");
    setTrap(access.lineTo, "LWWireDrawAccess.lineTo");
    setTrap(access.spline, "LWWireDrawAccess.spline");
    setTrap(access.circle, "LWWireDrawAccess.circle");
    setTrap(access.text, "LWWireDrawAccess.text");
    access.axis = -1;
    return access;
  }();
  LWWireDrawAccess access = trapped;
  access.pxScale = pixelSize;
  return access;
}

}  // namespace

bool ToolSession::activate(ActivateFunc *activateFunction, std::string &error) {
  funcs_ = LWToolFuncs();
  tool_ = LWMeshEditTool();
  tool_.tool = &funcs_;
  int32_t result = activateFunction(LWMESHEDITTOOL_VERSION, hostGlobal, &tool_, nullptr);
  if (result != 0) {
    error = "the tool refused activation (code " + std::to_string(result) + ")";
    return false;
  }
  if (!tool_.instance || !tool_.build || !tool_.test) {
    error = "the tool's activation left its callbacks unset";
    return false;
  }
  active_ = true;
  return true;
}

bool ToolSession::activate(const LoadedModule &module, std::string &error) {
  return activate(module.tool->activate, error);
}

bool ToolSession::openPanel(std::string &error) {
  if (!active_ || !funcs_.panel || funcs_.panel(tool_.instance) == nullptr ||
      recordedPanel().set == nullptr) {
    error = "the tool offers no panel";
    return false;
  }
  if (!recordedPanel().hintError.empty()) {
    error = "the tool's panel hints cannot be read: " + recordedPanel().hintError;
    return false;
  }
  if (!recordedPanel().textError.empty()) {
    error = "the tool's panel texts cannot be read: " + recordedPanel().textError;
    return false;
  }
  return true;
}

bool ToolSession::setValue(uint32_t controlId, void *value) {
  if (!recordedPanel().set) return false;
  return recordedPanel().set(tool_.instance, controlId, value) != LWXPRC_NONE;
}

const void *ToolSession::value(uint32_t controlId) const {
  if (!recordedPanel().get) return nullptr;
  return recordedPanel().get(tool_.instance, controlId);
}

// As the modeller fills it for a drag in a view whose screen axes are the model's x and y:
// the pixel vectors, the drag distance in model units and the pointer's offset in pixels
// from where the button went down.
LWToolEvent ToolSession::makeEvent(int32_t x, int32_t y, double dragDistance) const {
  LWToolEvent event;
  memset(&event, 0, sizeof event);
  event.ax[0] = pixelSize_;
  event.ay[1] = pixelSize_;
  event.az[2] = pixelSize_;
  event.pxRaw = dragDistance;
  event.pxSnap = dragDistance;
  event.dx = clampToInt32(int64_t(x) - downX_);
  event.dy = clampToInt32(int64_t(y) - downY_);
  event.portAxis = 2;
  return event;
}

LoopResult ToolSession::down(int32_t x, int32_t y) {
  downX_ = x;
  downY_ = y;
  LWToolEvent event = makeEvent(x, y, 0.0);
  if (funcs_.down) funcs_.down(tool_.instance, &event);
  return runLoop();
}

LoopResult ToolSession::move(int32_t x, int32_t y, double dragDistance) {
  LWToolEvent event = makeEvent(x, y, dragDistance);
  if (funcs_.move) funcs_.move(tool_.instance, &event);
  return runLoop();
}

LoopResult ToolSession::up(int32_t x, int32_t y) {
  LWToolEvent event = makeEvent(x, y, 0.0);
  if (funcs_.up) funcs_.up(tool_.instance, &event);
  return runLoop();
}

LoopResult ToolSession::drop() {
  if (funcs_.event) funcs_.event(tool_.instance, LWT_EVENT_DROP);
  return runLoop();
}

LoopResult ToolSession::done() {
  if (funcs_.done) funcs_.done(tool_.instance);
  return runLoop();
}

LoopResult ToolSession::end() {
  if (tool_.end) tool_.end(tool_.instance, 0);
  return runLoop();
}

LoopResult ToolSession::afterPanelChange() {
  return runLoop();
}

LoopResult ToolSession::runLoop() {
  LoopResult result;
  result.testAnswer = tool_.test(tool_.instance);
  if ((result.testAnswer & 0xFF) == LWT_TEST_UPDATE && editProvider_) {
    MeshEditOp *op = editProvider_();
    if (op) {
      result.built = true;
      result.buildError = tool_.build(tool_.instance, op);
      buildCount_++;
    }
  }
  if (funcs_.dirty && funcs_.dirty(tool_.instance) != 0) {
    LWWireDrawAccess access = makeDrawAccess(pixelSize_);
    if (funcs_.draw) funcs_.draw(tool_.instance, &access);
    result.drawn = true;
  }
  return result;
}

}  // namespace host
