// Drag scripts, the plain drag from the options, and selection files.
#include "host/app/dragscript.h"

#include <gtest/gtest.h>

#include "host/temp_dir.h"

namespace {

using host::DragCommand;
using host::DragEvent;

std::string describe(const DragEvent &e) {
  std::string s = host::dragCommandName(e.command);
  switch (e.command) {
    case DragCommand::Type: return s + " " + std::to_string(e.type);
    case DragCommand::Offset:
    case DragCommand::Pixel: return s + " " + std::to_string(e.value);
    case DragCommand::Down:
    case DragCommand::Up: return s + " " + std::to_string(e.x) + " " + std::to_string(e.y);
    case DragCommand::Move:
      return s + " " + std::to_string(e.x) + " " + std::to_string(e.y) + " " +
             std::to_string(e.value);
    // Commands without values, such as drop, done and end, give the bare name.
    default: return s;
  }
}

std::vector<std::string> describeAll(const std::vector<DragEvent> &events) {
  std::vector<std::string> out;
  for (const DragEvent &e : events) out.push_back(describe(e));
  return out;
}

TEST(DragScript, ReadsEveryCommand) {
  // Besides each command, the text covers what the parser must pass over or accept: a full-line
  // comment, a comment after a value, a blank line, a CRLF ending, leading spaces, a plus sign, an
  // exponent, the lowest 32-bit integer and a last line without a newline.
  const char *text =
      "# a session\n"
      "type 2\n"
      "offset -0.25   # the module clamps it\n"
      "\n"
      "pixel 0.01\r\n"
      "  down 10 -20\n"
      "move 14 -20 0.04\n"
      "move +18 -20 8e-2\n"
      "up 18 -20\n"
      "drop\n"
      "type -2147483648\n"
      "done\n"
      "end";
  std::vector<DragEvent> events;
  std::string error;
  ASSERT_TRUE(host::parseDragScript("s.txt", text, events, error)) << error;
  std::vector<std::string> want = {"type 2",
                                   "offset -0.250000",
                                   "pixel 0.010000",
                                   "down 10 -20",
                                   "move 14 -20 0.040000",
                                   "move 18 -20 0.080000",
                                   "up 18 -20",
                                   "drop",
                                   "type -2147483648",
                                   "done",
                                   "end"};
  EXPECT_EQ(describeAll(events), want);
  const int wantLines[] = {2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].line, wantLines[i]) << i;
  EXPECT_EQ(events[2].value, 0.01);  // read exactly, not through the printed form
}

// The text is a std::string because one row holds a NUL byte, which a plain C string would end at.
// The error is compared whole, with its file name and line number.
struct BadCase {
  const char *name;
  std::string text;
  std::string error;
};

