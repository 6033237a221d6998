// Finding the tool's controls in the panel the module described, and naming its shrink types.
#include "tool_panel.h"

#include <cctype>

namespace app {
namespace {

// Control classes as the panel service names them: a choice (pop-up menu or buttons), a
// distance field and a read-only text.
const char *const kChoiceClasses[] = {"iPopChoice", "iChoice"};
const char *const kDistanceClass = "distance";
const char *const kInformationClass = "sInfo";

bool isChoiceClass(const std::string &className) {
  for (const char *choice : kChoiceClasses)
    if (className == choice) return true;
  return false;
}

// The panel's one control that `matches`; empty when it has none or several.
template <typename Matches>
std::optional<host::RecordedControl> singleControl(const host::RecordedPanel &panel,
                                                   Matches matches) {
  // Points into the panel's own list, so nothing is copied until the search has proved the match
  // to be the only one.
  const host::RecordedControl *found = nullptr;
  for (const host::RecordedControl &control : panel.controls) {
    if (!matches(control.className)) continue;
    // A second match ends the search empty-handed, since nothing here could tell which of the two
    // is meant.
    if (found) return std::nullopt;
    found = &control;
  }
  if (!found) return std::nullopt;
  return *found;
}

// Compares byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// negative values other than EOF, which bytes above 127 become where char is signed.
bool sameIgnoringCase(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string listed(const std::vector<std::string> &texts) {
  std::string list;
  for (const std::string &text : texts) list += (list.empty() ? "" : ", ") + text;
  return list;
}

}  // namespace

// The order matters: on a panel that is not English, a name's place here is itself the choice that
// gets set.
const char *const kShrinkTypeNames[4] = {"normal", "wrap", "belt", "stick"};

int shrinkTypeNameIndex(const std::string &name) {
  for (int i = 0; i < 4; ++i)
    if (sameIgnoringCase(name, kShrinkTypeNames[i])) return i;
  return -1;
}

ToolPanel findToolPanel(const host::RecordedPanel &panel) {
  ToolPanel found;
  found.type = singleControl(panel, isChoiceClass);
  found.offset = singleControl(panel, [](const std::string &c) { return c == kDistanceClass; });
  found.version = singleControl(panel, [](const std::string &c) { return c == kInformationClass; });
  // Without a single choice control the list stays empty, which shrinkTypeChoice reports as an
  // error.
  if (found.type) found.typeChoices = panel.choicesOf(found.type->id);
  return found;
}

// Writes choice only on success and error only on failure; the other one keeps the caller's value.
bool shrinkTypeChoice(const ToolPanel &panel, const std::string &name, bool englishPanel,
                      int32_t &choice, std::string &error) {
  if (panel.typeChoices.empty()) {
    error = "the tool's panel lists no shrink types to find \"" + name + "\" in";
    return false;
  }
  if (englishPanel) {
    // The first match wins if the panel repeats a text.
    for (size_t i = 0; i < panel.typeChoices.size(); ++i)
      if (sameIgnoringCase(panel.typeChoices[i], name)) {
        choice = int32_t(i);
        return true;
      }
    error = "the tool's shrink types (" + listed(panel.typeChoices) + ") have no \"" + name + "\"";
    return false;
  }
  int index = shrinkTypeNameIndex(name);
  // The panel may list fewer than four choices: with three, "belt" (2) passes and "stick" (3) is
  // refused.
  if (index < 0 || size_t(index) >= panel.typeChoices.size()) {
    error = "the tool's panel has no shrink type \"" + name + "\"";
    return false;
  }
  choice = index;
  return true;
}

}  // namespace app
