// The host's global services as the stand-in host and the tests offer them: the panel
// service (a service that records what a tool declares) and "Locale Info", each as one of
// the modeller's families answers them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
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

// Shift-JIS (the Windows code page 932) as UTF-8, as the panel service reads a label; false
// for bytes that are not Shift-JIS.
bool shiftJisToUtf8(const std::string &bytes, std::string &text);

// The modeller's families that the host plays.
enum class HostFamily { k9x, k2015, k2018, k2020 };

// What a family's host offers and hands over.
struct HostFamilyFacts {
  HostFamily family;
  const char *name;          // as --host-family takes it: "9", "2015", "2018", "2020"
  int32_t toolVersion;       // the tool interface it offers first
  const char *panelService;  // its panel service's name
  bool utf8Labels;           // it reads labels as UTF-8; else as Shift-JIS
  size_t toolRecordSize;     // LWMeshEditTool
  size_t toolTableSize;      // LWToolFuncs
};
const HostFamilyFacts &familyFacts(HostFamily family);
// The family for a name of familyFacts; false for any other name.
bool hostFamilyFromName(const std::string &name, HostFamily &family);
// The family names joined for messages: "9, 2015, 2018 or 2020".
std::string hostFamilyNames();

struct RecordedControl {
  RecordedControl() = default;
  RecordedControl(uint32_t id, std::string label, std::string className, std::string text = "")
      : id(id), label(std::move(label)), className(std::move(className)), text(std::move(text)) {}

  uint32_t id = 0;
  std::string label;  // bytes as the module passed them
  std::string className;
  std::string text;  // the label read in the host family's encoding, as UTF-8
};

// What a tool declared through the panel service in its latest panel.
struct RecordedPanel {
  int createCount = 0;
  int32_t createType = 0;
  std::vector<RecordedControl> controls;
  std::vector<RecordedControl> data;  // label: the value's name, className: its data type
  std::vector<RecordedHint> hints;
  std::string hintError;   // empty, or why the latest hint list could not be read
  std::string textError;   // empty, or why a text of the latest panel could not be read
  std::string labelError;  // empty, or which text of the panel the family cannot read
  // Every service name the tool asked the global function for, in order, and the last panel
  // service name that was answered (empty when none was).
  std::vector<std::string> servicesAsked;
  std::string panelServiceAnswered;
  LWXPanelGetFunc *get = nullptr;
  LWXPanelSetFunc *set = nullptr;
  LWXPanelID id = nullptr;

  // The choice list given by a string-list hint for a control, as copied texts; empty when
  // the hints give none. Reads the module's list, which stays valid while it is loaded, with
  // readModuleText (a list or text it cannot read ends the list there).
  std::vector<std::string> choicesOf(uint32_t controlId) const;
  // The same texts read in the host family's encoding, as UTF-8 (the bytes as given where
  // they cannot be read; labelError then says so).
  std::vector<std::string> choiceTextsOf(uint32_t controlId) const;
  // The first hint with the tag; null when there is none.
  const RecordedHint *findHint(uintptr_t tag) const;
};

struct ServiceSettings {
  int32_t language = LANGID_USENGLISH;
  HostFamily family = HostFamily::k9x;
  // Whether the host still offers the older tool interfaces (below its own, highest first)
  // and still answers the older panel service names. Not known of the real hosts; the 9.x
  // documentation promises it.
  bool olderInterfaces = true;
  bool offerXPanel = true;   // false: no panel service name is answered
  bool createFails = false;  // true: create answers a null panel
};

// The tool interface versions the host offers at activation, highest first.
std::vector<int32_t> offeredToolVersions(const ServiceSettings &settings);
// Whether the host answers the panel service of this name.
bool answersPanelService(const ServiceSettings &settings, const std::string &name);

// A label's bytes read as the family reads them: UTF-8 from the 2020 family on, else
// Shift-JIS. Answers false with the reason when the bytes are not text of that encoding (a
// Shift-JIS family also refuses non-ASCII text that reads as UTF-8: a label meant for a
// later host).
bool readLabel(const std::string &bytes, bool utf8, std::string &text, std::string &why);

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

// The host's global function: the panel table for the family's panel service names (when
// offered), the language id for "Locale Info", null for any other name. Allocates nothing
// the module must free.
void *hostGlobal(const char *serviceName, int32_t useMode);

// The panel function table the service hands out; slots other than create, describe and
// hint hold traps (viewRebuild too, which a 9.x host's table does not have).
const LWXPanelFuncs &panelFuncs();

}  // namespace host
