// Quoting tokens and escaping control bytes for one-line messages.
#include "message.h"

namespace host {
namespace {

// The high four bits come first: a newline, 0x0A, becomes \x0A.
void appendEscaped(std::string &out, unsigned char byte) {
  static const char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 15];
}

// Takes an unsigned byte because a negative char would compare as below 0x20.
bool isControl(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F;
}

}  // namespace

std::string quoted(std::string_view token) {
  std::string out = "\"";
  // The limit counts bytes of the token, not of the output: 80 control bytes still give 320
  // characters. A token of exactly 80 bytes is shown whole.
  size_t shown = token.size() < kQuotedTokenSize ? token.size() : kQuotedTokenSize;
  for (size_t i = 0; i < shown; ++i) {
    unsigned char byte = static_cast<unsigned char>(token[i]);
    if (isControl(byte) || byte >= 0x80)
      appendEscaped(out, byte);
    else
      out += char(byte);
  }
  if (shown < token.size()) return out + "...\" (" + std::to_string(token.size()) + " bytes)";
  return out + "\"";
}

std::string printable(std::string_view text, size_t limit) {
  std::string out;
  // With the default limit, npos, the whole text is shown.
  size_t shown = text.size() < limit ? text.size() : limit;
  for (size_t i = 0; i < shown; ++i) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    if (isControl(byte))
      appendEscaped(out, byte);
    else
      out += char(byte);
  }
  if (shown < text.size()) out += "...";
  return out;
}

}  // namespace host
