// The command line of tautskin-host:
//
//   tautskin-host [--module FILE] --skin FILE[:LAYER] --body FILE[:LAYER] [--body ...]
//                 [--select FILE] [--script FILE | --type T --offset D --steps N
//                 --step-pixels P --pixel-size S [--until-settled [EPS]
//                 [--settle-patience N|off] [--settle-keep best|last]]] [--lang en|ja]
//                 [--host-family 9|2015|2018|2020] [--host-older yes|no]
//                 [-o OUT] [--output-body yes|no] [--png PICTURE] [--report FILE] [--html FILE]
//                 [--colour-by FIGURE] [--frames DIR] [--apng FILE] [--frame-every K]
//                 [--view front|side|top|iso] [--size WxH]
//
// Values follow their option as the next argument or after '=' ("--steps=20"). Without any
// argument, or with --module alone, the program runs its demo; "--help" or "-h" asks for
// the usage text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/plugin/services.h"
#include "view.h"

namespace host {

constexpr int kExitDone = 0;
constexpr int kExitUsage = 2;
constexpr int kExitBadInput = 3;
constexpr int kExitModuleFailed = 4;
// The run was stopped by a signal (Ctrl-C, SIGTERM); the program then ends as that signal
// would (interrupt.h), 130 or 143 in a shell.
constexpr int kExitInterrupted = 130;

// Without --pixel-size, a plain drag's pixel is this fraction of the body's diagonal: a
// 4-pixel step then moves the skin by under 1% of the body's size, small enough for the
// shrink types to follow the body.
constexpr double kPixelsPerBodyDiagonal = 500.0;

// A mesh file and, after its last ':', the layer to use (see findLayer in meshfile.h).
struct LayerRef {
  std::string file;
  std::string layer;  // empty: the file's default layer
};

struct HostOptions {
  bool demo = false;   // no arguments at all, or --module alone
  bool help = false;   // --help / -h; nothing else is checked
  std::string module;  // empty: the module built beside the program
  LayerRef skin;
  std::vector<LayerRef> bodies;
  std::string select;  // empty: every skin point is selected
  std::string script;  // empty: a plain drag from the options below
  bool hasType = false;
  std::string typeName;  // a shrink type's name (tool_panel.h), which the panel resolves
  int32_t type = 0;      // the integer given, when typeName is empty
  bool hasOffset = false;
  double offset = 0;
  int32_t steps = 10;
  int32_t stepPixels = 4;
  bool hasPixelSize = false;  // absent: the caller derives one from the scene's size
  double pixelSize = 0;
  std::string language = "en";  // "en" or "ja"
  std::string output;           // -o; empty: nothing written
  std::string png;              // --png; empty: no picture
  std::string colourBy;         // --colour-by: a per-point figure's name (point_figures.h)
  std::string frames;           // --frames: a folder; empty: no frame files
  std::string apng;             // --apng; empty: no animation
  int32_t frameEvery = 0;       // --frame-every; 0: the run chooses (frames.h)
  View view = View::Iso;        // --view
  int32_t panelWidth = 0;       // --size: a picture panel's and a frame's; 0: the default
  int32_t panelHeight = 0;
  std::string report;           // --report; empty: no JSON report
  std::string html;             // --html: the page; empty: none
  bool outputBody = false;      // --output-body yes: a glTF or PLY -o holds the body too
  bool untilSettled = false;    // --until-settled (plain drags only)
  double settleDistance = -1;   // its EPS; negative: the default (app/settle.h)
  int32_t settlePatience = 2;   // --settle-patience; -1: off (the figures never stop the drag)
  bool settleKeepLast = false;  // --settle-keep last: keep the last move run, not the best
  // The modeller's family the host plays (--host-family), and whether it still offers the
  // older tool interfaces and panel service names (--host-older).
  host::HostFamily hostFamily = host::HostFamily::k9x;
  bool hostOlder = true;
};

// Parses argv[1..argc-1]. Returns false with a one-line `error` (without the usage text) on
// a usage fault; the program then prints the error and usageText() and exits kExitUsage.
bool parseHostOptions(int argc, const char *const *argv, HostOptions &options, std::string &error);

// Splits "FILE[:LAYER]". A colon counts only when what follows has no path separator and
// what precedes it is more than a drive letter, so "C:\a.obj" and "dir:x/a.obj" stay files.
LayerRef splitLayerRef(const std::string &argument);

// The usage text, with every default.
std::string usageText();

}  // namespace host
