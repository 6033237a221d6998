// The records the stand-in host hands a tool at activation: each family's sizes, followed by
// a tail the tool must leave alone, and the interface versions the host offers in turn.
#include "host/plugin/tool_session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using host::HostFamily;

// A tool that writes one 8-byte member of the tool record or the tool table at a byte
// offset, and accepts any version.
size_t gRecordOffset, gTableOffset;
int32_t writeOneMember(int32_t, GlobalFunc *, void *local, void *) {
  auto *record = static_cast<unsigned char *>(local);
  const uintptr_t word = 1;
  if (gRecordOffset) std::memcpy(record + gRecordOffset, &word, sizeof word);
  LWToolFuncs *table = static_cast<LWMeshEditTool *>(local)->tool;
  if (gTableOffset) std::memcpy(reinterpret_cast<unsigned char *>(table) + gTableOffset, &word, 8);
  return 0;
}

TEST(HostToolRecords, AWritePastTheFamilysRecordIsCaught) {
  struct Row {
    const char *name;
    HostFamily family;
    size_t recordOffset, tableOffset;
    const char *overrun;  // part of the report, or "" for none
  };
  const Row rows[] = {
      {"select in a 9.x record", HostFamily::k9x, offsetof(LWMeshEditTool, select), 0,
       "40-byte LWMeshEditTool of a host of family 9 (byte 40)"},
      {"select in a 2015 record", HostFamily::k2015, offsetof(LWMeshEditTool, select), 0, ""},
      {"redo in a 9.x table", HostFamily::k9x, 0, offsetof(LWToolFuncs, redo), ""},
      {"track in a 9.x table", HostFamily::k9x, 0, offsetof(LWToolFuncs, track),
       "120-byte LWToolFuncs of a host of family 9 (byte 120)"},
      {"drawOverlay in a 2018 table", HostFamily::k2018, 0, offsetof(LWToolFuncs, drawOverlay), ""},
      {"drawUV in a 2018 table", HostFamily::k2018, 0, offsetof(LWToolFuncs, drawUV),
       "152-byte LWToolFuncs of a host of family 2018 (byte 152)"},
      {"drawOverlayUV in a 2020 table", HostFamily::k2020, 0, offsetof(LWToolFuncs, drawOverlayUV),
       ""},
      {"past a 2020 table", HostFamily::k2020, 0, sizeof(LWToolFuncs) + 8,
       "176-byte LWToolFuncs of a host of family 2020 (byte 184)"},
  };
  for (const Row &row : rows) {
    host::resetServices();
    host::serviceSettings().family = row.family;
    gRecordOffset = row.recordOffset;
    gTableOffset = row.tableOffset;
    host::ToolSession tool;
    std::string error;
    tool.activate(writeOneMember, error);
    const std::string overrun = tool.recordOverrun();
    if (*row.overrun == 0) {
      EXPECT_EQ(overrun, "") << row.name;
    } else {
      EXPECT_NE(overrun.find(row.overrun), std::string::npos) << row.name << ": " << overrun;
      EXPECT_EQ(error, overrun) << row.name << ": activation fails with the report";
    }
  }
  host::resetServices();
}

// Answers 1 (wrong version) to every version but the one given.
int32_t gAccepted;
int32_t acceptOnly(int32_t version, GlobalFunc *, void *local, void *) {
  return version == gAccepted ? (writeOneMember(version, nullptr, local, nullptr), 0) : 1;
}

TEST(HostToolRecords, VersionsAreOfferedHighestFirstUntilOneIsTaken) {
  struct Row {
    const char *name;
    HostFamily family;
    bool older;
    int32_t accepted;
    const char *message;  // the refusal, or "" when the tool activates
  };
  const Row rows[] = {
      {"2020 offers 7 first", HostFamily::k2020, true, 7, ""},
      {"2020 goes down to 4", HostFamily::k2020, true, 4, ""},
      {"2020 without older interfaces", HostFamily::k2020, false, 4,
       "refused activation (interface 7: code 1)"},
      {"2018 tries 6, then 4", HostFamily::k2018, true, 5,
       "refused activation (interface 6: code 1, interface 4: code 1)"},
      {"9.x offers 4 alone", HostFamily::k9x, true, 6, "refused activation (interface 4: code 1)"},
  };
  gRecordOffset = gTableOffset = 0;
  for (const Row &row : rows) {
    host::resetServices();
    host::serviceSettings().family = row.family;
    host::serviceSettings().olderInterfaces = row.older;
    gAccepted = row.accepted;
    host::ToolSession tool;
    std::string error;
    tool.activate(acceptOnly, error);
    if (*row.message == 0) {
      ASSERT_FALSE(tool.activationAnswers().empty()) << row.name;
      EXPECT_EQ(tool.activationAnswers().back().version, row.accepted) << row.name;
      EXPECT_EQ(tool.activationAnswers().back().result, 0) << row.name;
    } else {
      EXPECT_EQ(error, std::string("the tool ") + row.message) << row.name;
    }
  }
  host::resetServices();
}

}  // namespace
