// Drag scripts (a user's session, one event a line), the plain drag that the command line
// describes, and selection files (0-based skin point indices).
//
// Script lines, '#' starting a comment, blank lines ignored:
//   type N        the panel sets Type: any 32-bit integer, or a shrink type's name as the
//                 command line's --type takes it (normal, wrap, belt, stick)
//   offset D      the panel sets Offset (a finite number; the module clamps it)
//   pixel P       later events report the pixel vector (P, 0, 0); (0, 0, 0) before any
//   down X Y      button press at integer pixels X, Y
//   move X Y D    pointer at X, Y; drag distance D in model units since the press
//   up X Y
//   drop | done | end
// Errors name the file and line: "drag.txt:4: move needs 3 values (X Y D), got 2".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

enum class DragCommand { Type, Offset, Pixel, Down, Move, Up, Drop, Done, End };

struct DragEvent {
  DragCommand command = DragCommand::Drop;
  int32_t type = 0;      // Type: the choice the panel sets
  std::string typeName;  // Type: a shrink type's name, which the run resolves against the
                         // tool's panel into `type`; empty for a script's integer
  double value = 0;      // Offset: the offset; Pixel: the pixel size; Move: the distance
  int32_t x = 0, y = 0;  // Down, Move, Up
  int line = 0;          // 1-based line in the script; 0 for generated events
};

// The command's word as a script writes it ("move").
const char *dragCommandName(DragCommand command);

// Parses script text; `name` is the file name used in messages. Returns false with `error`
// set on the first bad line.
bool parseDragScript(const std::string &name, const std::string &text,
                     std::vector<DragEvent> &events, std::string &error);
bool readDragScript(const std::string &path, std::vector<DragEvent> &events, std::string &error);

// The drag that the options describe. Absent type and offset leave the panel as it is.
struct PlainDrag {
  bool setType = false;
  std::string typeName;  // a shrink type's name (tool_panel.h); empty: `type`
  int32_t type = 0;
  bool setOffset = false;
  double offset = 0;
  int32_t steps = 1;       // N >= 0
  int32_t stepPixels = 1;  // P
  double pixelSize = 1;    // S: model units per pixel
};

// [type T] [offset D] pixel S, down 0 0, move k*P 0 k*P*S for k = 1..N, up N*P 0; with N = 0
// no down and no up either, so the skin is left as it was (a press alone builds and moves it).
// The caller adds done or end as its session needs. Precondition: steps*stepPixels fits in
// an int32.
std::vector<DragEvent> makePlainDrag(const PlainDrag &drag);

// Reads a selection file: 0-based point indices separated by whitespace, '#' comments.
// Every index must be below pointCount. Duplicates are allowed (a point is selected once).
bool parseSelection(const std::string &name, const std::string &text, size_t pointCount,
                    std::vector<uint32_t> &indices, std::string &error);
bool readSelection(const std::string &path, size_t pointCount, std::vector<uint32_t> &indices,
                   std::string &error);

}  // namespace host
