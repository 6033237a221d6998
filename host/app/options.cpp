// Command-line parsing for tautskin-host.
#include "options.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frames.h"
#include "host/files/message.h"
#include "picture.h"
#include "point_figures.h"
#include "tool_panel.h"

namespace host {
namespace {

// The whole text has to be one integer: from_chars must stop exactly at the end, so "10px", "1.5"
// and an empty text fail. It reads a minus sign but no plus, hence the skipped "+". The number is
// read into 64 bits and held against low and high before it is narrowed, so 3000000000 is refused
// instead of wrapping. On failure value keeps what it had.
bool parseInt(const std::string &text, int32_t low, int32_t high, int32_t &value) {
  const char *begin = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
  const char *end = text.data() + text.size();
  long long wide = 0;
  auto result = std::from_chars(begin, end, wide);
  if (result.ec != std::errc() || result.ptr != end || wide < low || wide > high) return false;
  value = int32_t(wide);
  return true;
}

// from_chars ignores the locale, so the decimal sign is a point whatever the user's settings. A
// text such as "1.5x" fails but has already stored 1.5 in value, so value counts only after a true
// answer.
bool parseFinite(const std::string &text, double &value) {
  const char *begin = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
  const char *end = text.data() + text.size();
  auto result = std::from_chars(begin, end, value);
  // from_chars also reads "inf" and "nan" as numbers; isfinite turns them away.
  return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

// "640x480": both sides within a panel's limits.
bool parseSize(const std::string &text, int32_t &width, int32_t &height) {
  size_t x = text.find('x');
  // Without an "x" the position is npos and x + 1 would wrap to 0, so that is tested first.
  // "640x480" splits at index 3 into "640" and "480"; in "640x480x2" the second part is "480x2",
  // which parseInt refuses. The width may already be stored when the height fails.
  return x != std::string::npos &&
         parseInt(text.substr(0, x), host::kMinPanelSide, host::kMaxPanelSide, width) &&
         parseInt(text.substr(x + 1), host::kMinPanelSide, host::kMaxPanelSide, height);
}

// A shrink type's name is kept for the panel to resolve; an integer goes to the panel as it is.
bool parseType(const std::string &text, std::string &name, int32_t &type) {
  // The name is stored as typed and type keeps its 0, so a non-empty typeName is what marks a type
  // given by name.
  if (app::shrinkTypeNameIndex(text) >= 0) {
    name = text;
    return true;
  }
  // The full 32-bit range passes, negative numbers too, so this fails only for text that is no
  // integer or one that does not fit.
  return parseInt(text, INT32_MIN, INT32_MAX, type);
}

// The names of the options met so far, without their values. parseHostOptions uses them to refuse
// repeats, and checkCombination to tell an option that was given from one that merely has its
// default.
struct Seen {
  std::vector<std::string> names;
  // True at the first meeting, which also records the name; false afterwards, with the list
  // unchanged. The size of names is therefore the number of different options on the line.
  bool once(const std::string &name) {
    for (const std::string &n : names)
      if (n == name) return false;
    names.push_back(name);
    return true;
  }
  bool has(const char *name) const {
    for (const std::string &n : names)
      if (n == name) return true;
    return false;
  }
};

// Applies one option with its value; `option` is the canonical spelling.
bool applyOption(const std::string &option, const std::string &value, HostOptions &o,
                 std::string &error) {
  // Sets the error and answers false in one go, so that a branch can end with it. The text is
  // copied into error during the call, which is why a branch may pass the c_str() of a temporary
  // string.
  auto bad = [&](const char *what) {
    error = option + ": " + what + ", got " + quoted(value);
    return false;
  };
  // Catches "--steps=" and an empty argument alike. An empty string in HostOptions means that the
  // option was not given, so storing one would make a given option look absent.
  if (value.empty()) return bad("expects a value");
  // The chain has no final else: a name without a branch would be accepted with no effect. A new
  // option that takes a value needs both an entry in isKnownOption and a branch here.
  // --until-settled has none, because its value is optional and applyUntilSettled reads it.
  if (option == "--module")
    o.module = value;
  else if (option == "--skin")
    o.skin = splitLayerRef(value);
  else if (option == "--body")
    o.bodies.push_back(splitLayerRef(value));
  else if (option == "--select")
    o.select = value;
  else if (option == "--script")
    o.script = value;
  else if (option == "-o")
    o.output = value;
  else if (option == "--png")
    o.png = value;
  else if (option == "--frames")
    o.frames = value;
  else if (option == "--apng")
    o.apng = value;
  else if (option == "--colour-by") {
    if (!app::findPointFigure(value)) return bad(("expects " + app::pointFigureNames()).c_str());
    o.colourBy = value;
  } else if (option == "--view") {
    if (!viewFromName(value, o.view)) return bad("expects front, side, top or iso");
  } else if (option == "--size") {
    if (!parseSize(value, o.panelWidth, o.panelHeight))
      return bad(("expects WxH, each from " + std::to_string(kMinPanelSide) + " to " +
                  std::to_string(kMaxPanelSide) + " pixels")
                     .c_str());
  } else if (option == "--frame-every") {
    if (!parseInt(value, 1, 1000000, o.frameEvery))
      return bad("expects an integer from 1 to 1000000");
  } else if (option == "--report") {
    o.report = value;
  } else if (option == "--html") {
    o.html = value;
  } else if (option == "--output-body") {
    if (value != "yes" && value != "no") return bad("expects yes or no");
    o.outputBody = value == "yes";
  } else if (option == "--type") {
    if (!parseType(value, o.typeName, o.type))
      return bad("expects normal, wrap, belt, stick or an integer");
    // A flag of its own is needed because 0 is a valid integer for --type, so the value cannot
    // show whether the option was given. hasOffset is there for the same reason.
    o.hasType = true;
  } else if (option == "--offset") {
    // Zero and negative offsets pass; the number only has to be finite.
    if (!parseFinite(value, o.offset)) return bad("expects a number");
    o.hasOffset = true;
  } else if (option == "--steps") {
    if (!parseInt(value, 0, 1000000, o.steps)) return bad("expects an integer from 0 to 1000000");
  } else if (option == "--step-pixels") {
    if (!parseInt(value, 1, 10000, o.stepPixels)) return bad("expects an integer from 1 to 10000");
  } else if (option == "--pixel-size") {
    if (!parseFinite(value, o.pixelSize) || o.pixelSize <= 0)
      return bad("expects a positive number");
    o.hasPixelSize = true;
  } else if (option == "--lang") {
    if (value != "en" && value != "ja") return bad("expects en or ja");
    o.language = value;
  } else if (option == "--settle-patience") {
    // "off" is stored as -1. A typed "-1" falls below parseInt's lower bound of 0 and is refused,
    // so the word is the one way to get it.
    if (value == "off")
      o.settlePatience = -1;
    else if (!parseInt(value, 0, 1000000, o.settlePatience))
      return bad("expects off or an integer from 0 to 1000000");
  } else if (option == "--settle-keep") {
    if (value != "best" && value != "last") return bad("expects best or last");
    o.settleKeepLast = value == "last";
  } else if (option == "--host-family") {
    if (!host::hostFamilyFromName(value, o.hostFamily))
      return bad(("expects " + host::hostFamilyNames()).c_str());
  } else if (option == "--host-older") {
    if (value != "yes" && value != "no") return bad("expects yes or no");
    o.hostOlder = value == "yes";
  }
  return true;
}

// --until-settled takes its distance when one follows ("=EPS" or a number as the next
// argument); without one the run takes the default.
bool applyUntilSettled(int argc, const char *const *argv, int &i, const char *inlineValue,
                       HostOptions &o, std::string &error) {
  o.untilSettled = true;
  double distance = 0;
  std::string value;
  // The next argument is taken only if all of it reads as a number: "--until-settled 0.01" moves i
  // past the 0.01, while "--until-settled --steps 5" leaves i alone and the caller's loop reads
  // --steps next. That is why i is a reference. Without a distance, settleDistance keeps its
  // negative default, which marks it as not given.
  if (inlineValue)
    value = inlineValue;
  else if (i + 1 < argc && parseFinite(argv[i + 1], distance))
    value = argv[++i];
  else
    return true;
  // A value after "=" has not been tried yet, so "--until-settled=" and "--until-settled=abc" fail
  // here. A value from the next argument is known to be a number, so only its sign can fail: "-1"
  // is taken and then refused. 0 is allowed.
  if (!parseFinite(value, o.settleDistance) || o.settleDistance < 0) {
    error = "--until-settled: expects a distance of 0 or more, got " + quoted(value);
    return false;
  }
  return true;
}

// The match is exact, with no abbreviations. parseHostOptions asks twice: for the argument itself,
// and for the one after it to see whether a value is missing. --help and -h are not in the list
// because the scan for help has answered them before.
bool isKnownOption(const std::string &name) {
  static const char *const kOptions[] = {
      "--module", "--skin", "--body", "--select", "--script", "--type", "--offset", "--steps",
      "--step-pixels", "--pixel-size", "--lang", "-o", "--png", "--report", "--until-settled",
      "--settle-patience", "--settle-keep",
      // the results for other programs
      "--html", "--output-body",
      // the host played
      "--host-family", "--host-older",
      // the pictures
      "--colour-by", "--frames", "--apng", "--frame-every", "--view", "--size"};
  for (const char *known : kOptions)
    if (name == known) return true;
  return false;
}

// Runs once the whole line is read, so the order of the options does not matter. The first broken
// rule sets the error and ends the check.
bool checkCombination(const Seen &seen, const HostOptions &o, std::string &error) {
  if (o.skin.file.empty()) {
    error = "--skin is required";
    return false;
  }
  if (o.bodies.empty()) {
    error = "at least one --body is required";
    return false;
  }
  // Each factor fits in 32 bits but the largest product, 1000000 * 10000, does not, so the
  // multiplication is done in 64. With 1000000 steps, 2147 pixels give 2147000000 and pass; 2148
  // pixels give 2148000000, above INT32_MAX (2147483647), and are refused.
  if (int64_t(o.steps) * o.stepPixels > INT32_MAX) {
    error = "--steps times --step-pixels must stay below 2^31 pixels";
    return false;
  }
  // Picture options without a picture to apply to are most likely a slip.
  const bool picture = !o.png.empty(), frames = !o.frames.empty() || !o.apng.empty();
  // Each row pairs an option with what it still lacks, and an empty second entry means the need is
  // met. With --apng alone, the entries of --frame-every, --view and --size are empty, while that
  // of --colour-by still names --png.
  const char *const needs[][2] = {{"--colour-by", picture ? "" : "--png"},
                                  {"--frame-every", frames ? "" : "--frames or --apng"},
                                  {"--view", picture || frames ? "" : "--png, --frames or --apng"},
                                  {"--size", picture || frames ? "" : "--png, --frames or --apng"}};
  // *need[1] is the entry's first character, which is zero for an empty entry, so a row counts
  // only when its option was given and its need is unmet.
  for (const auto &need : needs)
    if (seen.has(need[0]) && *need[1]) {
      error = std::string(need[0]) + " needs " + need[1];
      return false;
    }
  if (seen.has("--output-body") && o.output.empty()) {
    error = "--output-body needs -o";
    return false;
  }
  for (const char *rule : {"--settle-patience", "--settle-keep"})
    if (seen.has(rule) && !o.untilSettled) {
      error = std::string(rule) + " needs --until-settled";
      return false;
    }
  // The names seen are asked here instead of the values, since steps and stepPixels hold 10 and 4
  // even when nobody gave them.
  if (!o.script.empty()) {
    for (const char *drag :
         {"--type", "--offset", "--steps", "--step-pixels", "--pixel-size", "--until-settled",
          "--settle-patience", "--settle-keep"})
      if (seen.has(drag)) {
        error = std::string("--script and ") + drag + " exclude each other";
        return false;
      }
  }
  return true;
}

}  // namespace

// The last colon decides, so "C:\a.obj:2" splits at index 8 into "C:\a.obj" and "2". In "C:\a.obj"
// the only colon is at index 1, below 2, and the whole text is the file. A colon at the very end,
// as in "a.obj:", gives an empty layer, the same as none.
LayerRef splitLayerRef(const std::string &argument) {
  size_t colon = argument.rfind(':');
  if (colon == std::string::npos || colon < 2 ||
      argument.find_first_of("/\\", colon) != std::string::npos)
    return {argument, ""};
  return {argument.substr(0, colon), argument.substr(colon + 1)};
}

bool parseHostOptions(int argc, const char *const *argv, HostOptions &options, std::string &error) {
  // Starts from the defaults, so nothing of an earlier call remains. After a false answer options
  // may be partly filled, and only error is meaningful.
  options = HostOptions();
  if (argc <= 1) {
    options.demo = true;
    return true;
  }
  // A request for help is answered whatever else the line holds.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      options.help = true;
      return true;
    }
  Seen seen;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string name = arg, value;
    size_t equals = arg.find('=');
    // Only a name with two dashes is cut at "=", so "-o=x" is looked up whole and refused as
    // unknown. The cut is at the first "=", so the value may hold more of them: "--skin=a=b.obj"
    // gives "a=b.obj".
    bool inlineValue = arg.rfind("--", 0) == 0 && equals != std::string::npos;
    if (inlineValue) name = arg.substr(0, equals);
    if (!isKnownOption(name)) {
      error = arg.rfind("-", 0) == 0 ? "unknown option " + printable(name, kQuotedTokenSize)
                                     : "unexpected argument " + quoted(arg);
      return false;
    }
    if (name != "--body" && !seen.once(name)) {
      error = name + " given twice";
      return false;
    }
    // The answer is ignored, as a second --body is allowed. The name must still be recorded:
    // without it "--module m --body b" would count as --module alone below and run the demo.
    if (name == "--body") seen.once(name);
    if (name == "--until-settled") {
      // The pointer leads into arg, which outlives the call. For "--until-settled=" it points at
      // the terminating zero, so the value is empty rather than absent.
      if (!applyUntilSettled(argc, argv, i, inlineValue ? &arg[equals + 1] : nullptr, options,
                             error))
        return false;
      continue;
    }
    // The next argument is the value unless it is itself a known option with two dashes, so "--png
    // --frames d" is reported as a missing value. It is cut at "=" for the lookup, so that
    // "--steps=5" counts as an option too. A negative number such as -0.5 is taken as a value.
    if (inlineValue) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < argc &&
               !(std::strncmp(argv[i + 1], "--", 2) == 0 &&
                 isKnownOption(
                     std::string(argv[i + 1]).substr(0, std::string(argv[i + 1]).find('='))))) {
      value = argv[++i];
    } else {
      error = name + ": expects a value";
      return false;
    }
    if (!applyOption(name, value, options, error)) return false;
  }
  // The demo with another module file, e.g. the macOS bundle in the Linux host.
  if (seen.names.size() == 1 && seen.has("--module")) {
    // Returns before checkCombination, which would ask for --skin. The module's file is already in
    // options, set by applyOption.
    options.demo = true;
    return true;
  }
  return checkCombination(seen, options, error);
}

