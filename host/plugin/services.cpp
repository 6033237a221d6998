// The host's global services and the recording panel service.
#include "services.h"

#include <cstdio>
#include <cstring>

#include "traps.h"

namespace host {
namespace {

ServiceSettings gSettings;
RecordedPanel gPanel;
const void *gModuleImage = nullptr;
ModuleMemoryCheck gModuleHolds = nullptr;

// A text of the panel, or "" with the panel's text error set (the first one is kept).
std::string panelText(const char *text, const char *what, uint32_t id) {
  std::string out;
  if (readModuleText(text, out)) return out;
  if (gPanel.textError.empty())
    gPanel.textError = std::string("the ") + what + " " + std::to_string(id) +
                       (moduleHolds(text, 1) ? " has no end within " +
                                                   std::to_string(kMaxModuleText) + " bytes"
                                             : " lies outside the module's image");
  return "";
}
int gPanelToken;  // create answers its address as the panel id

// A hint list longer than this is taken as one that lacks its closing 0.
constexpr size_t kMaxHintWords = 4096;

LWXPanelID recordCreate(int32_t type, LWXPanelControl *controls) {
  gPanel.createCount++;
  gPanel.createType = type;
  gPanel.controls.clear();
  gPanel.textError.clear();
  for (const LWXPanelControl *c = controls; c && moduleHolds(c, sizeof *c) && c->cid != 0; ++c)
    gPanel.controls.push_back({c->cid, panelText(c->label, "label of control", c->cid),
                               panelText(c->ctrlclass, "class of control", c->cid)});
  gPanel.id = gSettings.createFails ? nullptr : &gPanelToken;
  return gPanel.id;
}

std::string hexWord(uintptr_t word) {
  char text[32];
  snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(word));
  return text;
}

// Reads one hint list; on a word it cannot read it keeps the hints before it and says why.
void readHints(const uintptr_t *words, std::vector<RecordedHint> &hints, std::string &error) {
  size_t i = 0;
  auto take = [&](uintptr_t &word) {
    if (i >= kMaxHintWords) return false;
    word = words[i++];
    return true;
  };
  uintptr_t tag = 0;
  while (take(tag) && tag != 0) {
    RecordedHint h;
    h.tag = tag;
    int required = 0;
    bool optionalList = false;
    if (!decodeHintTag(tag, &required, &optionalList)) {
      error = "hint word " + std::to_string(i - 1) + " (" + hexWord(tag) + ") is not a hint tag";
      return;
    }
    uintptr_t word = 0;
    for (int k = 0; k < required; ++k) {
      if (!take(word)) break;
      h.args.push_back(word);
    }
    while (optionalList && take(word) && word != 0) h.optional.push_back(word);
    if (i >= kMaxHintWords) break;
    hints.push_back(h);
  }
  if (i >= kMaxHintWords)
    error = "the hint list has no end within " + std::to_string(kMaxHintWords) + " words";
}

void recordHint(LWXPanelID, uint32_t, LWXPanelHint *hints) {
  gPanel.hints.clear();
  gPanel.hintError.clear();
  if (!hints) return;
  readHints(reinterpret_cast<const uintptr_t *>(hints), gPanel.hints, gPanel.hintError);
}

void recordDescribe(LWXPanelID, LWXPanelDataDesc *data, LWXPanelGetFunc *get,
                    LWXPanelSetFunc *set) {
  gPanel.data.clear();
  for (const LWXPanelDataDesc *d = data; d && moduleHolds(d, sizeof *d) && d->vid != 0; ++d)
    gPanel.data.push_back({d->vid, panelText(d->name, "name of value", d->vid),
                           panelText(d->datatype, "type of value", d->vid)});
  gPanel.get = get;
  gPanel.set = set;
}

// The drawing table behind drawf: its layout is not the tool's business, every word a trap.
TrapFunction gDrawTable[16];

LWXPanelFuncs makePanelFuncs() {
  for (size_t k = 0; k < sizeof gDrawTable / sizeof gDrawTable[0]; ++k)
    gDrawTable[k] = trapFor(("LWXPanelFuncs.drawf[" + std::to_string(k) + "]").c_str());
  LWXPanelFuncs funcs;
  memset(&funcs, 0, sizeof funcs);
  funcs.version = 4;
  funcs.drawf = reinterpret_cast<LWXPDrawFuncs *>(gDrawTable);
  funcs.create = recordCreate;
  setTrap(funcs.destroy, "LWXPanelFuncs.destroy");
  funcs.describe = recordDescribe;
  funcs.hint = recordHint;
  setTrap(funcs.getData, "LWXPanelFuncs.getData");
  setTrap(funcs.setData, "LWXPanelFuncs.setData");
  setTrap(funcs.formGet, "LWXPanelFuncs.formGet");
  setTrap(funcs.formSet, "LWXPanelFuncs.formSet");
  setTrap(funcs.viewInst, "LWXPanelFuncs.viewInst");
  setTrap(funcs.viewRefresh, "LWXPanelFuncs.viewRefresh");
  setTrap(funcs.post, "LWXPanelFuncs.post");
  setTrap(funcs.open, "LWXPanelFuncs.open");
  return funcs;
}

}  // namespace

