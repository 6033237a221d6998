// Fuzz target: the host's drag-script reader.
//
// A script that reads gives events with finite values on increasing lines; written out
// again one event a line, it reads back to the same events.
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "host/app/dragscript.h"

namespace {

// to_chars without a precision writes the shortest text that parses back to the same double, which
// the exact value comparison after the second read relies on; std::to_string would turn 1e-9 into
// 0.000000.
std::string number(double value) {
  // The longest such text has 24 characters, as in -2.2250738585072014e-308, so it fits; no
  // terminator is written, hence the end taken from result.ptr.
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Writes only the operands a command takes: a Move with x 3, y 4 and value 0.5 becomes its name
// followed by 3 4 0.5.
std::string lineOf(const host::DragEvent &e) {
  std::string line = host::dragCommandName(e.command);
  switch (e.command) {
    case host::DragCommand::Type: return line + " " + std::to_string(e.type);
    case host::DragCommand::Offset:
    case host::DragCommand::Pixel: return line + " " + number(e.value);
    case host::DragCommand::Move:
      return line + " " + std::to_string(e.x) + " " + std::to_string(e.y) + " " + number(e.value);
    case host::DragCommand::Down:
    case host::DragCommand::Up: return line + " " + std::to_string(e.x) + " " + std::to_string(e.y);
    default: return line;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The explicit size keeps zero bytes in the input.
  std::string text(reinterpret_cast<const char *>(data), size);
  std::vector<host::DragEvent> events;
  std::string error;
  if (!host::parseDragScript("fuzz.txt", text, events, error)) {
    FUZZ_CHECK(!error.empty(), "a refused script without a message");
    return 0;
  }
  std::string rewritten;
  // Starting at 0 requires line numbers from 1, and the strict comparison allows one event a line.
  int lastLine = 0;
  for (const host::DragEvent &e : events) {
    FUZZ_CHECK(e.line > lastLine, "event on line %d after line %d", e.line, lastLine);
    lastLine = e.line;
    // A NaN would also fail the equality below, since it never equals itself.
    FUZZ_CHECK(std::isfinite(e.value), "event on line %d with value %g", e.line, e.value);
    rewritten += lineOf(e) + "\n";
  }
  std::vector<host::DragEvent> again;
  FUZZ_CHECK(host::parseDragScript("again.txt", rewritten, again, error),
             "the rewritten script does not read: %s", error.c_str());
  // Must precede the loop, which indexes both lists together.
  FUZZ_CHECK(again.size() == events.size(), "%zu events read back as %zu", events.size(),
             again.size());
  for (size_t i = 0; i < events.size(); ++i) {
    const host::DragEvent &a = events[i], &b = again[i];
    // The line field is left out because rewriting packs the events onto consecutive lines.
    FUZZ_CHECK(a.command == b.command && a.type == b.type && a.value == b.value && a.x == b.x &&
                   a.y == b.y,
               "event %zu (%s) read back differently", i, lineOf(a).c_str());
  }
  return 0;
}
