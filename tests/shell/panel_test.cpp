// Panel tables in both languages and the value callbacks with their clamps and effects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "host/plugin/services.h"
#include "shell/tautskin.h"

namespace {

// One copy serves the control label and the data label, so the checks on both tables, and the last
// one after the language goes back, compare the same bytes.
const char kJpType[] = "\x8e\xfb\x8f\x6b\x83\x5e\x83\x43\x83\x76";

// Gives each test the same start: zeroed instance data, a cleared first-init flag, reset services,
// then one activation. The language is written after the reset and before TautskinActivate, so
// activation runs with the value passed in. It returns void because ASSERT_EQ can only be used in
// such a function.
void activateFresh(int32_t language) {
  memset(&stInstData, 0, sizeof stInstData);
  stFirstInit = 0;
  host::resetServices();
  host::serviceSettings().language = language;
  // Static, so that pointers to the tool and its function table stay valid after this helper
  // returns and the test goes on to use them.
  static LWToolFuncs funcs;
  static LWMeshEditTool tool;
  tool.tool = &funcs;
  ASSERT_EQ(TautskinActivate(LWMESHEDITTOOL_VERSION, host::hostGlobal, &tool, nullptr), 0);
}

// Runs in a fixed order: the Japanese switch is one-way for the module's life, so the
// English checks come first.
TEST(Panel, EnglishThenJapaneseTablesAndTheSwitchIsOneWay) {
  activateFresh(0x0409);
  ASSERT_NE(TautskinPanel(&stInstData), nullptr);
  const host::RecordedPanel &panel = host::recordedPanel();
  EXPECT_EQ(panel.createType, 1);
  ASSERT_EQ(panel.controls.size(), 3u);
  EXPECT_EQ(panel.controls[0].label, "Version");
  EXPECT_EQ(panel.controls[0].className, "sInfo");
  EXPECT_EQ(panel.controls[1].label, "Type");
  EXPECT_EQ(panel.controls[1].className, "iPopChoice");
  EXPECT_EQ(panel.controls[2].label, "Offset");
  EXPECT_EQ(panel.controls[2].className, "distance");
  ASSERT_EQ(panel.data.size(), 3u);
  EXPECT_EQ(panel.data[0].className, "string");
  EXPECT_EQ(panel.data[1].className, "integer");
  EXPECT_EQ(panel.data[2].className, "distance");
  EXPECT_EQ(panel.choicesOf(kControlType),
            (std::vector<std::string>{"Normal", "Wrap", "Belt", "Stick"}));
  // Hint arguments are recorded as plain integers, so the title text in args[1] has to be cast
  // back to a pointer before it can be compared.
  const host::RecordedHint *title = panel.findHint(0x3D000B03);
  ASSERT_NE(title, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char *>(title->args[1]), "Tautskin");
  const host::RecordedHint *max = panel.findHint(0x3D014102);
  ASSERT_NE(max, nullptr);
  // The first argument is the control id, the same 0x8003 for which TautskinGet answers the
  // offset's address.
  EXPECT_EQ(max->args, (std::vector<uintptr_t>{0x8003, 100000}));
  const host::RecordedHint *min = panel.findHint(0x3D014002);
  ASSERT_NE(min, nullptr);
  EXPECT_EQ(min->args, (std::vector<uintptr_t>{0x8003, 0}));
  ASSERT_NE(panel.findHint(0x3D021481), nullptr);
  EXPECT_EQ(panel.findHint(0x3D021481)->args, (std::vector<uintptr_t>{0x8001}));
  EXPECT_TRUE(panel.findHint(0x3D021481)->optional.empty());
  EXPECT_EQ(title->args.size(), 3u);
  EXPECT_EQ(title->args[0], 0u);
  EXPECT_EQ(title->args[2], 0u);
  EXPECT_TRUE(panel.hintError.empty()) << panel.hintError;
  // The total catches a hint that no lookup here names: four are looked up by code, five must be
  // recorded.
  EXPECT_EQ(panel.hints.size(), 5u);
  EXPECT_EQ(panel.get, TautskinGet);
  EXPECT_EQ(panel.set, TautskinSet);

  // There is no second activation, so TautskinPanel itself has to notice the changed language. The
  // value is 0x10411, whose low half is 1041.
  host::serviceSettings().language = 0x10000 | 1041;  // only the low 16 bits count
  ASSERT_NE(TautskinPanel(&stInstData), nullptr);
  const host::RecordedPanel &jp = host::recordedPanel();
  EXPECT_EQ(jp.controls[0].label, "\x83\x6f\x81\x5b\x83\x57\x83\x87\x83\x93");
  EXPECT_EQ(jp.controls[1].label, kJpType);
  EXPECT_EQ(jp.controls[2].label, "\x83\x49\x83\x74\x83\x5a\x83\x62\x83\x67\x92\x6c");
  EXPECT_EQ(jp.data[1].label, kJpType);
  EXPECT_EQ(jp.data[1].className, "integer");
  EXPECT_EQ(jp.choicesOf(kControlType),
            (std::vector<std::string>{"\x96\x40\x90\xfc\x88\xda\x93\xae", "\x95\xef\x82\xde",
                                      "\x8a\xaa\x82\xad", "\x93\x5c\x82\xe9"}));
  EXPECT_STREQ(reinterpret_cast<const char *>(jp.findHint(0x3D000B03)->args[1]), "Tautskin");

  // The same id that gave English labels at the start must now leave the Japanese ones in place.
  host::serviceSettings().language = 0x0409;
  ASSERT_NE(TautskinPanel(&stInstData), nullptr);
  EXPECT_EQ(host::recordedPanel().controls[1].label, kJpType);
}

// With creation failing, the function has to return before it adds hints or sets callbacks, so
// both must be absent from the record.
TEST(Panel, NullPanelFromTheHostGivesNull) {
  activateFresh(0x0409);
  host::serviceSettings().createFails = true;
  EXPECT_EQ(TautskinPanel(&stInstData), nullptr);
  EXPECT_TRUE(host::recordedPanel().hints.empty());
  EXPECT_EQ(host::recordedPanel().get, nullptr);
}

// Get hands out addresses inside stInstData, not copies, hence the pointer comparisons. The ids
// 0x8004, one past the last control, and 0 must both give null.
TEST(Panel, GetAnswersTheValueAddresses) {
  activateFresh(0x0409);
  EXPECT_STREQ(static_cast<const char *>(TautskinGet(&stInstData, 0x8001)), "1.04");
  EXPECT_EQ(TautskinGet(&stInstData, 0x8002), &stInstData.methodType);
  EXPECT_EQ(TautskinGet(&stInstData, 0x8003), &stInstData.offset);
  EXPECT_EQ(TautskinGet(&stInstData, 0x8004), nullptr);
  EXPECT_EQ(TautskinGet(&stInstData, 0), nullptr);
}

// The callback answers 1 even when it changes the value: -5 is stored as 0 and 2000000 as 1000000.
// The bounds themselves and both infinities are covered too.
TEST(Panel, OffsetIsClampedAndNaNKeepsTheOldValue) {
  activateFresh(0x0409);
  struct Row {
    const char *name;
    double entered, stored;
  } rows[] = {
      {"negative", -5, 0},
      {"too large", 2000000, 1000000},
      {"in range", 0.25, 0.25},
      {"upper bound", 1e6, 1e6},
      {"minus infinity", -std::numeric_limits<double>::infinity(), 0},
      {"plus infinity", std::numeric_limits<double>::infinity(), 1e6},
  };
  for (const Row &r : rows) {
    double value = r.entered;
    EXPECT_EQ(TautskinSet(&stInstData, kControlOffset, &value), 1) << r.name;
    EXPECT_EQ(stInstData.offset, r.stored) << r.name;
  }
  // The last row left 1e6 in the offset, so 0.3 is set first. It differs from both limits, and a
  // NaN clamped to either end would show.
  double nan = std::nan("");
  stInstData.offset = 0.3;
  EXPECT_EQ(TautskinSet(&stInstData, kControlOffset, &nan), 1);
  EXPECT_EQ(stInstData.offset, 0.3);
}

// The amount starts at 2.5 so that a reset can be seen. Belt must leave it and the stale flag
// alone, while Normal sets the amount to 0 and the flag to 1.
TEST(Panel, TypeNormalResetsTheAmountAndMarksNormalsStale) {
  activateFresh(0x0409);
  stInstData.amount = 2.5;
  int32_t belt = kMethodBelt;
  EXPECT_EQ(TautskinSet(&stInstData, kControlType, &belt), 1);
  EXPECT_EQ(stInstData.methodType, kMethodBelt);
  EXPECT_EQ(stInstData.amount, 2.5);
  EXPECT_EQ(stInstData.normalsStale, 0);

  int32_t normal = kMethodNormal;
  // Set to a non-zero value beforehand to show that choosing Normal does not clear it along with
  // the amount.
  stInstData.testCode = 1;
  EXPECT_EQ(TautskinSet(&stInstData, kControlType, &normal), 1);
  EXPECT_EQ(stInstData.amount, 0.0);
  EXPECT_EQ(stInstData.normalsStale, 1);
  EXPECT_EQ(stInstData.testCode, 1);

  // Writing the version is accepted with 1 but changes nothing, whereas the unknown id 0x8004 is
  // answered with 0.
  char text[16] = "9.99";
  EXPECT_EQ(TautskinSet(&stInstData, kControlVersion, text), 1);
  EXPECT_STREQ(stInstData.versionText, "1.04");
  double anything = 1;
  EXPECT_EQ(TautskinSet(&stInstData, 0x8004, &anything), 0);
}

}  // namespace
