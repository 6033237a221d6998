// The stand-in host's panel service: how it reads a tool's hint list, word by word, as the
// host's hint encoding lays it out.
#include "host/plugin/services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Words = std::vector<uintptr_t>;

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
    ASSERT_EQ(panel.hints.size(), row.args.size()) << row.name;
    for (size_t i = 0; i < row.args.size(); ++i) {
      EXPECT_EQ(panel.hints[i].args, row.args[i]) << row.name << ", hint " << i;
      EXPECT_EQ(panel.hints[i].optional, row.optional[i]) << row.name << ", hint " << i;
    }
    if (row.error.empty())
      EXPECT_EQ(panel.hintError, "") << row.name;
    else
      EXPECT_NE(panel.hintError.find(row.error), std::string::npos)
          << row.name << ": " << panel.hintError;
  }
}

TEST(HostPanelService, AHintListWithoutItsEndIsRefused) {
  Words words(5000, 0x3D000100);  // tag number 1, no arguments, never a closing 0
  words.push_back(0);
  const host::RecordedPanel &panel = readHints(words);
  EXPECT_NE(panel.hintError.find("no end within 4096 words"), std::string::npos) << panel.hintError;
}

TEST(HostPanelService, LabelsAreReadInTheFamilysEncoding) {
  struct Row {
    const char *name;
    std::string bytes;
    bool utf8Family;
    const char *text;   // the label as UTF-8, or null when the family refuses it
    const char *error;  // part of the reason when refused
  };
  const std::string typeShiftJis = "\x8e\xfb\x8f\x6b\x83\x5e\x83\x43\x83\x76";
  const std::string typeUtf8 = "収縮タイプ";
  const Row rows[] = {
      {"ASCII, Shift-JIS family", "Offset", false, "Offset", nullptr},
      {"ASCII, UTF-8 family", "Offset", true, "Offset", nullptr},
      {"Shift-JIS, Shift-JIS family", typeShiftJis, false, "収縮タイプ", nullptr},
      {"UTF-8, UTF-8 family", typeUtf8, true, "収縮タイプ", nullptr},
      {"Shift-JIS, UTF-8 family", typeShiftJis, true, nullptr, "is not UTF-8"},
      {"UTF-8, Shift-JIS family", typeUtf8, false, nullptr, "is UTF-8, not the Shift-JIS"},
      {"a lone Shift-JIS lead byte", "\x83", false, nullptr, "is not Shift-JIS"},
      {"a lead byte without its trail", "Type\x8e", false, nullptr, "is not Shift-JIS"},
      {"an overlong slash", "\xC0\xAF", true, nullptr, "is not UTF-8"},
      {"a surrogate", "\xED\xA0\x80", true, nullptr, "is not UTF-8"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", true, nullptr, "is not UTF-8"},
      {"a cut sequence", "\xE3\x83", true, nullptr, "is not UTF-8"},
      {"a stray continuation byte", "a\x80", true, nullptr, "is not UTF-8"},
      {"the largest code point", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF", nullptr},
  };
  for (const Row &row : rows) {
    std::string text, why;
    const bool read = host::readLabel(row.bytes, row.utf8Family, text, why);
    EXPECT_EQ(read, row.text != nullptr) << row.name << ": " << why;
    if (row.text) {
      EXPECT_EQ(text, row.text) << row.name;
    }
    if (row.error) {
      EXPECT_NE(why.find(row.error), std::string::npos) << row.name << ": " << why;
    }
  }
}

}  // namespace
