// Drag scripts, plain drags and selection files.
#include "dragscript.h"

#include <charconv>
#include <cmath>
#include <sstream>

#include "host/files/meshfile.h"
#include "host/files/message.h"
#include "tool_panel.h"

namespace host {
namespace {

// One row of the table that drives parsing: a script line is matched by its word and must carry
// exactly valueCount values. The usage text appears only in the message for a wrong count.
struct CommandForm {
  const char *word;
  DragCommand command;
  int valueCount;
  const char *usage;
};

// Both directions read this table: parseEventLine goes from word to command, dragCommandName from
// command to word. A new command needs a row here, and a case in parseEventLine if it takes
// values, since the default case there reads none.
const CommandForm kCommands[] = {
    {"type", DragCommand::Type, 1, "N"},     {"offset", DragCommand::Offset, 1, "D"},
    {"pixel", DragCommand::Pixel, 1, "P"},   {"down", DragCommand::Down, 2, "X Y"},
    {"move", DragCommand::Move, 3, "X Y D"}, {"up", DragCommand::Up, 2, "X Y"},
    {"drop", DragCommand::Drop, 0, ""},      {"done", DragCommand::Done, 0, ""},
    {"end", DragCommand::End, 0, ""},
};

std::string where(const std::string &name, int line) {
  return name + ":" + std::to_string(line) + ": ";
}

// Splits one line into words, dropping a '#' comment and a trailing '\r'.
std::vector<std::string> wordsOf(const std::string &line) {
  // Without a '#', find gives npos and substr keeps the whole line.
  std::istringstream in(line.substr(0, line.find('#')));
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Takes the whole word or nothing: "1.5" stops at the dot and fails. The value is written only on
// success. The outOfRange flag lets callers tell a number that is too big from a word that is no
// number.
bool parseInt32(const std::string &word, int32_t &value, bool &outOfRange) {
  // from_chars takes a leading '-' but not a '+', so the plus is stepped over here.
  const char *begin = word.data() + (!word.empty() && word[0] == '+' ? 1 : 0);
  const char *end = word.data() + word.size();
  long long wide = 0;
  auto result = std::from_chars(begin, end, wide);
  // Two ways to be too big: past long long, or within it but past int32_t, as 3000000000 is.
  outOfRange = result.ec == std::errc::result_out_of_range ||
               (result.ec == std::errc() && (wide < INT32_MIN || wide > INT32_MAX));
  if (result.ec != std::errc() || result.ptr != end || outOfRange) return false;
  value = int32_t(wide);
  return true;
}

bool parseFinite(const std::string &word, double &value) {
  const char *begin = word.data() + (!word.empty() && word[0] == '+' ? 1 : 0);
  const char *end = word.data() + word.size();
  auto result = std::from_chars(begin, end, value);
  // from_chars also reads "inf" and "nan", so the finite test is needed besides the check that the
  // whole word was used.
  return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

bool readInteger(const std::string &prefix, const std::string &word, int32_t &value,
                 std::string &error) {
  bool outOfRange = false;
  if (parseInt32(word, value, outOfRange)) return true;
  error = prefix + (outOfRange ? "integer " + printable(word, kQuotedTokenSize) + " out of range"
                               : quoted(word) + " is not an integer");
  return false;
}

bool readNumber(const std::string &prefix, const std::string &word, double &value,
                std::string &error) {
  if (parseFinite(word, value)) return true;
  error = prefix + quoted(word) + " is not a finite number";
  return false;
}

// A shrink type's name (as the command line's --type takes it) is kept for the run to
// resolve against the tool's panel; anything else must be an integer.
bool readType(const std::string &prefix, const std::string &word, DragEvent &event,
              std::string &error) {
  // Names are tried first, so the event holds either a typeName or a parsed type number.
  if (app::shrinkTypeNameIndex(word) >= 0) {
    event.typeName = word;
    return true;
  }
  bool outOfRange = false;
  if (parseInt32(word, event.type, outOfRange)) return true;
  error = prefix + (outOfRange ? "integer " + printable(word, kQuotedTokenSize) + " out of range"
                               : quoted(word) +
                                     " is neither a shrink type (normal, wrap, belt, "
                                     "stick) nor an integer");
  return false;
}

// The caller must pass at least one word, since words[0] is read at once. The count is checked
// before any value, which makes the later indexing of words valid.
bool parseEventLine(const std::string &prefix, const std::vector<std::string> &words,
                    DragEvent &event, std::string &error) {
  const CommandForm *form = nullptr;
  for (const CommandForm &c : kCommands)
    if (words[0] == c.word) form = &c;
  if (!form) {
    error = prefix + "unknown command " + quoted(words[0]);
    return false;
  }
  int given = int(words.size()) - 1;
  if (given != form->valueCount) {
    // Three values wanted and two given reads "drag.txt:3: move needs 3 values (X Y D), got 2"; a
    // command without values leaves out the brackets.
    error = prefix + form->word + " needs " + std::to_string(form->valueCount) + " value" +
            (form->valueCount == 1 ? "" : "s") +
            (form->valueCount ? std::string(" (") + form->usage + ")" : std::string()) + ", got " +
            std::to_string(given);
    return false;
  }
  event.command = form->command;
  switch (form->command) {
    case DragCommand::Type: return readType(prefix, words[1], event, error);
    case DragCommand::Offset:
    case DragCommand::Pixel: return readNumber(prefix, words[1], event.value, error);
    case DragCommand::Move:
      // The third value is read here and X and Y by the shared case below, so a line with several
      // bad values reports D first.
      if (!readNumber(prefix, words[3], event.value, error)) return false;
      [[fallthrough]];
    case DragCommand::Down:
    case DragCommand::Up:
      return readInteger(prefix, words[1], event.x, error) &&
             readInteger(prefix, words[2], event.y, error);
    default: return true;
  }
}

}  // namespace

const char *dragCommandName(DragCommand command) {
  for (const CommandForm &c : kCommands)
    if (c.command == command) return c.word;
  return "?";
}

// Stops at the first bad line, leaving the events before it in the list; callers must go by the
// result.
bool parseDragScript(const std::string &name, const std::string &text,
                     std::vector<DragEvent> &events, std::string &error) {
  events.clear();
  std::istringstream in(text);
  int line = 0;
  for (std::string content; std::getline(in, content);) {
    // Blank and comment lines count too, so the number matches what an editor shows.
    ++line;
    std::vector<std::string> words = wordsOf(content);
    if (words.empty()) continue;
    DragEvent event;
    event.line = line;
    if (!parseEventLine(where(name, line), words, event, error)) return false;
    events.push_back(event);
  }
  return true;
}

bool readDragScript(const std::string &path, std::vector<DragEvent> &events, std::string &error) {
  std::string text;
  return readWholeFile(path, text, error) && parseDragScript(path, text, events, error);
}

// Builds the events in the order type, offset, pixel, down, moves, up. With 3 steps of 4 pixels at
// 0.005 units a pixel, the moves are at x = 4, 8 and 12 with values 0.02, 0.04 and 0.06, and the
// release is at x = 12.
std::vector<DragEvent> makePlainDrag(const PlainDrag &drag) {
  std::vector<DragEvent> events;
  DragEvent e;
  if (drag.setType) {
    e.command = DragCommand::Type;
    e.type = drag.type;
    e.typeName = drag.typeName;
    events.push_back(e);
  }
  if (drag.setOffset) {
    // A fresh event keeps the type and its name from leaking into this one.
    e = DragEvent();
    e.command = DragCommand::Offset;
    e.value = drag.offset;
    events.push_back(e);
  }
  e = DragEvent();
  e.command = DragCommand::Pixel;
  e.value = drag.pixelSize;
  events.push_back(e);
  // Without moves there is no press either: the press's build would move the skin.
  if (drag.steps == 0) return events;
  e = DragEvent();
  e.command = DragCommand::Down;
  events.push_back(e);
  for (int32_t k = 1; k <= drag.steps; ++k) {
    e = DragEvent();
    e.command = DragCommand::Move;
    e.x = k * drag.stepPixels;
    // k*P pixels of S units each, multiplied in that order so a script can repeat it.
    e.value = double(e.x) * drag.pixelSize;
    events.push_back(e);
  }
  e = DragEvent();
  e.command = DragCommand::Up;
  // The release is at the x of the last move, so it adds no travel.
  e.x = drag.steps * drag.stepPixels;
  events.push_back(e);
  return events;
}

// Indices count from 0 and may stand several to a line. Order and duplicates are kept as written,
// and a text without words gives an empty list and succeeds.
bool parseSelection(const std::string &name, const std::string &text, size_t pointCount,
                    std::vector<uint32_t> &indices, std::string &error) {
  indices.clear();
  std::istringstream in(text);
  int line = 0;
  for (std::string content; std::getline(in, content);) {
    ++line;
    for (const std::string &word : wordsOf(content)) {
      int32_t index = 0;
      bool outOfRange = false;
      // A number too big for int32_t is still an integer, so it passes on to the range message
      // below.
      if (!parseInt32(word, index, outOfRange) && !outOfRange) {
        error = where(name, line) + quoted(word) + " is not a point index";
        return false;
      }
      // With 8 points, 7 is the last index taken and 8 is refused.
      if (outOfRange || index < 0 || size_t(index) >= pointCount) {
        error = where(name, line) + "point index " + printable(word, kQuotedTokenSize) +
                " out of range (the skin has " + std::to_string(pointCount) + " points)";
        return false;
      }
      indices.push_back(uint32_t(index));
    }
  }
  return true;
}

bool readSelection(const std::string &path, size_t pointCount, std::vector<uint32_t> &indices,
                   std::string &error) {
  std::string text;
  return readWholeFile(path, text, error) && parseSelection(path, text, pointCount, indices, error);
}

}  // namespace host
