// The stand-in host's panel service: how it reads a tool's hint list, word by word, as the
// host's hint encoding lays it out.
#include "host/plugin/services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Words = std::vector<uintptr_t>;

// Resets the services first, so hints and errors of an earlier list cannot mix with this one.
// Check the returned record before the next call, which resets them again.
const host::RecordedPanel &readHints(Words words) {
  host::resetServices();
  const LWXPanelFuncs &funcs = host::panelFuncs();
  funcs.hint(funcs.create(LWXP_VIEW, nullptr), 0, reinterpret_cast<LWXPanelHint *>(words.data()));
  return host::recordedPanel();
}

TEST(HostPanelService, HintListsReadByTheHostsEncoding) {
  struct Row {
    const char *name;
    Words words;
    std::vector<Words> args, optional;  // per hint read
    std::string error;                  // part of the message, or empty
  };
  // The low byte of a tag tells how many required words follow: 3, 2 and 1 here. The 0x80 bit in
  // divaddTag adds an optional list that runs to its own 0. A 0 among the required words is plain
  // data, as the first row shows with 0x8003, 0; only a 0 where a tag is due ends the hints.
  const uintptr_t labelTag = 0x3D000B03, minTag = 0x3D014002, divaddTag = 0x3D021481;
  const uintptr_t fiveArgs = 0x3D03FF05;  // tag number 1023, five required words
  const Row rows[] = {
      {"required words only",
       {minTag, 0x8003, 0, labelTag, 0, 7, 0, 0},
       {{0x8003, 0}, {0, 7, 0}},
       {{}, {}},
       ""},
      {"optional list",
       {divaddTag, 0x8001, 0x8002, 0x8003, 0, 0},
       {{0x8001}},
       {{0x8002, 0x8003}},
       ""},
      {"empty optional list",
       {divaddTag, 0x8001, 0, minTag, 1, 2, 0},
       {{0x8001}, {1, 2}},
       {{}, {}},
       ""},
      {"largest tag number", {fiveArgs, 1, 2, 3, 4, 5, 0}, {{1, 2, 3, 4, 5}}, {{}}, ""},
      {"empty list", {0}, {}, {}, ""},
      {"word without the prefix",
       {minTag, 1, 2, 0x3E014002, 0},
       {{1, 2}},
       {{}},
       "hint word 3 (0x3E014002) is not a hint tag"},
      {"tag number of 1024", {0x3D040002, 1, 2, 0}, {}, {}, "(0x3D040002) is not a hint tag"},
      {"CALL", {0x000DD002, 1, 2, 0}, {}, {}, "(0xDD002) is not a hint tag"},
      {"NEST", {0x00000101, 1, 0}, {}, {}, "(0x101) is not a hint tag"},
  };
  for (const Row &row : rows) {
    const host::RecordedPanel &panel = readHints(row.words);
    // Both lists are indexed per hint below, so the counts must agree first. Hints read before a
    // bad word still count: the row with the bad word 3 keeps its first hint.
    ASSERT_EQ(panel.hints.size(), row.args.size()) << row.name;
    for (size_t i = 0; i < row.args.size(); ++i) {
      EXPECT_EQ(panel.hints[i].args, row.args[i]) << row.name << ", hint " << i;
      EXPECT_EQ(panel.hints[i].optional, row.optional[i]) << row.name << ", hint " << i;
    }
    // Searching for an empty text would succeed in any message, so rows without an error compare
    // the whole message instead.
    if (row.error.empty())
      EXPECT_EQ(panel.hintError, "") << row.name;
    else
      EXPECT_NE(panel.hintError.find(row.error), std::string::npos)
          << row.name << ": " << panel.hintError;
  }
}

TEST(HostPanelService, AHintListWithoutItsEndIsRefused) {
  // Each word is a complete hint by itself, so only the limit of 4096 words can stop the reading.
  // The 0 added at index 5000 lies beyond that limit.
  Words words(5000, 0x3D000100);  // tag number 1, no arguments, never a closing 0
  words.push_back(0);
  const host::RecordedPanel &panel = readHints(words);
  EXPECT_NE(panel.hintError.find("no end within 4096 words"), std::string::npos) << panel.hintError;
}

}  // namespace