// In the long-word row the word is one 0xFF byte and 100000 letters, 100001 bytes; the message
// shows the first 80 of them, the 0xFF escaped and 79 letters, then the full size. In the NUL row
// the octal escape takes three digits, so the bytes are "type 1", NUL, "2" and a newline: the 9
// given as the length.
const BadCase kBadCases[] = {
    {"unknown command", "down 0 0\njump 1\n", "s.txt:2: unknown command \"jump\""},
    {"commands are lower case", "DOWN 0 0\n", "s.txt:1: unknown command \"DOWN\""},
    {"move without distance", "#\nmove 1 2\n", "s.txt:2: move needs 3 values (X Y D), got 2"},
    {"down with extra value", "down 1 2 3\n", "s.txt:1: down needs 2 values (X Y), got 3"},
    {"type without value", "type\n", "s.txt:1: type needs 1 value (N), got 0"},
    {"done with a value", "done now\n", "s.txt:1: done needs 0 values, got 1"},
    {"pixel not a number", "pixel wide\n", "s.txt:1: \"wide\" is not a finite number"},
    {"offset not finite", "offset inf\n", "s.txt:1: \"inf\" is not a finite number"},
    {"pixel position not an integer", "down 1.5 0\n", "s.txt:1: \"1.5\" is not an integer"},
    {"type neither a name nor an integer", "type squash\n",
     "s.txt:1: \"squash\" is neither a shrink type (normal, wrap, belt, stick) nor an integer"},
    {"type as a fraction", "type 1.5\n",
     "s.txt:1: \"1.5\" is neither a shrink type (normal, wrap, belt, stick) nor an integer"},
    {"type beyond 32 bits", "type 2147483648\n", "s.txt:1: integer 2147483648 out of range"},
    {"pointer beyond 32 bits", "up 0 -99999999999\n", "s.txt:1: integer -99999999999 out of range"},
    {"distance with junk", "move 1 2 0.5x\n", "s.txt:1: \"0.5x\" is not a finite number"},
    {"command word of 100 kB and bytes past ASCII", "\xff" + std::string(100000, 'x') + "\n",
     "s.txt:1: unknown command \"\\xFF" + std::string(79, 'x') + "...\" (100001 bytes)"},
    {"NUL byte in a value", std::string("type 1\0002\n", 9),
     "s.txt:1: \"1\\x002\" is neither a shrink type (normal, wrap, belt, stick) nor an integer"},
};

// A script names the shrink types as the command line's --type does, in any case; the run resolves
// the name against the tool's panel, as it does the option's.
TEST(DragScript, TypeNamesAsTheCommandLineTakesThem) {
  std::vector<DragEvent> events;
  std::string error;
  // In any case, as the summary prints them ("Type: Wrap").
  ASSERT_TRUE(host::parseDragScript("s.txt", "type normal\ntype Wrap\ntype BELT\ntype stick\n",
                                    events, error))
      << error;
  // Asserted, not just expected, because the loop below indexes four events.
  ASSERT_EQ(events.size(), 4u);
  const char *names[] = {"normal", "Wrap", "BELT", "stick"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(events[i].command, DragCommand::Type) << names[i];
    // The name is kept in the script's own spelling, "BELT" as "BELT"; the parser accepts it but
    // does not turn it into a number here.
    EXPECT_EQ(events[i].typeName, names[i]);
  }
  // The vector still holds the four named events, so this also shows that a parse replaces earlier
  // contents: were it to append, events[0] would still be "normal".
  ASSERT_TRUE(host::parseDragScript("s.txt", "type 3\n", events, error)) << error;
  // An empty typeName is what tells a type given by number from one given by name.
  EXPECT_TRUE(events[0].typeName.empty());
  EXPECT_EQ(events[0].type, 3);
}

TEST(DragScript, ReadsTheSampleFile) {
  std::vector<DragEvent> events;
  std::string error;
  ASSERT_TRUE(host::readDragScript(TAUTSKIN_TEST_DATA "/wrap_drag.txt", events, error)) << error;
  ASSERT_EQ(events.size(), 10u);
  EXPECT_EQ(describe(events.front()), "type 1");
  EXPECT_EQ(describe(events[7]), "move 120 100 0.200000");
  EXPECT_EQ(events.back().command, DragCommand::Done);
  EXPECT_EQ(events.back().line, 11);
}

