// OBJ files read and written exactly: one layer, points in the order of the "v" lines,
// "f" lines as polygons of type FACE and "l" lines as polygons of type CURV, each corner
// naming its point, so that shared points stay shared. Writing keeps every byte of the input
// except the coordinates of points that moved.
//
// A UTF-8 byte order mark, as Windows editors write it, is passed over at the start of the
// file (and kept when written back); any other keyword with a byte outside plain ASCII is
// refused, since a point line it hides would shift every later index.
//
// Written by hand rather than with tinyobjloader: that library builds its own vertex list per
// shape and merges attributes, so it neither keeps the file's point order nor remembers where
// each coordinate's text is, and both are needed to write the file back unchanged.
#include <charconv>
#include <cmath>
#include <cstring>

#include "meshfile.h"
#include "message.h"

namespace host {
namespace {

const char kByteOrderMark[] = "\xEF\xBB\xBF";

struct PendingIndex {
  long value;  // as written: positive 1-based, negative relative to the points so far
  size_t line;
  size_t seenPoints;
};

struct Cursor {
  const std::string &text;
  size_t pos;
  size_t lineEnd;  // at the '\n', the '\r' before it, or the end; a '#' also ends the line
};

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// The next whitespace-separated token of the line, or an empty range at the end.
bool nextToken(Cursor &cursor, size_t &begin, size_t &end) {
  while (cursor.pos < cursor.lineEnd && isBlank(cursor.text[cursor.pos])) ++cursor.pos;
  begin = cursor.pos;
  while (cursor.pos < cursor.lineEnd && !isBlank(cursor.text[cursor.pos])) ++cursor.pos;
  end = cursor.pos;
  return end > begin;
}

std::string where(const std::string &path, size_t line) {
  return path + ":" + std::to_string(line) + ": ";
}

bool isPlainAscii(std::string_view word) {
  for (char c : word)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
  return true;
}

// A whole token as a double; a leading '+' is allowed as most writers accept it.
bool parseDouble(const char *begin, const char *end, double &value) {
  if (begin < end && *begin == '+') ++begin;
  auto result = std::from_chars(begin, end, value);
  return result.ec == std::errc() && result.ptr == end;
}

bool parseLong(const char *begin, const char *end, long &value, bool &overflow) {
  const char *digits = begin < end && *begin == '+' ? begin + 1 : begin;
  auto result = std::from_chars(digits, end, value);
  overflow = result.ec == std::errc::result_out_of_range;
  return result.ec == std::errc() && result.ptr == end;
}

bool readVertexLine(const std::string &path, size_t line, Cursor &cursor, MeshFile &file,
                    std::string &error) {
  std::array<ObjCoordinate, 3> coordinates;
  Point3 point;
  for (int axis = 0; axis < 3; ++axis) {
    size_t begin, end;
    if (!nextToken(cursor, begin, end)) {
      error = where(path, line) + "vertex needs three coordinates";
      return false;
    }
    const char *text = file.text.data();
    std::string_view token(text + begin, end - begin);
    if (!parseDouble(text + begin, text + end, point[axis])) {
      error = where(path, line) + "bad number " + quoted(token);
      return false;
    }
    if (!std::isfinite(point[axis])) {
      error = where(path, line) + "coordinate " + quoted(token) + " is not a finite number";
      return false;
    }
    coordinates[axis] = {begin, end, point[axis]};
  }
  file.layers[0].points.push_back(point);
  file.objCoordinates.push_back(coordinates);
  return true;
}

// One "f" or "l" line: corners "v", "v/vt", "v//vn" or "v/vt/vn"; only v names a point.
bool readPolygonLine(const std::string &path, size_t line, Cursor &cursor, uint32_t type,
                     MeshFile &file, std::vector<PendingIndex> &pending, std::string &error) {
  const char *what = type == kTypeFace ? "face" : "line";
  MeshPolygon polygon;
  polygon.type = type;
  size_t begin, end;
  while (nextToken(cursor, begin, end)) {
    const char *text = file.text.data();
    const char *slash = static_cast<const char *>(std::memchr(text + begin, '/', end - begin));
    const char *indexEnd = slash ? slash : text + end;
    long value = 0;
    bool overflow = false;
    std::string_view token(text + begin, end - begin);
    if (!parseLong(text + begin, indexEnd, value, overflow)) {
      error =
          where(path, line) + (overflow ? std::string(what) + " index " +
                                              printable(token, kQuotedTokenSize) + " out of range"
                                        : "bad " + std::string(what) + " corner " + quoted(token));
      return false;
    }
    // Texture and normal references must at least be integers; the host does not use them.
    for (const char *p = slash; p && p < text + end;) {
      const char *next = static_cast<const char *>(std::memchr(p + 1, '/', text + end - p - 1));
      const char *fieldEnd = next ? next : text + end;
      long ignored;
      if (fieldEnd > p + 1 && !parseLong(p + 1, fieldEnd, ignored, overflow)) {
        error = where(path, line) + "bad " + what + " corner " + quoted(token);
        return false;
      }
      p = next;
    }
    if (value == 0) {
      error = where(path, line) + what + " index 0 out of range (indices start at 1)";
      return false;
    }
    pending.push_back({value, line, file.layers[0].points.size()});
    polygon.points.push_back(0);  // resolved once every point is known
  }
  if (polygon.points.empty()) {
    error = where(path, line) + what + " without points";
    return false;
  }
  file.layers[0].polygons.push_back(std::move(polygon));
  return true;
}

// Positive indices may name points defined further down, so they are resolved at the end.
bool resolveIndices(const std::string &path, const std::vector<PendingIndex> &pending,
                    MeshFile &file, std::string &error) {
  size_t pointCount = file.layers[0].points.size();
  size_t k = 0;
  for (MeshPolygon &polygon : file.layers[0].polygons) {
    const char *what = polygon.type == kTypeFace ? "face" : "line";
    for (uint32_t &index : polygon.points) {
      const PendingIndex &p = pending[k++];
      long resolved = p.value > 0 ? p.value - 1 : long(p.seenPoints) + p.value;
      if (resolved < 0 || size_t(resolved) >= pointCount) {
        error = where(path, p.line) + what + " index " + std::to_string(p.value) +
                " out of range (" + std::to_string(p.value > 0 ? pointCount : p.seenPoints) +
                " points)";
        return false;
      }
      index = uint32_t(resolved);
    }
  }
  return true;
}

void appendNumber(std::string &out, double value) {
  char buffer[32];
  auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
  out.append(buffer, result.ptr);
}

}  // namespace

bool parseObjText(const std::string &path, std::string text, MeshFile &file, std::string &error) {
  file = MeshFile();
  file.path = path;
  file.format = MeshFormat::Obj;
  file.text = std::move(text);
  file.layers.resize(1);
  std::vector<PendingIndex> pending;
  size_t line = 0;
  size_t first = file.text.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0;
  for (size_t start = first; start < file.text.size();) {
    ++line;
    size_t newline = file.text.find('\n', start);
    size_t next = newline == std::string::npos ? file.text.size() : newline + 1;
    size_t lineEnd = newline == std::string::npos ? file.text.size() : newline;
    const void *hash = std::memchr(file.text.data() + start, '#', lineEnd - start);
    if (hash) lineEnd = size_t(static_cast<const char *>(hash) - file.text.data());
    while (lineEnd > start && file.text[lineEnd - 1] == '\r') --lineEnd;
    Cursor cursor{file.text, start, lineEnd};
    size_t begin, end;
    if (nextToken(cursor, begin, end)) {
      std::string keyword = file.text.substr(begin, end - begin);
      if (!isPlainAscii(keyword)) {
        error = where(path, line) + "keyword " + quoted(keyword) + " is not plain ASCII";
        return false;
      }
      bool ok = true;
      if (keyword == "v")
        ok = readVertexLine(path, line, cursor, file, error);
      else if (keyword == "f")
        ok = readPolygonLine(path, line, cursor, kTypeFace, file, pending, error);
      else if (keyword == "l")
        ok = readPolygonLine(path, line, cursor, kTypeCurve, file, pending, error);
      if (!ok) return false;
    }
    start = next;
  }
  return resolveIndices(path, pending, file, error);
}

bool readObjFile(const std::string &path, MeshFile &file, std::string &error) {
  std::string text;
  if (!readWholeFile(path, text, error)) return false;
  return parseObjText(path, std::move(text), file, error);
}

std::string objTextWithPoints(const MeshFile &file) {
  const std::vector<Point3> &points = file.layers[0].points;
  std::string out;
  out.reserve(file.text.size() + file.text.size() / 4);
  size_t copied = 0;
  for (size_t i = 0; i < file.objCoordinates.size() && i < points.size(); ++i) {
    for (int axis = 0; axis < 3; ++axis) {
      const ObjCoordinate &c = file.objCoordinates[i][axis];
      // Compared as bits, so that a coordinate moved from 0 to -0 is written too.
      if (std::memcmp(&points[i][axis], &c.value, sizeof c.value) == 0) continue;
      out.append(file.text, copied, c.begin - copied);
      appendNumber(out, points[i][axis]);
      copied = c.end;
    }
  }
  out.append(file.text, copied, std::string::npos);
  return out;
}

std::string plainObjText(const MeshFile &file) {
  std::string out = "# written by tautskin-host from " + file.path + "\n";
  size_t base = 1;
  for (const MeshLayer &layer : file.layers) {
    if (file.layers.size() > 1 || !layer.name.empty())
      out += "o " + (layer.name.empty() ? "layer" + std::to_string(layer.number + 1) : layer.name) +
             "\n";
    for (const Point3 &p : layer.points) {
      out += "v";
      for (double value : p) {
        out += ' ';
        appendNumber(out, value);
      }
      out += '\n';
    }
    for (const MeshPolygon &polygon : layer.polygons) {
      bool line = polygon.type == kTypeCurve || polygon.type == kTypeBone;
      out += line ? "l" : "f";
      for (uint32_t index : polygon.points) out += " " + std::to_string(base + index);
      out += '\n';
    }
    base += layer.points.size();
  }
  return out;
}

}  // namespace host
