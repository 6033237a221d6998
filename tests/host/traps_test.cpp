// Traps of the stand-in host: every function slot of the records it hands a tool, other than
// those it serves, stops the run naming the slot. Slots and their places come from the
// host's fact table (hostapi/host_abi_facts.h), not from the declarations the host uses.
#include "host/plugin/traps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "host/plugin/layers.h"
#include "host/plugin/services.h"
#include "hostapi/host_abi_facts.h"

namespace {

struct Slot {
  std::string record, member;
  size_t offset, size;
};

#define LIST_SLOT(record, member, offset, size) {#record, #member, offset, size},
const std::vector<Slot> kSlots = {HOST_ABI_FIELDS(LIST_SLOT)};

// Calls the function stored at a byte offset of a record, without arguments: a trap takes
// none, and the death test ends before anything else would be read.
void callSlot(const void *record, size_t offset) {
  void (*function)();
  std::memcpy(&function, static_cast<const char *>(record) + offset, sizeof function);
  function();
}

void expectTrapsExcept(const std::string &record, const void *table,
                       const std::set<std::string> &servedOrData) {
  int trapped = 0;
  for (const Slot &s : kSlots) {
    if (s.record != record || servedOrData.count(s.member)) continue;
    ++trapped;
    EXPECT_EXIT(callSlot(table, s.offset), testing::ExitedWithCode(4),
                "tautskin-host: the module called " + record + "\\." + s.member + "\n")
        << record << "." << s.member;
  }
  EXPECT_GT(trapped, 0);
}

TEST(HostTraps, EveryUnservedMeshEditSlotNamesItself) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  host::Scene scene;
  scene.addLayer(true, false).addPoint(0, 0, 0);
  host::MeshEditSession session(scene);
  expectTrapsExcept("MeshEditOp", session.op(),
                    {"state", "layerNum", "done", "pointCount", "polyCount", "pointScan",
                     "polyScan", "pointInfo", "pntMove", "pointPos"});
}

TEST(HostTraps, EveryPanelSlotButCreateDescribeAndHintNamesItself) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  const void *funcs = host::hostGlobal(LWXPANELFUNCS_GLOBAL, GFUSE_TRANSIENT);
  ASSERT_NE(funcs, nullptr);
  expectTrapsExcept("LWXPanelFuncs", funcs, {"version", "drawf", "create", "describe", "hint"});
  const LWXPanelFuncs *table = static_cast<const LWXPanelFuncs *>(funcs);
  EXPECT_EXIT(callSlot(table->drawf, 0), testing::ExitedWithCode(4),
              "the module called LWXPanelFuncs\\.drawf\\[0\\]");
}

TEST(HostTraps, TrapsAreDistinctPerNameAndStablePerName) {
  EXPECT_EQ(host::trapFor("A.one"), host::trapFor("A.one"));
  EXPECT_NE(host::trapFor("A.one"), host::trapFor("A.two"));
}

}  // namespace