bool decodeHintTag(uintptr_t tag, int *required, bool *optionalList) {
  if (tag == XPTAG_CALL || tag == XPTAG_NEST) return false;
  if (tag > 0xFFFFFFFFu || (tag >> 24) != XPTAG_PREFIX || (tag & 0x00FC0000u) != 0) return false;
  *required = static_cast<int>(tag & XPTAG_REQUIRED_MASK);
  *optionalList = (tag & XPTAG_OPTIONAL_LIST_BIT) != 0;
  return true;
}

const RecordedHint *RecordedPanel::findHint(uintptr_t tag) const {
  for (const RecordedHint &h : hints)
    if (h.tag == tag) return &h;
  return nullptr;
}

std::vector<std::string> RecordedPanel::choicesOf(uint32_t controlId) const {
  std::vector<std::string> texts;
  for (const RecordedHint &h : hints) {
    if (h.tag != XPTAG_STRLIST || h.args.size() < 2 || h.args[0] != controlId) continue;
    const char *const *list = reinterpret_cast<const char *const *>(h.args[1]);
    std::string text;
    for (; list && moduleHolds(list, sizeof *list) && *list && readModuleText(*list, text); ++list)
      texts.push_back(text);
  }
  return texts;
}

void setModuleMemory(const void *image, ModuleMemoryCheck holds) {
  gModuleImage = image;
  gModuleHolds = holds;
}

bool moduleHolds(const void *address, size_t size) {
  return !gModuleHolds || gModuleHolds(gModuleImage, address, size);
}

bool readModuleText(const char *text, std::string &out) {
  out.clear();
  if (!text) return true;
  for (size_t i = 0; i < kMaxModuleText; ++i) {
    if (!moduleHolds(text + i, 1)) return false;
    if (text[i] == '\0') return true;
    out += text[i];
  }
  return false;
}

ServiceSettings &serviceSettings() {
  return gSettings;
}
RecordedPanel &recordedPanel() {
  return gPanel;
}

void resetServices() {
  gSettings = ServiceSettings();
  gPanel = RecordedPanel();
}

const LWXPanelFuncs &panelFuncs() {
  static const LWXPanelFuncs funcs = makePanelFuncs();
  return funcs;
}

void *hostGlobal(const char *serviceName, int32_t) {
  std::string name = serviceName ? serviceName : "";
  if (name == LWXPANELFUNCS_GLOBAL)
    return gSettings.offerXPanel ? const_cast<LWXPanelFuncs *>(&panelFuncs()) : nullptr;
  if (name == LWLOCALEINFO_GLOBAL)
    return reinterpret_cast<void *>(static_cast<uintptr_t>(gSettings.language));
  return nullptr;
}

}  // namespace host
