// Module entry and activation: the descriptor's values, the fresh instance, the carry-over
// of type and offset, and the failure codes.
#include <gtest/gtest.h>

#include <cstring>

#include "host/plugin/services.h"
#include "shell/tautskin.h"

namespace {

// A freshly loaded module: static state as the loader leaves it.
void reloadModule() {
  memset(&stInstData, 0, sizeof stInstData);
  stFirstInit = 0;
  GLB = nullptr;
  xpanf = nullptr;
  host::resetServices();
}

struct ToolRecord {
  LWToolFuncs funcs;
  LWMeshEditTool tool;
  ToolRecord() {
    memset(&funcs, 0xAB, sizeof funcs);  // activation must set every slot it owns
    memset(&tool, 0, sizeof tool);
    tool.tool = &funcs;
  }
};

int32_t activate(ToolRecord &record, int32_t version = LWMESHEDITTOOL_VERSION) {
  return TautskinActivate(version, host::hostGlobal, &record.tool, nullptr);
}

TEST(Activation, DescriptorCarriesTheFixedValues) {
  EXPECT_EQ(_mod_descrip.sysSync, 0x04121994u);
  EXPECT_EQ(_mod_descrip.sysVersion, 3u);
  EXPECT_EQ(_mod_descrip.startup(), reinterpret_cast<void *>(4));
  const ServerRecord *server = _mod_descrip.serverDefs;
  EXPECT_STREQ(server[0].className, "MeshEditTool");
  EXPECT_STREQ(server[0].name, "Orv_Tautskin");
  EXPECT_EQ(server[0].activate, TautskinActivate);
  EXPECT_STREQ(server[0].tagInfo[0].string, "Tautskin");
  EXPECT_EQ(server[0].tagInfo[0].tag, 0x10000u);
  EXPECT_STREQ(server[0].tagInfo[1].string, "");
  EXPECT_EQ(server[0].tagInfo[1].tag, 0u);
  EXPECT_EQ(server[1].className, nullptr);
  EXPECT_EQ(server[1].activate, nullptr);
}

TEST(Activation, FirstActivationPreparesTheDefaults) {
  reloadModule();
  ToolRecord record;
  ASSERT_EQ(activate(record), 0);
  EXPECT_EQ(record.tool.instance, &stInstData);
  EXPECT_EQ(stInstData.methodType, kMethodStick);
  EXPECT_EQ(stInstData.offset, 0.0001);
  EXPECT_EQ(stInstData.amount, 0.0);
  EXPECT_STREQ(stInstData.versionText, "1.04");
  EXPECT_EQ(stInstData.pixelSize, 2e-6);
  EXPECT_EQ(stInstData.redrawPending, 1);
  EXPECT_EQ(stInstData.testCode, 0);
  EXPECT_EQ(stInstData.meshReady, 0);
  EXPECT_EQ(stInstData.fgMesh.polyList, nullptr);
  EXPECT_EQ(record.funcs.panel, TautskinPanel);
  EXPECT_EQ(record.funcs.count, nullptr);
  EXPECT_EQ(record.funcs.handle, nullptr);
  EXPECT_EQ(record.funcs.start, nullptr);
  EXPECT_EQ(record.funcs.adjust, nullptr);
  EXPECT_EQ(stFirstInit, 1);
}

// A 9.x host's tool table ends after redo (120 bytes) and its tool record after end (40
// bytes); the module must not write past what it owns: the callbacks through panel (bytes
// 0-103) and the record's first five members.
TEST(Activation, WritesNothingPastTheMembersItOwns) {
  reloadModule();
  unsigned char funcs[sizeof(LWToolFuncs)], tool[sizeof(LWMeshEditTool)];
  memset(funcs, 0xAB, sizeof funcs);
  memset(tool, 0xCD, sizeof tool);
  LWToolFuncs *funcsPointer = reinterpret_cast<LWToolFuncs *>(funcs);
  memcpy(tool + 8, &funcsPointer, sizeof funcsPointer);
  ASSERT_EQ(TautskinActivate(LWMESHEDITTOOL_VERSION, host::hostGlobal, tool, nullptr), 0);
  for (size_t i = 104; i < sizeof funcs; ++i) EXPECT_EQ(funcs[i], 0xAB) << "tool table byte " << i;
  for (size_t i = 40; i < sizeof tool; ++i) EXPECT_EQ(tool[i], 0xCD) << "tool record byte " << i;
}

TEST(Activation, TypeAndOffsetCarryOverAndTheRestStartsAfresh) {
  reloadModule();
  ToolRecord first;
  ASSERT_EQ(activate(first), 0);
  int32_t wrap = kMethodWrap;
  double offset = 0.5;
  TautskinSet(&stInstData, kControlType, &wrap);
  TautskinSet(&stInstData, kControlOffset, &offset);
  stInstData.amount = 2.5;
  stInstData.testCode = 1;

  ToolRecord second;
  ASSERT_EQ(activate(second), 0);
  EXPECT_EQ(second.tool.instance, first.tool.instance);
  EXPECT_EQ(stInstData.methodType, kMethodWrap);
  EXPECT_EQ(stInstData.offset, 0.5);
  EXPECT_EQ(stInstData.amount, 0.0);
  EXPECT_EQ(stInstData.testCode, 0);
  EXPECT_EQ(stInstData.redrawPending, 1);
}

TEST(Activation, FailuresAnswerTheirCodesAndLeaveTheInstance) {
  reloadModule();
  ToolRecord record;
  ASSERT_EQ(activate(record), 0);
  stInstData.amount = 7;

  ToolRecord wrongVersion;
  EXPECT_EQ(activate(wrongVersion, 3), 1);
  EXPECT_EQ(stInstData.amount, 7);
  EXPECT_EQ(wrongVersion.tool.instance, nullptr);

  host::serviceSettings().offerXPanel = false;
  ToolRecord noPanel;
  EXPECT_EQ(activate(noPanel), 2);
  EXPECT_EQ(stInstData.amount, 7);
  EXPECT_EQ(xpanf, nullptr);
  // The tool of the earlier activation asks for its panel: no table, no panel, no crash.
  EXPECT_EQ(TautskinPanel(&stInstData), nullptr);
}

}  // namespace
