// The pieces of the tautskin-host program: what a run needs (the plan), reading the mesh
// files into it, running the loaded module over it, and reporting what happened.
//
// Every step answers false with a Failure (a one-line message and the exit status) instead of
// stopping the program, so main prints one line and returns; nothing here throws on bad input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dragscript.h"
#include "host/files/meshfile.h"
#include "host/plugin/layers.h"
#include "options.h"
#include "picture.h"
#include "scene.h"

namespace app {

struct Failure {
  int exitCode = host::kExitDone;
  std::string message;  // one line, no trailing newline
};

// Sets the failure and answers false, for `return fail(...)`.
bool fail(Failure &failure, int exitCode, std::string message);

// One chosen layer of a read file.
struct LayerChoice {
  size_t file = 0;   // index into Inputs::files
  size_t layer = 0;  // index into that file's layers
};

// The mesh files of a run, each read once, and the layers chosen from them.
struct Inputs {
  std::vector<host::MeshFile> files;  // the skin's file first
  std::vector<host::FileIdentity> identities;  // per file: which file it is (outputfile.h)
  LayerChoice skin;
  std::vector<LayerChoice> bodies;  // command-line order

  const host::MeshLayer &skinLayer() const { return files[skin.file].layers[skin.layer]; }
  host::MeshLayer &skinLayer() { return files[skin.file].layers[skin.layer]; }
  const host::MeshLayer &layer(const LayerChoice &c) const { return files[c.file].layers[c.layer]; }
  // "a.lwo layer 2 \"Body\"", as messages and the summary name a layer.
  std::string describe(const LayerChoice &choice) const;
};

// How the run's pictures are seen, the picture's figure panel, and the drag's frames
// (frames.h).
struct PicturePlan {
  host::PictureSettings settings;  // --view, --size (a panel's and a frame's size)
  std::string colourBy;            // --colour-by: a figure (point_figures.h); empty: none
  std::string framesFolder;        // --frames; empty: no frame files
  std::string apng;                // --apng; empty: no animation
  int frameEvery = 0;              // --frame-every; 0: chosen for at most 50 frames
};

// Everything a run needs, from the command line or from the demo.
struct RunPlan {
  std::string modulePath;
  std::string language = "en";  // "en" or "ja"
  host::HostFamily hostFamily = host::HostFamily::k9x;
  bool hostOlder = true;
  Inputs inputs;
  bool selectAll = true;
  std::vector<uint32_t> selection;  // skin point indices when !selectAll
  std::vector<host::DragEvent> events;
  std::string scriptName;      // the drag script's file, for messages; empty for a plain drag
  std::string output;          // empty: nothing written
  std::string png;             // empty: no picture
  PicturePlan pictures;
  std::string report;          // empty: no JSON report (quality_report.h)
  std::string html;            // empty: no page (page.h)
  bool outputBody = false;     // a glTF or PLY output holds the body too (exports.h)
  bool untilSettled = false;   // end the plain drag early (settle.h)
  double settleDistance = -1;  // its distance; negative: the default
  int settlePatience = 2;      // checks that may be worse than the best; -1: off (settle.h)
  bool settleKeepLast = false;
};

// Reads the skin's and the bodies' files (a file named twice, under any name, is read once)
// and picks their layers. Fails with kExitBadInput for a file that is not a regular file (a
// FIFO, a folder, a device: refused before it is opened), an unreadable or malformed file, an
// unknown layer, or a chosen layer without polygons the tool takes; with kExitUsage when a
// body layer is the skin.
bool readInputs(const host::LayerRef &skin, const std::vector<host::LayerRef> &bodies,
                Inputs &inputs, Failure &failure);

// Polygons the tool takes (faces, patches, subdivision surfaces of 3+ points), and those of
// them with 5 or more points.
size_t takenPolygonCount(const host::MeshLayer &layer);
size_t ngonCount(const host::MeshLayer &layer);

// The diagonal of the box around every body point with a finite position; 0 without one.
long double bodyDiagonal(const Inputs &inputs);

// The run's scene (scene.h) from the plan's layers: the skin layer (foreground; points flagged
// selected as the plan says) first, then the body layers (background) in command-line order,
// and the snapshot of the skin's positions. Copies every point and polygon of those layers
// once; `scene` must be empty.
void buildScene(const RunPlan &plan, RunScene &scene);

// The plan of the command line's run: reads inputs, selection and drag script, and derives a
// pixel size from the body when none is given (saying so on stdout).
bool planFromOptions(const host::HostOptions &options, const std::string &modulePath, RunPlan &plan,
                     Failure &failure);

// The built-in demo: a coarse quad sphere shrunk onto a dumbbell, written to
// tautskin-demo.obj and tautskin-demo.png in the working folder.
RunPlan makeDemoPlan(const std::string &modulePath);

// Loads the module, drives the tool through the plan's events, ends the edit, writes the
// output and the picture, and prints the summary. Answers the exit status (0 on success).
// Resolves the plan's shrink type names against the tool's panel (tool_panel.h), and the
// skin's file takes the moved positions before it is written. Holds the run's scene (one
// copy of the chosen layers) and one edit session at a time; the module is unloaded however
// the run ends, except when a trap ends the process.
int executeRun(RunPlan &plan, Failure &failure);

// Shift-JIS text (the module's Japanese labels) as UTF-8 for the terminal; other bytes as given.
std::string panelTextForTerminal(const std::string &bytes, bool shiftJis);

}  // namespace app
