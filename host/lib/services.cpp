// The host's global services and the recording panel service.
#include "services.h"

namespace host {
namespace {

ServiceSettings gSettings;
RecordedPanel gPanel;
int gPanelToken;  // create answers its address as the panel id

// Reads controls up to the entry whose cid is 0. The record is replaced even when createFails
// makes the answer null, so a refused panel can still be inspected.
LWXPanelID recordCreate(int32_t type, LWXPanelControl *controls) {
  gPanel.createCount++;
  gPanel.createType = type;
  gPanel.controls.clear();
  for (const LWXPanelControl *c = controls; c && c->cid != 0; ++c)
    gPanel.controls.push_back({c->cid, c->label ? c->label : "", c->ctrlclass ? c->ctrlclass : ""});
  gPanel.id = gSettings.createFails ? nullptr : &gPanelToken;
  return gPanel.id;
}

// The hints are read as one flat run of words: a tag, then its arguments, until a zero stands
// where a tag is due.
void recordHint(LWXPanelID, uint32_t, LWXPanelHint *hints) {
  gPanel.hints.clear();
  const uintptr_t *words = reinterpret_cast<const uintptr_t *>(hints);
  for (size_t i = 0; words[i] != 0;) {
    RecordedHint h;
    h.tag = words[i++];
    int count = xpanelHintArgCount(h.tag);
    // A negative count marks a list that runs to its own zero, which is stored too: the words tag,
    // 5, 6, 0 give args {5, 6, 0}.
    if (count < 0) {
      while (words[i] != 0) h.args.push_back(words[i++]);
      h.args.push_back(words[i++]);
    } else {
      for (int k = 0; k < count; ++k) h.args.push_back(words[i++]);
    }
    gPanel.hints.push_back(h);
  }
}

int32_t recordDescribe(LWXPanelID, LWXPanelDataDesc *data, LWXPanelGetFunc *get,
                       LWXPanelSetFunc *set) {
  gPanel.data.clear();
  for (const LWXPanelDataDesc *d = data; d && d->vid != 0; ++d)
    gPanel.data.push_back({d->vid, d->name ? d->name : "", d->datatype ? d->datatype : ""});
  gPanel.get = get;
  gPanel.set = set;
  return 1;
}

LWXPanelFuncs gPanelFuncs = {recordCreate, recordHint, recordDescribe};

}  // namespace

const RecordedHint *RecordedPanel::findHint(uintptr_t tag) const {
  for (const RecordedHint &h : hints)
    if (h.tag == tag) return &h;
  return nullptr;
}

// The hint kept only the address of the list, so the module's strings must still exist when this
// is called.
std::vector<std::string> RecordedPanel::choicesOf(uint32_t controlId) const {
  std::vector<std::string> texts;
  for (const RecordedHint &h : hints) {
    // The hint is recognised by its three arguments, not by its tag; the first must be the
    // control's identifier.
    if (xpanelHintArgCount(h.tag) != 3 || h.args.size() < 2 || h.args[0] != controlId) continue;
    const char *const *list = reinterpret_cast<const char *const *>(h.args[1]);
    for (; list && *list; ++list) texts.emplace_back(*list);
  }
  return texts;
}

ServiceSettings &serviceSettings() { return gSettings; }
RecordedPanel &recordedPanel() { return gPanel; }

void resetServices() {
  gSettings = ServiceSettings();
  gPanel = RecordedPanel();
}

void *hostGlobal(const char *serviceName, int32_t) {
  std::string name = serviceName ? serviceName : "";
  if (name == "LWXPanel") return gSettings.offerXPanel ? &gPanelFuncs : nullptr;
  // The answer is the language number itself cast to a pointer, not an address to read from.
  if (name == "Locale Info") return reinterpret_cast<void *>(static_cast<uintptr_t>(gSettings.language));
  return nullptr;
}

}  // namespace host