TEST(DragScript, BadLinesAreNamed) {
  // Every row must fail with exactly its own message, so a change in wording or in the reported
  // line shows up here.
  for (const BadCase &c : kBadCases) {
    std::vector<DragEvent> events;
    std::string error;
    EXPECT_FALSE(host::parseDragScript("s.txt", c.text, events, error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
  std::vector<DragEvent> events;
  std::string error;
  EXPECT_FALSE(host::readDragScript("/nonexistent/s.txt", events, error));
  // rfind with position 0 tests for a prefix, which leaves the rest of the message open.
  EXPECT_EQ(error.rfind("/nonexistent/s.txt: cannot open", 0), 0u) << error;
}

TEST(DragScript, PlainDragFromOptions) {
  // Three steps of 4 pixels at a pixel size of 0.1 give moves to x = 4, 8 and 12 with distances
  // 0.4, 0.8 and 1.2, and the release repeats the last x. The type and offset events come first
  // because setType and setOffset are on.
  host::PlainDrag drag;
  drag.setType = true;
  drag.type = 1;
  drag.setOffset = true;
  drag.offset = 0.5;
  drag.steps = 3;
  drag.stepPixels = 4;
  drag.pixelSize = 0.1;
  std::vector<DragEvent> events = host::makePlainDrag(drag);
  EXPECT_EQ(describeAll(events),
            (std::vector<std::string>{"type 1", "offset 0.500000", "pixel 0.100000", "down 0 0",
                                      "move 4 0 0.400000", "move 8 0 0.800000",
                                      "move 12 0 1.200000", "up 12 0"}));
  // The distance is k*P pixels times S, as a script writer computing it would get.
  EXPECT_EQ(events[6].value, 12 * 0.1);

  host::PlainDrag plain;  // no type or offset: the panel keeps its values
  // The step length and pixel size stay at their defaults, which the expected events show to be 1
  // and 1.
  plain.steps = 1;
  EXPECT_EQ(
      describeAll(host::makePlainDrag(plain)),
      (std::vector<std::string>{"pixel 1.000000", "down 0 0", "move 1 0 1.000000", "up 1 0"}));
  // No moves, no press: the press's build alone would move the skin.
  plain.steps = 0;
  EXPECT_EQ(describeAll(host::makePlainDrag(plain)), (std::vector<std::string>{"pixel 1.000000"}));
}

// An empty error marks a row that must parse; otherwise the indices are not compared.
struct SelectionCase {
  const char *name;
  const char *text;
  std::vector<uint32_t> indices;  // when error is empty
  const char *error;
};

// The rows are parsed for a skin of 5 points, so 0 to 4 are valid and 5 is the first index
// refused. Duplicates and the given order are kept, and a message quotes the number as written,
// even one too large for 32 bits.
const SelectionCase kSelectionCases[] = {
    {"indices across lines with comments",
     "0 3\t2 # corner\n\n# none here\n4\r\n",
     {0, 3, 2, 4},
     ""},
    {"duplicates kept as given", "1 1", {1, 1}, ""},
    {"empty file selects nothing", "", {}, ""},
    {"index at the point count",
     "0 1\n5\n",
     {},
     "sel.txt:2: point index 5 out of range (the skin has 5 points)"},
    {"negative index", "-1", {}, "sel.txt:1: point index -1 out of range (the skin has 5 points)"},
    {"huge index",
     "# x\n99999999999999",
     {},
     "sel.txt:2: point index 99999999999999 out of range (the skin has 5 points)"},
    {"not an index", "1 two 3", {}, "sel.txt:1: \"two\" is not a point index"},
    {"fraction", "1.0", {}, "sel.txt:1: \"1.0\" is not a point index"},
};

TEST(Selection, ReadsIndicesAndNamesFaults) {
  for (const SelectionCase &c : kSelectionCases) {
    std::vector<uint32_t> indices;
    std::string error;
    bool ok = host::parseSelection("sel.txt", c.text, 5, indices, error);
    EXPECT_EQ(ok, std::string(c.error).empty()) << c.name;
    if (ok) {
      EXPECT_EQ(indices, c.indices) << c.name;
    } else {
      EXPECT_EQ(error, c.error) << c.name;
    }
  }
  // The same through a file, for a skin of 3 points: 2 is the highest valid index, and the result
  // is not sorted.
  host_test::TempDir dir;
  std::vector<uint32_t> indices;
  std::string error;
  ASSERT_TRUE(host::readSelection(dir.write("s.txt", "2 0\n"), 3, indices, error)) << error;
  EXPECT_EQ(indices, (std::vector<uint32_t>{2, 0}));
}

}  // namespace