std::string usageText() {
  // The numbers come from a default HostOptions, so the text follows when a default there changes.
  const HostOptions defaults;
  // "%g" drops trailing zeros: 500.0 prints as "500", where std::to_string would give
  // "500.000000".
  auto number = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return std::string(text);
  };
  // The empty string makes each + below a std::string join. Neighbouring literals are merged by
  // the compiler, so a value set between them needs a + on both sides.
  return std::string() +
         "usage: tautskin-host [--module FILE] --skin FILE[:LAYER] --body FILE[:LAYER]\n"
         "                     [--body FILE[:LAYER] ...] [--select FILE]\n"
         "                     [--script FILE | --type T --offset D --steps N\n"
         "                      --step-pixels P --pixel-size S [--until-settled [EPS]\n"
         "                      [--settle-patience N|off] [--settle-keep best|last]]]\n"
         "                     [--lang en|ja] [-o OUT] [--output-body yes|no]\n"
         "                     [--png PICTURE] [--report FILE] [--html FILE]\n"
         "                     [--colour-by FIGURE] [--frames DIR] [--apng FILE]\n"
         "                     [--frame-every K] [--view front|side|top|iso] [--size WxH]\n"
         "  --module FILE      the module to load (default: the one built beside the program)\n"
         "  --skin FILE:LAYER  the mesh to shrink (the edited layer); LAYER is the layer's\n"
         "                     number as the modeller shows it, or its name (default: the\n"
         "                     file's first layer with polygons)\n"
         "  --body FILE:LAYER  a mesh to shrink onto (a background layer); may repeat\n"
         "  --select FILE      0-based skin point indices to select (default: all points)\n"
         "  --script FILE      replay a drag script instead of a plain drag\n"
         "  --type T           normal, wrap, belt, stick (in any case) or an integer (default:\n"
         "                     the tool's own; a freshly loaded Tautskin starts with stick)\n"
         "  --offset D         distance to keep in front of the body (default: the tool's\n"
         "                     own; a freshly loaded Tautskin starts with 0.0001)\n"
         "  --steps N          moves in the plain drag (default " +
         std::to_string(defaults.steps) +
         "); 0 leaves the skin as it was (no\n"
         "                     press, no build: the figures of the skin as given)\n"
         "  --step-pixels P    pixels per move (default " +
         std::to_string(defaults.stepPixels) +
         ")\n"
         "  --pixel-size S     model units per pixel (default: 1/" +
         number(kPixelsPerBodyDiagonal) +
         " of the diagonal\n"
         "                     of the box around the body)\n"
         "  --until-settled [EPS]  end the plain drag before --steps once no skin point moved\n"
         "                     more than EPS in a move (default: 1/100 of the offset; 1e-6 of\n"
         "                     the body's diagonal with offset 0), or once the figures (skin\n"
         "                     points inside the body, crossing skin polygon pairs, flipped\n"
         "                     skin polygons, in that order; checked every 10 moves) have been\n"
         "                     worse than their best for more checks than the patience; the\n"
         "                     result is the best move's (the last whose figures were the best\n"
         "                     so far), made again as a plain drag of that many moves\n"
         "  --settle-patience N|off  checks in a row that may be worse than the best before\n"
         "                     the drag stops (default " +
         std::to_string(defaults.settlePatience) +
         "); off: the figures never stop it\n"
         "  --settle-keep best|last  the move whose result is written (default best)\n"
         "  --lang en|ja       the panel's language (default " +
         defaults.language +
         ")\n"
         "  --host-family F    the modeller's release family the host plays: 9, 2015, 2018\n"
         "                     or 2020 (default 9): the tool interfaces it offers, its panel\n"
         "                     service, its records' sizes and its labels' encoding\n"
         "  --host-older yes|no  whether that host still offers the older tool interfaces\n"
         "                     and panel service names (default yes)\n"
         "  -o OUT             write the skin with its new positions (.obj, or .lwo for\n"
         "                     LightWave input; default: nothing written); .gltf (with a\n"
         "                     .bin beside it), .glb or .ply write it for other programs,\n"
         "                     with its positions before the drag and the report's figures\n"
         "                     of each point: glTF holds positions as floats (OBJ, LightWave\n"
         "                     and PLY keep the doubles exactly) and triangles (each polygon's\n"
         "                     fan); PLY keeps the polygons as they are\n"
         "  --output-body yes|no  whether a .gltf, .glb or .ply -o holds the body too\n"
         "                     (default no)\n"
         "  --png PICTURE      write a picture of the body and the skin before and after\n"
         "                     (a PNG file: its name ends in .png)\n"
         "  --report FILE      write the quality report (also in the summary) as JSON\n"
         "                     (default: none)\n"
         "  --html FILE        write a page that opens in a browser from disk, loading\n"
         "                     nothing from anywhere: the body and the skin in 3D, before\n"
         "                     and after (through the drag's frames with --frames or\n"
         "                     --apng), coloured by a figure, with the report beside them\n"
         "  --colour-by FIGURE add a panel to the picture, the skin coloured by FIGURE:\n"
         "                     " +
         app::pointFigureNames() +
         " (default: no such panel)\n"
         "  --frames DIR       write frames of the drag into DIR (made when missing): the\n"
         "                     scene before it, after every K-th build and at its end\n"
         "                     (frame-0001.png, ...)\n"
         "  --apng FILE        write those frames as an animated PNG\n"
         "  --frame-every K    frames every K builds (default: the smallest K that gives at\n"
         "                     most " +
         std::to_string(app::kMaxDefaultFrames) +
         " frames)\n"
         "  --view V           front, side, top or iso: where the pictures are seen from\n"
         "                     (default " +
         viewName(defaults.view) +
         ": from the front-right and above)\n"
         "  --size WxH         the size in pixels of each of the picture's panels and of each\n"
         "                     frame, " +
         std::to_string(kMinPanelSide) + " to " + std::to_string(kMaxPanelSide) +
         " each way (default " + std::to_string(kPanelWidth) + "x" + std::to_string(kPanelHeight) +
         ")\n"
         "Without arguments (or with --module alone) the program runs its demo.\n"
         "Ctrl-C ends the drag after the build under way; the result so far is written and\n"
         "the summary says so. A second Ctrl-C ends the program at once.\n"
         "Exit status: 0 done, 2 usage, 3 unreadable or malformed input, 4 module refused or\n"
         "failed; ended by SIGINT (130 in a shell) after a Ctrl-C.\n";
}

}  // namespace host
