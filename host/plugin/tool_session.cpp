// The host's side of the tool interface: events in, the test/build/dirty/draw loop out.
#include "tool_session.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// Zero up to the family's sizes (no callbacks, select null, flags 0), the pattern after.
void ToolSession::resetRecords() {
  const HostFamilyFacts &facts = familyFacts(serviceSettings().family);
  toolSize_ = facts.toolRecordSize;
  funcsSize_ = facts.toolTableSize;
  memset(toolBytes_, kTailByte, sizeof toolBytes_);
  memset(toolBytes_, 0, toolSize_);
  memset(funcsBytes_, kTailByte, sizeof funcsBytes_);
  memset(funcsBytes_, 0, funcsSize_);
  tool().tool = &funcsRecord();
}

std::string ToolSession::recordOverrun() const {
  struct Record {
    const char *name;
    const unsigned char *bytes;
    size_t size, total;
  };
  const Record records[] = {{"LWMeshEditTool", toolBytes_, toolSize_, sizeof toolBytes_},
                            {"LWToolFuncs", funcsBytes_, funcsSize_, sizeof funcsBytes_}};
  for (const Record &r : records)
    for (size_t i = r.size; i < r.total; ++i)
      if (r.bytes[i] != kTailByte)
        return "the tool wrote past the end of the " + std::to_string(r.size) + "-byte " + r.name +
               " of a host of family " + familyFacts(serviceSettings().family).name + " (byte " +
               std::to_string(i) + ")";
  return "";
}

bool ToolSession::activate(ActivateFunc *activateFunction, std::string &error) {
  active_ = false;
  answers_.clear();
  for (int32_t version : offeredToolVersions(serviceSettings())) {
    resetRecords();
    int32_t result = activateFunction(version, hostGlobal, toolBytes_, nullptr);
    answers_.push_back({version, result});
    if (result == 0) break;
  }
  if (answers_.empty() || answers_.back().result != 0) {
    error = "the tool refused activation (";
    for (size_t i = 0; i < answers_.size(); ++i)
      error += (i ? ", " : "") + std::string("interface ") + std::to_string(answers_[i].version) +
               ": code " + std::to_string(answers_[i].result);
    error += ")";
    return false;
  }
  std::string overrun = recordOverrun();
  if (!overrun.empty()) {
    error = overrun;
    return false;
  }
  const LWMeshEditTool &t = tool();
  if (!t.instance || !t.build || !t.test) {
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
  if (!active_ || !funcs().panel || funcs().panel(instance()) == nullptr ||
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
  if (!recordedPanel().labelError.empty()) {
    error = "the tool's panel cannot be read: " + recordedPanel().labelError;
    return false;
  }
  return true;
}

bool ToolSession::setValue(uint32_t controlId, void *value) {
  if (!recordedPanel().set) return false;
  return recordedPanel().set(instance(), controlId, value) != LWXPRC_NONE;
}

const void *ToolSession::value(uint32_t controlId) const {
  if (!recordedPanel().get) return nullptr;
  return recordedPanel().get(instance(), controlId);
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
  if (funcs().down) funcs().down(instance(), &event);
  return runLoop();
}

LoopResult ToolSession::move(int32_t x, int32_t y, double dragDistance) {
  LWToolEvent event = makeEvent(x, y, dragDistance);
  if (funcs().move) funcs().move(instance(), &event);
  return runLoop();
}

LoopResult ToolSession::up(int32_t x, int32_t y) {
  LWToolEvent event = makeEvent(x, y, 0.0);
  if (funcs().up) funcs().up(instance(), &event);
  return runLoop();
}

LoopResult ToolSession::drop() {
  if (funcs().event) funcs().event(instance(), LWT_EVENT_DROP);
  return runLoop();
}

LoopResult ToolSession::done() {
  if (funcs().done) funcs().done(instance());
  return runLoop();
}

LoopResult ToolSession::end() {
  if (tool().end) tool().end(instance(), 0);
  return runLoop();
}

LoopResult ToolSession::afterPanelChange() {
  return runLoop();
}

LoopResult ToolSession::runLoop() {
  LoopResult result;
  result.testAnswer = tool().test(instance());
  if ((result.testAnswer & 0xFF) == LWT_TEST_UPDATE && editProvider_) {
    MeshEditOp *op = editProvider_();
    if (op) {
      result.built = true;
      result.buildError = tool().build(instance(), op);
      buildCount_++;
    }
  }
  if (funcs().dirty && funcs().dirty(instance()) != 0) {
    // At the family's size: from 2018 on the viewport's number (0) follows.
    alignas(8) unsigned char access[LWWIREDRAWACCESS_SIZE_2018] = {};
    const LWWireDrawAccess common = makeDrawAccess(pixelSize_);
    memcpy(access, &common, sizeof common);
    if (funcs().draw) funcs().draw(instance(), reinterpret_cast<LWWireDrawAccess *>(access));
    result.drawn = true;
  }
  // Like a call into a trap, a write past the records stops the run.
  std::string overrun = recordOverrun();
  if (!overrun.empty()) {
    std::fprintf(stderr, "tautskin-host: %s\n", overrun.c_str());
    std::fflush(stderr);
    std::_Exit(4);
  }
  return result;
}

}  // namespace host
