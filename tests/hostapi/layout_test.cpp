// The host interface layer against the host's fact table: every field's offset and size,
// every record's size and the constants the module exchanges with the host.
//
// The checks are compile-time assertions, so a wrong layout stops the build on every
// target that compiles this file (the Linux tests and both cross toolchains); the tests
// below report the same checks by name.
#include <stddef.h>

#include "host_abi_facts.h"
#include "hostapi/lwmeshedit.h"
#include "hostapi/lwmodule.h"
#include "hostapi/lwtool.h"
#include "hostapi/lwxpanel.h"

#define MEMBER_SIZE(record, member) sizeof(((record *)0)->member)

#define ASSERT_FIELD(record, member, offset, size)                                    \
  static_assert(offsetof(record, member) == (offset), #record "." #member " offset"); \
  static_assert(MEMBER_SIZE(record, member) == (size), #record "." #member " size");
#define ASSERT_RECORD(record, size) static_assert(sizeof(record) == (size), #record " size");
#define ASSERT_CONSTANT(name, value) static_assert((name) == (value), #name);

HOST_ABI_FIELDS(ASSERT_FIELD)
HOST_ABI_RECORDS(ASSERT_RECORD)
HOST_ABI_CONSTANTS(ASSERT_CONSTANT)

#if !defined(TAUTSKIN_LAYOUT_CHECK_ONLY)
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Measured {
  std::string record, member;
  size_t offset, size, expectedOffset, expectedSize;
};

#define MEASURE_FIELD(record, member, offset, size) \
  {#record, #member, offsetof(record, member), MEMBER_SIZE(record, member), offset, size},
const std::vector<Measured> kFields = {HOST_ABI_FIELDS(MEASURE_FIELD)};

#define MEASURE_RECORD(record, size) {#record, "", sizeof(record), 0, size, 0},
const std::vector<Measured> kRecords = {HOST_ABI_RECORDS(MEASURE_RECORD)};

TEST(HostAbi, EveryRecordHasTheHostsLayout) {
  for (const Measured &r : kRecords) {
    EXPECT_EQ(r.offset, r.expectedOffset) << r.record << " size";
    size_t fields = 0, end = 0;
    for (const Measured &f : kFields) {
      if (f.record != r.record) continue;
      ++fields;
      EXPECT_EQ(f.offset, f.expectedOffset) << f.record << "." << f.member << " offset";
      EXPECT_EQ(f.size, f.expectedSize) << f.record << "." << f.member << " size";
      end = f.expectedOffset + f.expectedSize;
    }
    EXPECT_GT(fields, 0u) << r.record << " has no fields in the table";
    // The last field listed ends within 8 bytes of the record's end: no member is missing
    // from the table's tail.
    EXPECT_LE(end, r.expectedOffset) << r.record;
    EXPECT_GT(end + 8, r.expectedOffset) << r.record;
  }
}

// Consecutive fields of a record neither overlap nor leave a gap larger than alignment
// padding, so every member of the record is in the table.
TEST(HostAbi, TheTableListsEveryMemberInOrder) {
  for (size_t i = 1; i < kFields.size(); ++i) {
    const Measured &a = kFields[i - 1], &b = kFields[i];
    if (a.record != b.record) continue;
    EXPECT_GE(b.expectedOffset, a.expectedOffset + a.expectedSize) << a.record << "." << b.member;
    EXPECT_LT(b.expectedOffset, a.expectedOffset + a.expectedSize + 8)
        << a.record << "." << b.member;
  }
}

}  // namespace
#endif
