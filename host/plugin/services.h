// The host's global services as the stand-in host and the tests offer them: "LWXPanel"
// (a panel service that records what a tool declares) and "Locale Info".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostapi/lwmodule.h"
#include "hostapi/lwxpanel.h"

namespace host {

// One hint as the host reads it: the tag word, its required argument words and, for a tag
// with bit 7 set, the optional words before the 0 that ends them.
struct RecordedHint {
  uintptr_t tag = 0;
  std::vector<uintptr_t> args;
  std::vector<uintptr_t> optional;
};

// How a hint tag word reads: the number of required words and whether a zero-ended
// optional list follows. False for a word that is not a hint tag this host reads (no 0x3D
// prefix, a tag number of 1024 or more, or the special CALL and NEST tags, which the host
// does not offer).
bool decodeHintTag(uintptr_t tag, int *required, bool *optionalList);

struct RecordedControl {
  uint32_t id = 0;
  std::string label;  // bytes as the module passed them (Shift-JIS for Japanese)
  std::string className;
};

// What a tool declared through the panel service in its latest panel.
struct RecordedPanel {
  int createCount = 0;
  int32_t createType = 0;
  std::vector<RecordedControl> controls;
  std::vector<RecordedControl> data;  // label: the value's name, className: its data type
  std::vector<RecordedHint> hints;
  std::string hintError;  // empty, or why the latest hint list could not be read
  std::string textError;  // empty, or why a text of the latest panel could not be read
  LWXPanelGetFunc *get = nullptr;
  LWXPanelSetFunc *set = nullptr;
  LWXPanelID id = nullptr;

  // The choice list given by a string-list hint for a control, as copied texts; empty when
  // the hints give none. Reads the module's list, which stays valid while it is loaded, with
  // readModuleText (a list or text it cannot read ends the list there).
  std::vector<std::string> choicesOf(uint32_t controlId) const;
  // The first hint with the tag; null when there is none.
  const RecordedHint *findHint(uintptr_t tag) const;
};

struct ServiceSettings {
  int32_t language = LANGID_USENGLISH;
  bool offerXPanel = true;   // false: "LWXPanel" answers null
  bool createFails = false;  // true: create answers a null panel
};

// Texts the module hands over (labels, names, choices, its version) are read only inside the
// module's image where the host mapped it itself (a macOS bundle: a damaged one may hand over
// a pointer to anywhere), and at most kMaxModuleText bytes in any case.
constexpr size_t kMaxModuleText = 4096;
// Answers whether `size` bytes at `address` lie in readable memory of the mapped `image`.
using ModuleMemoryCheck = bool (*)(const void *image, const void *address, size_t size);
// The image of the loaded module and its check; null for a module the system loaded.
void setModuleMemory(const void *image, ModuleMemoryCheck holds);
// The module's memory holds `size` bytes at `address` (always true without a mapped image).
bool moduleHolds(const void *address, size_t size);
// Copies the module's zero-ended text into out (null: empty): false, with out holding what
// was read, when it leaves the module's image or has no end within kMaxModuleText bytes.
bool readModuleText(const char *text, std::string &out);

// The host's settings and the record of the latest panel; one set per process, since the
// global function carries no context. A new panel from the module replaces the record (and
// invalidates pointers into it); resetServices restores the defaults and clears the record.
ServiceSettings &serviceSettings();
RecordedPanel &recordedPanel();
void resetServices();

// The host's global function: the panel table for "LWXPanel" (when offered), the language
// id for "Locale Info", null for any other name. Allocates nothing the module must free.
void *hostGlobal(const char *serviceName, int32_t useMode);

// The panel function table the service hands out; slots other than create, describe and
// hint hold traps.
const LWXPanelFuncs &panelFuncs();

}  // namespace host
