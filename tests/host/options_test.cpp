// The program's command line: accepted forms and their values, usage faults and their messages.
#include "host/app/options.h"

#include <gtest/gtest.h>

#include <functional>

#include "host/app/frames.h"
#include "host/app/picture.h"
#include "host/app/point_figures.h"
#include "host/app/settle.h"

namespace {

using host::HostOptions;

// One command line the parser must accept, paired with a check of what it filled in. A row passes
// when the parse returns true and its check finds the expected fields. A field the check does not
// read goes unverified, so a new option needs its own expectation in some row.
struct GoodCase {
  // Shown when the parse refuses the row, and handed to the check as `row`, which each expectation
  // streams so that a failure inside the shared loop can be traced to its table entry.
  const char *name;
  // The arguments after the program name, which the test puts in front. They are pointers to
  // string literals, which live as long as the program, so copying the pointers into another
  // vector is enough. An empty list stands for the program run with no arguments.
  std::vector<const char *> args;
  // Gets the options as const, so a check can read the parsed result but not alter it.
  std::function<void(const HostOptions &, const std::string &)> check;
};

// Wraps a row's expectations in a lambda that captures nothing and supplies the names `o` and
// `row` that the bodies use. The preprocessor splits macro arguments at commas outside
// parentheses, and braces do not shield them: `EXPECT_EQ(a, b)` passes, but a declaration such as
// `int a, b;` inside a body would not compile. A failed ASSERT returns from the lambda alone,
// which is how the size checks on `bodies` protect the indexing after them.
#define CHECK_OPTIONS(body) [](const HostOptions &o, const std::string &row) { body; }

// Builds the table on the first call and returns the same one by reference afterwards, so the rows
// and the pointers in them stay valid for as long as the test walks them.
const std::vector<GoodCase> &goodCases() {
  // Several rows pin down how a token is read. After `--until-settled`, a following `1e-4` becomes
  // the distance, while a following `--steps` is left to be parsed as an option and the distance
  // stays negative, meaning none was given; zero is a real distance. A colon splits `scene.lwo:2`
  // into file and layer 2, yet `C:\m\a.obj` and `dir:x/b.obj` stay whole file names. `--type -7`
  // fills the integer and leaves the name empty.
  static const std::vector<GoodCase> cases = {
      {"no arguments runs the demo", {}, CHECK_OPTIONS(EXPECT_TRUE(o.demo) << row)},
      {"a module alone runs the demo with it", {"--module", "bundle.p"}, CHECK_OPTIONS({
         EXPECT_TRUE(o.demo) << row;
         EXPECT_EQ(o.module, "bundle.p") << row;
       })},
      {"help wins over everything",
       {"--skin", "a.obj", "--bogus", "-h"},
       CHECK_OPTIONS(EXPECT_TRUE(o.help) << row)},
      {"skin and body with defaults", {"--skin", "s.obj", "--body", "b.obj"}, CHECK_OPTIONS({
         EXPECT_FALSE(o.demo) << row;
         EXPECT_EQ(o.skin.file, "s.obj") << row;
         EXPECT_EQ(o.skin.layer, "") << row;
         ASSERT_EQ(o.bodies.size(), 1u) << row;
         EXPECT_EQ(o.bodies[0].file, "b.obj") << row;
         EXPECT_FALSE(o.hasType || o.hasOffset || o.hasPixelSize) << row;
         EXPECT_EQ(o.steps, 10) << row;
         EXPECT_EQ(o.stepPixels, 4) << row;
         EXPECT_EQ(o.language, "en") << row;
         EXPECT_TRUE(o.module.empty() && o.output.empty() && o.png.empty()) << row;
         EXPECT_TRUE(o.report.empty() && !o.untilSettled) << row;
       })},
      {"layers, several bodies, every plain-drag option",
       {"--module",
        "m.so",
        "--skin",
        "scene.lwo:2",
        "--body",
        "scene.lwo:Body",
        "--body=other.obj",
        "--type",
        "belt",
        "--offset",
        "-0.5",
        "--steps=0",
        "--step-pixels",
        "7",
        "--pixel-size",
        "2.5e-3",
        "--lang",
        "ja",
        "-o",
        "out.lwo",
        "--png",
        "p.png",
        "--select",
        "sel.txt"},
       CHECK_OPTIONS({
         EXPECT_EQ(o.module, "m.so") << row;
         EXPECT_EQ(o.skin.file, "scene.lwo") << row;
         EXPECT_EQ(o.skin.layer, "2") << row;
         ASSERT_EQ(o.bodies.size(), 2u) << row;
         EXPECT_EQ(o.bodies[0].layer, "Body") << row;
         EXPECT_EQ(o.bodies[1].file, "other.obj") << row;
         EXPECT_TRUE(o.hasType && o.typeName == "belt") << row;
         EXPECT_TRUE(o.hasOffset && o.offset == -0.5) << row;
         EXPECT_EQ(o.steps, 0) << row;
         EXPECT_EQ(o.stepPixels, 7) << row;
         EXPECT_TRUE(o.hasPixelSize && o.pixelSize == 2.5e-3) << row;
         EXPECT_EQ(o.language, "ja") << row;
         EXPECT_EQ(o.output, "out.lwo") << row;
         EXPECT_EQ(o.png, "p.png") << row;
         EXPECT_EQ(o.select, "sel.txt") << row;
       })},
      {"until-settled without a distance, then another option",
       {"--skin", "a", "--body", "b", "--until-settled", "--steps", "300", "--report", "r.json"},
       CHECK_OPTIONS({
         EXPECT_TRUE(o.untilSettled) << row;
         EXPECT_LT(o.settleDistance, 0) << row;
         EXPECT_EQ(o.steps, 300) << row;
         EXPECT_EQ(o.report, "r.json") << row;
       })},
      {"until-settled last on the line",
       {"--skin", "a", "--body", "b", "--until-settled"},
       CHECK_OPTIONS(EXPECT_TRUE(o.untilSettled && o.settleDistance < 0) << row)},
      {"until-settled with its distance following",
       {"--until-settled", "1e-4", "--skin", "a", "--body", "b"},
       CHECK_OPTIONS(EXPECT_TRUE(o.untilSettled && o.settleDistance == 1e-4) << row)},
      {"until-settled with its distance after '='",
       {"--until-settled=0", "--skin", "a", "--body", "b"},
       CHECK_OPTIONS(EXPECT_TRUE(o.untilSettled && o.settleDistance == 0) << row)},
      {"until-settled with its patience and the move to keep",
       {"--until-settled", "--settle-patience", "4", "--settle-keep", "last", "--skin", "a",
        "--body", "b"},
       CHECK_OPTIONS(EXPECT_TRUE(o.settlePatience == 4 && o.settleKeepLast) << row)},
      {"until-settled with its patience off, the best move kept by default",
       {"--until-settled", "--settle-patience=off", "--skin", "a", "--body", "b"},
       CHECK_OPTIONS(EXPECT_TRUE(o.settlePatience == -1 && !o.settleKeepLast) << row)},
      {"a type name in capitals is kept for the panel to resolve",
       {"--type", "Wrap", "--skin", "a", "--body", "b"},
       CHECK_OPTIONS(EXPECT_EQ(o.typeName, "Wrap") << row)},
      {"a type name is kept for the panel to resolve",
       {"--type", "stick", "--skin", "a", "--body", "b"},
       CHECK_OPTIONS(EXPECT_EQ(o.typeName, "stick") << row)},
      {"any integer type reaches the panel",
       {"--type", "-7", "--skin", "a", "--body", "b"},
       CHECK_OPTIONS({
         EXPECT_EQ(o.type, -7) << row;
         EXPECT_TRUE(o.typeName.empty()) << row;
       })},
      {"script replaces the plain drag",
       {"--skin", "a", "--body", "b", "--script", "drag.txt"},
       CHECK_OPTIONS(EXPECT_EQ(o.script, "drag.txt") << row)},
      {"picture options with their defaults",
       {"--skin", "a", "--body", "b", "--png", "p.png"},
       CHECK_OPTIONS({
         EXPECT_EQ(o.view, host::View::Iso) << row;
         EXPECT_EQ(o.panelWidth, 0) << row;
         EXPECT_EQ(o.panelHeight, 0) << row;
         EXPECT_TRUE(o.colourBy.empty() && o.frames.empty() && o.apng.empty()) << row;
         EXPECT_EQ(o.frameEvery, 0) << row;
       })},
      {"every picture option",
       {"--skin", "a", "--body", "b", "--png", "p.png", "--colour-by", "move", "--view=top",
        "--size", "64x4096", "--frames", "frames", "--apng", "drag.apng", "--frame-every", "7"},
       CHECK_OPTIONS({
         EXPECT_EQ(o.colourBy, "move") << row;
         EXPECT_EQ(o.view, host::View::Top) << row;
         EXPECT_EQ(o.panelWidth, 64) << row;
         EXPECT_EQ(o.panelHeight, 4096) << row;
         EXPECT_EQ(o.frames, "frames") << row;
         EXPECT_EQ(o.apng, "drag.apng") << row;
         EXPECT_EQ(o.frameEvery, 7) << row;
       })},
      {"frames alone take a view and a size",
       {"--skin", "a", "--body", "b", "--apng", "d.apng", "--view", "side", "--size", "320x200"},
       CHECK_OPTIONS({
         EXPECT_EQ(o.view, host::View::Side) << row;
         EXPECT_EQ(o.panelWidth, 320) << row;
       })},
      {"colons that are not layers",
       {"--skin", "C:\\m\\a.obj", "--body", "dir:x/b.obj"},
       CHECK_OPTIONS({
         EXPECT_EQ(o.skin.file, "C:\\m\\a.obj") << row;
         EXPECT_EQ(o.skin.layer, "") << row;
         EXPECT_EQ(o.bodies[0].file, "dir:x/b.obj") << row;
       })},
  };
  return cases;
}

// Runs the rows one after another in a single test, each with its own argument array and its own
// options.
TEST(HostOptions, AcceptedCommandLines) {
  for (const GoodCase &c : goodCases()) {
    // The parser takes its input in the form `main` receives it, so a program name has to hold the
    // first place; without it the row's first argument would sit there instead.
    std::vector<const char *> argv = {"tautskin-host"};
    // `--module bundle.p` thus gives a count of 3. No null pointer follows the last argument,
    // unlike in the array `main` gets, so the parser has to stop by the count.
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // Made anew for each row, since many checks read defaults: a `steps` of 300 left by one row
    // would break a later check that expects 10.
    HostOptions options;
    std::string error;
    // A refused row ends the whole test here, since its options may be half filled and the check
    // would report misleading values. The parser's own message is printed to say why.
    ASSERT_TRUE(host::parseHostOptions(int(argv.size()), argv.data(), options, error))
        << c.name << ": " << error;
    // A fatal failure inside the check leaves only the lambda, so the loop still goes on to the
    // next row.
    c.check(options, c.name);
  }
}

// One command line the parser must refuse, with the message it must give.
struct BadCase {
  const char *name;
  std::vector<const char *> args;
  // The complete message, not a fragment, with the quotes around the offending value included.
  const char *error;
};

// Rows with a bad value often leave out `--skin` and `--body` and still expect the value's own
// message, so such a fault must be reported before a missing `--skin`: `--lang fr` alone complains
// about the language. Rows on how options combine name both files, so that nothing else is at
// fault. In the long drag each number is within its own range, but 1000000 times 10000 is 10^10,
// above 2^31 (2147483648). Control bytes in a quoted value come back as visible escapes, a newline
// as `\x0A`.
const BadCase kBadCases[] = {
    {"skin missing", {"--body", "b"}, "--skin is required"},
    {"module and a drag option without skin",
     {"--module", "m.p", "--steps", "3"},
     "--skin is required"},
    {"body missing", {"--skin", "a"}, "at least one --body is required"},
    {"unknown option", {"--skin", "a", "--body", "b", "--speed", "3"}, "unknown option --speed"},
    {"stray argument", {"--skin", "a", "b.obj"}, "unexpected argument \"b.obj\""},
    {"value missing at the end", {"--skin", "a", "--body"}, "--body: expects a value"},
    {"option where a value belongs", {"--skin", "--body", "b"}, "--skin: expects a value"},
    {"empty value", {"--skin=", "--body", "b"}, "--skin: expects a value, got \"\""},
    {"skin twice", {"--skin", "a", "--skin", "c", "--body", "b"}, "--skin given twice"},
    {"unknown type",
     {"--type", "squash"},
     "--type: expects normal, wrap, belt, stick or an integer, got \"squash\""},
    {"offset not a number", {"--offset", "near"}, "--offset: expects a number, got \"near\""},
    {"offset not finite", {"--offset", "inf"}, "--offset: expects a number, got \"inf\""},
    {"negative steps",
     {"--steps", "-1"},
     "--steps: expects an integer from 0 to 1000000, got \"-1\""},
    {"fractional steps",
     {"--steps", "2.5"},
     "--steps: expects an integer from 0 to 1000000, got \"2.5\""},
    {"zero step pixels",
     {"--step-pixels", "0"},
     "--step-pixels: expects an integer from 1 to 10000, got \"0\""},
    {"zero pixel size",
     {"--pixel-size", "0"},
     "--pixel-size: expects a positive number, got \"0\""},
    {"drag too long in pixels",
     {"--skin", "a", "--body", "b", "--steps", "1000000", "--step-pixels", "10000"},
     "--steps times --step-pixels must stay below 2^31 pixels"},
    {"language", {"--lang", "fr"}, "--lang: expects en or ja, got \"fr\""},
    {"value with a newline and an escape byte",
     {"--lang", "en\n\x1b[2J"},
     "--lang: expects en or ja, got \"en\\x0A\\x1B[2J\""},
    {"unknown view", {"--view", "back"}, "--view: expects front, side, top or iso, got \"back\""},
    {"size without a height",
     {"--size", "640"},
     "--size: expects WxH, each from 64 to 4096 pixels, got \"640\""},
    {"size below the limit",
     {"--size", "63x480"},
     "--size: expects WxH, each from 64 to 4096 pixels, got \"63x480\""},
    {"size above the limit",
     {"--size", "640x4097"},
     "--size: expects WxH, each from 64 to 4096 pixels, got \"640x4097\""},
    {"size with a capital X",
     {"--size", "640X480"},
     "--size: expects WxH, each from 64 to 4096 pixels, got \"640X480\""},
    {"unknown figure", {"--colour-by", "speed"}, "--colour-by: expects move, distance or stretch, got \"speed\""},
    {"frames every zero builds",
     {"--frame-every", "0"},
     "--frame-every: expects an integer from 1 to 1000000, got \"0\""},
    {"figure without a picture",
     {"--skin", "a", "--body", "b", "--colour-by", "move", "--apng", "d.apng"},
     "--colour-by needs --png"},
    {"frame interval without frames",
     {"--skin", "a", "--body", "b", "--png", "p.png", "--frame-every", "3"},
     "--frame-every needs --frames or --apng"},
    {"view without any picture",
     {"--skin", "a", "--body", "b", "--view", "top"},
     "--view needs --png, --frames or --apng"},
    {"size without any picture",
     {"--skin", "a", "--body", "b", "--size", "100x100"},
     "--size needs --png, --frames or --apng"},
    {"until-settled with a negative distance",
     {"--skin", "a", "--body", "b", "--until-settled", "-1"},
     "--until-settled: expects a distance of 0 or more, got \"-1\""},
    {"until-settled with a word after '='",
     {"--until-settled=soon"},
     "--until-settled: expects a distance of 0 or more, got \"soon\""},
    {"until-settled followed by a word",
     {"--until-settled", "soon"},
     "unexpected argument \"soon\""},
    {"until-settled twice",
     {"--until-settled", "--until-settled", "0.1"},
     "--until-settled given twice"},
    {"script with until-settled",
     {"--skin", "a", "--body", "b", "--script", "d.txt", "--until-settled"},
     "--script and --until-settled exclude each other"},
    {"patience without until-settled",
     {"--skin", "a", "--body", "b", "--settle-patience", "3"},
     "--settle-patience needs --until-settled"},
    {"patience that is neither off nor a count",
     {"--settle-patience", "-1"},
     "--settle-patience: expects off or an integer from 0 to 1000000, got \"-1\""},
    {"move to keep that is neither best nor last",
     {"--settle-keep", "first"},
     "--settle-keep: expects best or last, got \"first\""},
    {"script with plain-drag options",
     {"--skin", "a", "--body", "b", "--script", "d.txt", "--steps", "3"},
     "--script and --steps exclude each other"},
};

TEST(HostOptions, UsageFaults) {
  for (const BadCase &c : kBadCases) {
    std::vector<const char *> argv = {"tautskin-host"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    HostOptions options;
    // Empty for each row, so a refusal that sets no message fails the comparison instead of
    // matching an earlier row's text.
    std::string error;
    // An EXPECT, so a row that is wrongly accepted is recorded and the remaining rows still run.
    EXPECT_FALSE(host::parseHostOptions(int(argv.size()), argv.data(), options, error)) << c.name;
    // Compares the text character for character, so rewording a message in the parser means
    // changing its row here as well.
    EXPECT_EQ(error, c.error) << c.name;
  }
}

// The usage text states every default the program has: the plain drag's, the pixel size's
// derivation, the language, the pictures' and the frames', and what a fresh module starts with
// (which the end-to-end tests check against the module).
TEST(HostOptions, UsageStatesEveryDefault) {
  const std::string usage = host::usageText();
  // Default-constructed and never parsed into, so the fragments built from it follow the struct:
  // with `steps` at 10 the first one ends in `(default 10)`.
  const HostOptions defaults;
  // The default patience exists both as a field of the options and as a constant of the app; this
  // holds the two equal.
  EXPECT_EQ(defaults.settlePatience, app::kDefaultSettlePatience);
  // Fragments that must appear in the usage text exactly, spacing included: the patience one spans
  // a line break and the indent after it, so laying the text out anew can fail the test. Values
  // taken from fields and constants follow the code, but those typed out, such as `1/500`,
  // `0.0001` and `64 to 4096`, have to be edited by hand when the program changes.
  const std::string expected[] = {
      "moves in the plain drag (default " + std::to_string(defaults.steps) + ")",
      "before\n                     the drag stops (default " +
          std::to_string(defaults.settlePatience) + "); off:",
      "pixels per move (default " + std::to_string(defaults.stepPixels) + ")",
      "(default: 1/500 of the diagonal",
      "the panel's language (default " + defaults.language + ")",
      "(default: the one built beside the program)",
      "file's first layer with polygons)",
      "(default: all points)",
      "starts with stick",
      "starts with 0.0001",
      "default: nothing written",
      "(default " + std::string(host::viewName(defaults.view)) + ":",
      "(default " + std::to_string(host::kPanelWidth) + "x" + std::to_string(host::kPanelHeight) +
          ")",
      "most " + std::to_string(app::kMaxDefaultFrames) + " frames",
      "64 to 4096 each way",
      app::pointFigureNames() + " (default: no such panel)",
  };
  // Each missing fragment is reported separately along with the full usage text, so one run shows
  // them all. The option names searched for afterwards are tied to a line start, two spaces before
  // and one after, so a mention of `--png` in another option's description does not count as its
  // entry.
  for (const std::string &text : expected)
    EXPECT_NE(usage.find(text), std::string::npos) << "missing: " << text << "\n" << usage;
  // Every option the parser knows is in the usage text.
  for (const char *option :
       {"--module", "--skin", "--body", "--select", "--script", "--type", "--offset", "--steps",
        "--step-pixels", "--pixel-size", "--lang", "-o", "--png", "--colour-by", "--frames",
        "--apng", "--frame-every", "--view", "--size"})
    EXPECT_NE(usage.find(std::string("\n  ") + option + " "), std::string::npos) << option;
}

}  // namespace
