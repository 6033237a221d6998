// The claims of a PLY header, checked against the bytes that follow it before assimp reads
// the file. assimp believes a header's element counts: it loops over every claimed element
// whether or not the file holds it, so a 100-byte header claiming two billion vertices keeps
// it busy for hours while its memory grows. Every element takes some bytes of the body, so a
// count the body cannot hold is refused here, with the element it names.
//
// The least an element instance can take: in ASCII, one digit and one separator for each
// property (a list at least its count, "0"), where the very last value needs no separator;
// in binary, the sizes of its scalar properties and of each list's count. An element without
// properties is taken to need one byte.
#include <charconv>
#include <cstdio>
#include <sstream>
#include <vector>

#include "meshfile.h"
#include "message.h"

namespace host {
namespace {

// A header that has not ended by then is not worth reading on.
constexpr size_t kMaxHeaderSize = 1 << 20;

struct Element {
  std::string name;
  uint64_t count = 0;
  uint64_t valueCount = 0;  // properties, each list counted once
  uint64_t binarySize = 0;  // bytes of the scalar properties and the lists' counts
};

// Bytes of a PLY scalar type; 0 for a name the format does not have.
uint64_t typeSize(const std::string &type) {
  static const struct {
    const char *name;
    uint64_t size;
  } kTypes[] = {{"char", 1},  {"uchar", 1},   {"int8", 1},   {"uint8", 1},
                {"short", 2}, {"ushort", 2},  {"int16", 2},  {"uint16", 2},
                {"int", 4},   {"uint", 4},    {"int32", 4},  {"uint32", 4},
                {"float", 4}, {"float32", 4}, {"double", 8}, {"float64", 8}};
  for (const auto &t : kTypes)
    if (type == t.name) return t.size;
  return 0;
}

// A header line as assimp reads it: up to '\n', and of that only what comes before the first
// '\r', NUL or form feed. Lines are compared the way it compares them, so that no line it
// takes for an element or the header's end is taken for something else here.
std::string headerLine(const std::string &raw) {
  return raw.substr(0, raw.find_first_of(std::string("\r\f\0", 3)));
}

// "end_header" after blanks, followed by a blank or the line's end.
bool endsHeader(const std::string &line) {
  size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line.compare(at, 10, "end_header") != 0) return false;
  return at + 10 == line.size() || line[at + 10] == ' ' || line[at + 10] == '\t';
}

// Reads the header's lines up to the one that ends it. Answers false for a file that is not a
// PLY or cannot be opened (assimp then says why), and, with `error` set, for a header that
// does not end within kMaxHeaderSize bytes.
bool readHeader(const std::string &path, std::vector<std::string> &lines, uint64_t &headerSize,
                uint64_t &fileSize, std::string &error) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  lines.clear();
  std::string raw;
  bool ended = false;
  headerSize = 0;
  for (int c; !ended && headerSize < kMaxHeaderSize && (c = std::fgetc(f)) != EOF;) {
    ++headerSize;
    if (c != '\n') {
      raw += char(c);
      if (lines.empty() && raw.size() == 3 && raw != "ply") break;
      continue;
    }
    lines.push_back(headerLine(raw));
    raw.clear();
    ended = endsHeader(lines.back());
  }
  if (!raw.empty()) lines.push_back(headerLine(raw));
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fclose(f);
  fileSize = size < 0 ? 0 : uint64_t(size);
  if (ended || lines.empty() || lines[0].compare(0, 3, "ply") != 0) return ended;
  error = path + ": the PLY header has no end_header line" +
          (headerSize < kMaxHeaderSize
               ? std::string()
               : " within its first " + std::to_string(kMaxHeaderSize) + " bytes");
  return false;
}

// The header's elements with their properties; false for a count that is no number.
bool parseHeader(const std::string &path, const std::vector<std::string> &lines, bool &ascii,
                 std::vector<Element> &elements, std::string &error) {
  ascii = false;
  for (const std::string &line : lines) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "format") {
      in >> word;
      ascii = word == "ascii";
    } else if (word == "element") {
      Element e;
      std::string count;
      in >> e.name >> count;
      auto result = std::from_chars(count.data(), count.data() + count.size(), e.count);
      if (result.ec != std::errc() || result.ptr != count.data() + count.size()) {
        error = path + ": the PLY header's element " + quoted(e.name) + " has the count " +
                quoted(count);
        return false;
      }
      elements.push_back(e);
    } else if (word == "property" && !elements.empty()) {
      std::string type;
      in >> type;
      Element &e = elements.back();
      e.valueCount++;
      if (type == "list") in >> type;  // the count's type; a list may hold no items
      e.binarySize += typeSize(type);
    }
  }
  return true;
}

}  // namespace

bool checkPlyClaims(const std::string &path, std::string &error) {
  std::vector<std::string> lines;
  uint64_t headerSize = 0, fileSize = 0;
  if (!readHeader(path, lines, headerSize, fileSize, error)) return error.empty();
  bool ascii = false;
  std::vector<Element> elements;
  if (!parseHeader(path, lines, ascii, elements, error)) return false;
  uint64_t body = fileSize > headerSize ? fileSize - headerSize : 0;
  // The last ASCII value needs no separator after it.
  uint64_t room = ascii ? body + 1 : body;
  uint64_t needed = 0;
  for (const Element &e : elements) {
    uint64_t each = ascii ? 2 * e.valueCount : e.binarySize;
    if (each == 0) each = 1;
    if (e.count > (room - needed) / each) {
      error = path + ": the PLY header claims " + std::to_string(e.count) + " " + quoted(e.name) +
              " elements of at least " + std::to_string(each) + " bytes each, more than the " +
              std::to_string(body) + " bytes after the header hold";
      return false;
    }
    needed += e.count * each;
  }
  return true;
}

}  // namespace host
