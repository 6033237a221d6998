// The host's global services as the stand-in host and the tests offer them: "LWXPanel"
// (a panel service that records what a tool declares) and "Locale Info".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostapi/lwmodule.h"
#include "hostapi/lwxpanel.h"

namespace host {

struct RecordedHint {
  uintptr_t tag = 0;
  std::vector<uintptr_t> args;
};

struct RecordedControl {
  uint32_t id = 0;
  std::string label;      // bytes as the module passed them (Shift-JIS for Japanese)
  std::string className;
};

// What a tool declared through the panel service in its latest panel.
struct RecordedPanel {
  int createCount = 0;
  int32_t createType = 0;
  std::vector<RecordedControl> controls;
  std::vector<RecordedControl> data;  // label: the value's name, className: its data type
  std::vector<RecordedHint> hints;
  LWXPanelGetFunc *get = nullptr;
  LWXPanelSetFunc *set = nullptr;
  LWXPanelID id = nullptr;

  // The choice list given by a choice hint for a control, as texts.
  std::vector<std::string> choicesOf(uint32_t controlId) const;
  const RecordedHint *findHint(uintptr_t tag) const;
};

struct ServiceSettings {
  int32_t language = 0x0409;   // English (United States)
  bool offerXPanel = true;     // false: "LWXPanel" answers null
  bool createFails = false;    // true: create answers a null panel
};

// The host's settings and the record of the latest panel; one set per process, since the
// global function carries no context.
ServiceSettings &serviceSettings();
RecordedPanel &recordedPanel();
void resetServices();

// The host's global function.
void *hostGlobal(const char *serviceName, int32_t useMode);

}  // namespace host
