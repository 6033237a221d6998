// Text for the host's one-line messages. Tokens come from files and command lines of any
// size and content, so a message quotes only the start of a token and shows every byte a
// terminal would not print as an escape: a 10 MB token gives a short line, and a NUL byte or
// a newline neither cuts the message nor splits it over lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// A message quotes at most this many bytes of a token.
constexpr size_t kQuotedTokenSize = 80;

// The token in double quotes, every byte outside printable ASCII written as \xNN; a longer
// token is cut after kQuotedTokenSize bytes and followed by its size: "abc..." (1048576 bytes).
std::string quoted(std::string_view token);

// The text with its control bytes (below 0x20, and 0x7F) written as \xNN, and cut after
// `limit` bytes with "..." appended; other bytes (UTF-8 included) stay as they are.
std::string printable(std::string_view text, size_t limit = std::string_view::npos);

}  // namespace host
