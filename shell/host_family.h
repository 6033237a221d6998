// The host releases a build of the module is made for: every decision that differs between
// the modeller's families is a field of one row below, and each build takes one row.
//
// - 9.x (2007-2010), the default: tool interface 4 only, the panel service "LWXPanel",
//   Japanese labels in Shift-JIS.
// - 2015 and later: tool interfaces 4 (2015), 6 (2018) and 7 (2020 on); the panel service
//   "LWXPanel 3" (2020 on), else "LWXPanel 2" (2015, 2018), else "LWXPanel"; the labels in
//   UTF-8 when "LWXPanel 3" answered and in Shift-JIS otherwise.
//
// The build chooses the row with TAUTSKIN_HOST_FAMILY (9 or 2015; 9 when it is not given).
// Both rows write the same members of the host's records: only the members that the
// smallest tool record and tool table of any version they accept hold (checked below), so
// the records' later members and whatever follows them stay as the host left them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "hostapi/lwtool.h"
#include "hostapi/lwxpanel.h"

#ifndef TAUTSKIN_HOST_FAMILY
#define TAUTSKIN_HOST_FAMILY 9
#endif

// How the panel's Japanese texts are encoded.
enum { kLabelsShiftJis = 0, kLabelsUtf8 = 1 };

// A panel service the module asks for, and the encoding its labels take there.
struct PanelService {
  const char *name;
  int32_t labelEncoding;
};

// A tool interface version the module accepts, with the smallest tool record and tool
// table (bytes) a host that passes it can have.
struct ToolInterface {
  int32_t version;
  size_t toolRecordSize;
  size_t toolTableSize;
};

struct HostFamily {
  int32_t firstRelease;  // the value of TAUTSKIN_HOST_FAMILY that selects the row
  int32_t interfaceCount;
  ToolInterface interfaces[3];
  int32_t serviceCount;
  PanelService services[3];  // asked for in this order; the first that answers is used
};

static constexpr HostFamily kHostFamilies[] = {
    {9,
     1,
     {{LWMESHEDITTOOL_VERSION, LWMESHEDITTOOL_SIZE_9X, LWTOOLFUNCS_SIZE_9X}},
     1,
     {{LWXPANELFUNCS_GLOBAL, kLabelsShiftJis}}},
    // A host that passes 4 may be a 9.x host with its smaller records.
    {2015,
     3,
     {{LWMESHEDITTOOL_VERSION, LWMESHEDITTOOL_SIZE_9X, LWTOOLFUNCS_SIZE_9X},
      {LWMESHEDITTOOL_VERSION_2018, LWMESHEDITTOOL_SIZE_2015, LWTOOLFUNCS_SIZE_2015},
      {LWMESHEDITTOOL_VERSION_2020, LWMESHEDITTOOL_SIZE_2015, LWTOOLFUNCS_SIZE_2020}},
     3,
     {{LWXPANELFUNCS3_GLOBAL, kLabelsUtf8},
      {LWXPANELFUNCS2_GLOBAL, kLabelsShiftJis},
      {LWXPANELFUNCS_GLOBAL, kLabelsShiftJis}}},
};

static constexpr int32_t hostFamilyRow(int32_t firstRelease) {
  int32_t row = -1;
  for (int32_t i = 0; i < (int32_t)(sizeof kHostFamilies / sizeof kHostFamilies[0]); ++i)
    if (kHostFamilies[i].firstRelease == firstRelease) row = i;
  return row;
}
static_assert(hostFamilyRow(TAUTSKIN_HOST_FAMILY) >= 0, "TAUTSKIN_HOST_FAMILY is 9 or 2015");

// The row of this build.
static constexpr const HostFamily &kHostFamily = kHostFamilies[hostFamilyRow(TAUTSKIN_HOST_FAMILY)];

// Whether the labels' encoding depends on which service answered; when it does not, the
// module need not remember which one did.
static constexpr bool labelsFollowService(const HostFamily &family) {
  for (int32_t i = 1; i < family.serviceCount; ++i)
    if (family.services[i].labelEncoding != family.services[0].labelEncoding) return true;
  return false;
}

// The smallest size among the row's interfaces, of the tool record or the tool table.
static constexpr size_t smallestSize(const HostFamily &family, size_t ToolInterface::*size) {
  size_t smallest = family.interfaces[0].*size;
  for (int32_t i = 1; i < family.interfaceCount; ++i)
    if (family.interfaces[i].*size < smallest) smallest = family.interfaces[i].*size;
  return smallest;
}

// Activation fills instance to end of the tool record and done to panel of the tool table.
static_assert(offsetof(LWMeshEditTool, end) + sizeof(void *) <=
                  smallestSize(kHostFamily, &ToolInterface::toolRecordSize),
              "the members activation fills lie inside every tool record the family can have");
static_assert(offsetof(LWToolFuncs, panel) + sizeof(void *) <=
                  smallestSize(kHostFamily, &ToolInterface::toolTableSize),
              "the callbacks activation fills lie inside every tool table the family can have");

// The encoding of the panel's labels under the service that answered at the latest
// activation, when the family's services differ in it (labelsFollowService).
inline int32_t stLabelEncoding = kLabelsShiftJis;

static inline int32_t panelLabelEncoding(void) {
  if (!labelsFollowService(kHostFamily)) return kHostFamily.services[0].labelEncoding;
  return stLabelEncoding;
}
