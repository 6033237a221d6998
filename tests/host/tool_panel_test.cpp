// The tool's controls found in the panel a module describes, and the command line's shrink
// type names mapped onto its choices: the module's own panel, and panels that differ from it
// in the ways another build of a module could.
#include "host/app/tool_panel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tool_run.h"

namespace {

using app::ToolPanel;

const char *const kModuleOrder[] = {"Normal", "Wrap", "Belt", "Stick", nullptr};
const char *const kOtherOrder[] = {"Stick", "Wrap", "Normal", "Belt", nullptr};
const char *const kTwoTypes[] = {"Normal", "Wrap", nullptr};
const char *const kOtherLanguage[] = {"A", "B", "C", "D", nullptr};

host::RecordedHint choiceHint(uint32_t controlId, const char *const *texts) {
  host::RecordedHint hint;
  hint.tag = XPTAG_STRLIST;
  hint.args = {controlId, reinterpret_cast<uintptr_t>(texts)};
  return hint;
}

ToolPanel panelWithChoices(const char *const *texts) {
  ToolPanel panel;
  for (; texts && *texts; ++texts) panel.typeChoices.emplace_back(*texts);
  return panel;
}

// The module's own panel, as the tool describes it when the program opens it.
TEST(ToolPanel, TheModulesPanelGivesItsControlsAndShrinkTypes) {
  tooltest::ToolRun run;
  ToolPanel panel = app::findToolPanel(host::recordedPanel());
  ASSERT_TRUE(panel.type && panel.offset && panel.version);
  EXPECT_EQ(panel.type->id, uint32_t(kControlType));
  EXPECT_EQ(panel.offset->id, uint32_t(kControlOffset));
  EXPECT_EQ(panel.version->id, uint32_t(kControlVersion));
  const int32_t methods[] = {kMethodNormal, kMethodWrap, kMethodBelt, kMethodStick};
  for (int i = 0; i < 4; ++i) {
    int32_t choice = -1;
    std::string error;
    ASSERT_TRUE(app::shrinkTypeChoice(panel, app::kShrinkTypeNames[i], true, choice, error))
        << error;
    EXPECT_EQ(choice, methods[i]) << app::kShrinkTypeNames[i];
  }
}

// Controls are found by class, one of each; a second one of a class leaves the host unable
// to tell which is meant.
TEST(ToolPanel, ControlsAreFoundByClass) {
  struct Row {
    const char *name;
    std::vector<host::RecordedControl> controls;
    bool choiceList;                 // a string list hint for control 7
    uint32_t type, offset, version;  // 0: not found
    size_t choiceCount;
  };
  const Row rows[] = {
      {"labels in any language, radio buttons",
       {{7, "Shape", "iChoice"}, {8, "Gap", "distance"}, {9, "v", "sInfo"}},
       true,
       7,
       8,
       9,
       4},
      {"no version, no choice list",
       {{7, "Type", "iPopChoice"}, {8, "Offset", "distance"}},
       false,
       7,
       8,
       0,
       0},
      {"two choice controls and two distances",
       {{7, "Type", "iPopChoice"},
        {5, "Mode", "iChoice"},
        {8, "Offset", "distance"},
        {6, "Width", "distance"}},
       true,
       0,
       0,
       0,
       0},
      {"no controls of those classes",
       {{7, "Type", "integer"}, {8, "Offset", "float"}},
       true,
       0,
       0,
       0,
       0},
  };
  for (const Row &row : rows) {
    host::RecordedPanel recorded;
    recorded.controls = row.controls;
    if (row.choiceList) recorded.hints.push_back(choiceHint(7, kModuleOrder));
    ToolPanel panel = app::findToolPanel(recorded);
    EXPECT_EQ(panel.type ? panel.type->id : 0, row.type) << row.name;
    EXPECT_EQ(panel.offset ? panel.offset->id : 0, row.offset) << row.name;
    EXPECT_EQ(panel.version ? panel.version->id : 0, row.version) << row.name;
    EXPECT_EQ(panel.typeChoices.size(), row.choiceCount) << row.name;
  }
}

// An English panel is searched for the name, so the module's order decides; a panel in
// another language is taken in the English order.
TEST(ToolPanel, ShrinkTypeNamesMapOntoTheModulesChoices) {
  struct Row {
    const char *name;
    const char *const *choices;
    bool english;
    const char *typeName;
    int32_t choice;       // -1: refused
    const char *message;  // part of the refusal
  };
  const Row rows[] = {
      {"the module's order", kModuleOrder, true, "wrap", 1, nullptr},
      {"another order: wrap", kOtherOrder, true, "wrap", 1, nullptr},
      {"another order: normal", kOtherOrder, true, "normal", 2, nullptr},
      {"another order: stick", kOtherOrder, true, "stick", 0, nullptr},
      {"a type the module lacks", kTwoTypes, true, "belt", -1,
       "the tool's shrink types (Normal, Wrap) have no \"belt\""},
      {"another language goes by place", kOtherLanguage, false, "belt", 2, nullptr},
      {"another language, a place beyond the list", kTwoTypes, false, "stick", -1,
       "no shrink type \"stick\""},
      {"no choice list", nullptr, true, "wrap", -1, "lists no shrink types"},
      {"no choice list, another language", nullptr, false, "normal", -1, "lists no shrink types"},
  };
  for (const Row &row : rows) {
    int32_t choice = -1;
    std::string error;
    bool found = app::shrinkTypeChoice(panelWithChoices(row.choices), row.typeName, row.english,
                                       choice, error);
    EXPECT_EQ(found, row.choice >= 0) << row.name << ": " << error;
    if (found) {
      EXPECT_EQ(choice, row.choice) << row.name;
    } else if (row.message) {
      EXPECT_NE(error.find(row.message), std::string::npos) << row.name << ": " << error;
    }
  }
}

}  // namespace
