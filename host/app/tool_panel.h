// The tool's panel as the program uses it: which of the module's controls is the shrink type,
// the offset and the version text, found in the panel the module described to the host
// (host::recordedPanel()), and the command line's shrink type names.
//
// Controls are found by their class, which the module gives in every language, not by their
// label, which it translates: the shrink type is the panel's one choice control, the offset
// its one distance control, the version its one information text. A panel without one of
// them still runs; the run fails only when it must set a value the panel has no control for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/plugin/services.h"

namespace app {

// The command line's names of the shrink types, in the order of the tool's Type choices
// ("Normal", "Wrap", "Belt", "Stick" in its English panel; name i is choice i). They are the
// host's words, not read from the panel, because the command line speaks English whatever
// language the panel speaks: a Japanese panel's choice texts cannot be matched to them.
extern const char *const kShrinkTypeNames[4];

// The name's place in kShrinkTypeNames (in any case: "Wrap" is "wrap"); -1 for any other text.
int shrinkTypeNameIndex(const std::string &name);

// The controls found in a recorded panel, copied, so that they outlive the record (a module
// may describe a new panel at any call).
struct ToolPanel {
  std::optional<host::RecordedControl> type;     // empty: no single choice control
  std::optional<host::RecordedControl> offset;   // empty: no single distance control
  std::optional<host::RecordedControl> version;  // empty: no single information text
  std::vector<std::string> typeChoices;  // the type control's string list as given; may be empty
};

// Finds the controls by class and copies them with the type control's choice texts.
ToolPanel findToolPanel(const host::RecordedPanel &panel);

// The choice index that a shrink type name sets. In an English panel (englishPanel) the name
// is looked up, ignoring case, in the module's own choice texts, so the module's order
// decides; a panel in another language is taken to keep the English order
// (kShrinkTypeNames). Answers false with a one-line message when the panel has no choice
// list, or the name is not among its choices.
bool shrinkTypeChoice(const ToolPanel &panel, const std::string &name, bool englishPanel,
                      int32_t &choice, std::string &error);

}  // namespace app
