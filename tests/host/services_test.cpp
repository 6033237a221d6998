// The stand-in host's panel service: how it reads a tool's hint list, word by word, as the
// host's hint encoding lays it out.
#include "host/plugin/services.h"

#include <gtest/gtest.h>

#include <cstring>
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

// The module's texts are read only inside the image the host mapped (a damaged bundle may
// hand over a pointer to anywhere), and never past kMaxModuleText bytes: a label outside the
// image or without its end refuses the panel by name, and a choice list stops at the first
// text it cannot read.
TEST(HostPanelService, ModuleTextsAreReadOnlyInsideTheImage) {
  static std::vector<char> image;
  image.assign(3 * host::kMaxModuleText, 'x');
  auto place = [](size_t at, const std::string &text) {
    std::copy(text.begin(), text.end(), image.begin() + long(at));
    image[at + text.size()] = '\0';
    return &image[at];
  };
  const char *offset = place(0, "Offset"), *type = place(16, "Type");
  const char *wrap = place(32, "Wrap"), *belt = place(48, "Belt");
  const char *unended = &image[host::kMaxModuleText];  // 'x' to the image's end
  static const char outside[] = "outside";
  host::setModuleMemory(&image, [](const void *base, const void *address, size_t size) {
    const auto &bytes = *static_cast<const std::vector<char> *>(base);
    const char *p = static_cast<const char *>(address);
    return p >= bytes.data() && size <= bytes.size() && p <= bytes.data() + bytes.size() - size;
  });
  struct Row {
    const char *name;
    const char *label;
    std::string error;  // the panel's text error; empty for none
  } rows[] = {
      {"label inside the image", offset, ""},
      {"label outside the image", outside, "the label of control 3 lies outside the module's image"},
      {"label without its end", unended, "the label of control 3 has no end within 4096 bytes"},
  };
  for (const Row &row : rows) {
    host::resetServices();
    const LWXPanelFuncs &funcs = host::panelFuncs();
    // The control table lies in the image too.
    LWXPanelControl table[2] = {{3, row.label, type}, {0, nullptr, nullptr}};
    auto *controls = reinterpret_cast<LWXPanelControl *>(&image[2 * host::kMaxModuleText + 64]);
    std::memcpy(controls, table, sizeof table);
    funcs.create(LWXP_VIEW, controls);
    const host::RecordedPanel &panel = host::recordedPanel();
    EXPECT_EQ(panel.textError, row.error) << row.name;
    ASSERT_EQ(panel.controls.size(), 1u) << row.name;
    EXPECT_EQ(panel.controls[0].label, row.error.empty() ? "Offset" : "") << row.name;
    EXPECT_EQ(panel.controls[0].className, "Type") << row.name;
  }
  // A choice list: two texts inside, then one outside, which ends it.
  host::resetServices();
  const char *choices[] = {wrap, belt, outside, wrap, nullptr};
  auto *list = reinterpret_cast<const char **>(&image[2 * host::kMaxModuleText + 256]);
  std::memcpy(list, choices, sizeof choices);
  Words words = {XPTAG_STRLIST, 7, reinterpret_cast<uintptr_t>(list), 0, 0};  // 3 words
  const host::RecordedPanel &panel = readHints(words);
  EXPECT_EQ(panel.choicesOf(7), (std::vector<std::string>{"Wrap", "Belt"}));
  EXPECT_EQ(panel.textError, "the choice 2 of control 7 lies outside the module's image");
  host::setModuleMemory(nullptr, nullptr);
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
