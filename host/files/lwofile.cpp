// LightWave object files (IFF "FORM" of type LWO2, or the older LWOB) read exactly as the
// modeller presents them: one layer per LAYR chunk (number, flags, pivot, name, parent),
// points in the order of their PNTS chunks, polygons with the type of their POLS chunk
// (FACE, PTCH, SUBD, CURV, BONE, MBAL, ...) and corners in stored order. Writing copies the
// input byte for byte and patches only the PNTS floats (and the BBOX of a layer that moved).
//
// assimp is not used here: it splits points per polygon corner, triangulates or drops
// patches, bones and curves, and merges layers into one node tree, while the tool's type
// filter and layer choice need the file's own layers, point order and polygon types.
//
// Layout (all numbers big-endian): "FORM" size type, then chunks "ID4 U4-size data" padded to
// an even length. LWO2 POLS: ID4 type, then per polygon U2 (low 10 bits corner count, high 6
// bits flags) and its corners as VX (U2, or U4 with the first byte 0xFF and the low 24 bits the
// index), relative to the layer's latest PNTS chunk. LWOB POLS: per polygon U2 count, U2
// corners, I2 surface; a negative surface is followed by U2 and that many detail polygons.
//
// A polygon without corners is dropped as it is read: it has nothing to move, draw or write,
// and each would cost the host a record of some 30 bytes for 2 bytes of file (a chunk of
// such polygons is the cheapest way to make the host use memory). Written back, the file
// keeps them, as it keeps every byte.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "meshfile.h"

namespace host {
namespace {

constexpr size_t kChunkHeaderSize = 8;

struct Reader {
  const std::string &path;
  const std::vector<uint8_t> &bytes;
  size_t pos;
  size_t end;  // end of the chunk (or record) being read
  std::string &error;
};

bool fail(Reader &r, size_t offset, const std::string &message) {
  r.error = r.path + ": byte " + std::to_string(offset) + ": " + message;
  return false;
}

bool need(Reader &r, size_t count, const char *what) {
  if (r.end - r.pos >= count) return true;
  return fail(r, r.pos, std::string("truncated ") + what);
}

uint32_t peekU4(const std::vector<uint8_t> &b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

uint16_t readU2(Reader &r) {
  uint16_t v = uint16_t(r.bytes[r.pos] << 8 | r.bytes[r.pos + 1]);
  r.pos += 2;
  return v;
}

uint32_t readU4(Reader &r) {
  uint32_t v = peekU4(r.bytes, r.pos);
  r.pos += 4;
  return v;
}

float readF4(Reader &r) {
  uint32_t bits = readU4(r);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The format stores single precision: a finite double beyond float's range saturates to the
// largest float of its sign (a plain conversion would be undefined there); an infinity read
// from the file stays one, so an unmoved point is written back as it was.
float toStoredFloat(double value) {
  const double largest = std::numeric_limits<float>::max();
  if (std::isinf(value)) return float(value);
  if (value > largest) return std::numeric_limits<float>::max();
  if (value < -largest) return -std::numeric_limits<float>::max();
  return float(value);
}

void writeF4(std::string &out, size_t at, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 4; ++i) out[at + i] = char(bits >> (24 - 8 * i));
}

bool readVX(Reader &r, uint32_t &index) {
  if (!need(r, 2, "point index")) return false;
  if (r.bytes[r.pos] != 0xFF) {
    index = readU2(r);
    return true;
  }
  if (!need(r, 4, "point index")) return false;
  index = readU4(r) & 0x00FFFFFFu;
  return true;
}

// A null-terminated name padded to an even length.
bool readName(Reader &r, std::string &name) {
  size_t start = r.pos;
  while (r.pos < r.end && r.bytes[r.pos] != 0) ++r.pos;
  if (r.pos == r.end) return fail(r, start, "layer name without its terminating zero");
  name.assign(reinterpret_cast<const char *>(&r.bytes[start]), r.pos - start);
  r.pos += 1 + ((r.pos - start + 1) & 1);
  if (r.pos > r.end) r.pos = r.end;  // a missing pad byte at the chunk's end is harmless
  return true;
}

struct LayerState {
  size_t layer = 0;
  size_t latestBlockFirst = 0;  // where the latest PNTS chunk's points start in the layer
  size_t latestBlockCount = 0;
};

void startLayer(MeshFile &file, LayerState &state) {
  file.layers.emplace_back();
  file.lwoBoxOffsets.push_back(0);
  state = LayerState();
  state.layer = file.layers.size() - 1;
}

bool readLayerChunk(Reader &r, MeshFile &file, LayerState &state) {
  if (!need(r, 16, "LAYR chunk")) return false;
  startLayer(file, state);
  MeshLayer &layer = file.layers.back();
  layer.number = readU2(r);
  layer.flags = readU2(r);
  for (double &p : layer.pivot) p = readF4(r);
  if (!readName(r, layer.name)) return false;
  if (r.end - r.pos >= 2) {
    uint16_t parent = readU2(r);
    layer.parent = parent == 0xFFFF ? -1 : parent;  // some writers store "none" as -1
  }
  return true;
}

bool readPointChunk(Reader &r, MeshFile &file, LayerState &state) {
  if ((r.end - r.pos) % 12 != 0)
    return fail(r, r.pos - 4,
                "PNTS size " + std::to_string(r.end - r.pos) + " is not a multiple of 12");
  if (file.layers.empty()) startLayer(file, state);
  MeshLayer &layer = file.layers[state.layer];
  size_t count = (r.end - r.pos) / 12;
  file.lwoPointBlocks.push_back({state.layer, layer.points.size(), count, r.pos});
  state.latestBlockFirst = layer.points.size();
  state.latestBlockCount = count;
  for (size_t i = 0; i < count; ++i) {
    Point3 p;
    for (double &c : p) c = readF4(r);
    layer.points.push_back(p);
  }
  return true;
}

bool readCorner(Reader &r, size_t offset, const LayerState &state, std::vector<uint32_t> &points,
                uint32_t index) {
  if (index >= state.latestBlockCount)
    return fail(r, offset,
                "polygon point index " + std::to_string(index) + " out of range (" +
                    std::to_string(state.latestBlockCount) + " points)");
  points.push_back(uint32_t(state.latestBlockFirst + index));
  return true;
}

bool readLwo2Polygons(Reader &r, MeshFile &file, LayerState &state) {
  if (!need(r, 4, "POLS type")) return false;
  uint32_t type = readU4(r);
  if (file.layers.empty()) startLayer(file, state);
  std::vector<MeshPolygon> &polygons = file.layers[state.layer].polygons;
  while (r.pos < r.end) {
    if (!need(r, 2, "polygon")) return false;
    uint16_t head = readU2(r);
    MeshPolygon polygon;
    polygon.type = type;
    polygon.flags = uint16_t(head >> 10);
    int count = head & 0x03FF;
    for (int k = 0; k < count; ++k) {
      size_t offset = r.pos;
      uint32_t index;
      if (!readVX(r, index) || !readCorner(r, offset, state, polygon.points, index)) return false;
    }
    if (count > 0) polygons.push_back(std::move(polygon));
  }
  return true;
}

bool readLwobPolygons(Reader &r, MeshFile &file, LayerState &state) {
  if (file.layers.empty()) startLayer(file, state);
  std::vector<MeshPolygon> &polygons = file.layers[state.layer].polygons;
  size_t details = 0;  // detail polygons still owed to the latest negative surface
  while (r.pos < r.end) {
    if (!need(r, 2, "polygon")) return false;
    int count = readU2(r);
    MeshPolygon polygon;
    for (int k = 0; k < count; ++k) {
      if (!need(r, 2, "point index")) return false;
      size_t offset = r.pos;
      if (!readCorner(r, offset, state, polygon.points, readU2(r))) return false;
    }
    if (!need(r, 2, "polygon surface")) return false;
    int16_t surface = int16_t(readU2(r));
    if (details > 0) --details;
    if (surface < 0) {
      if (!need(r, 2, "detail polygon count")) return false;
      details += readU2(r);
    }
    if (count > 0) polygons.push_back(std::move(polygon));
  }
  if (details > 0) return fail(r, r.pos, "POLS ends before its detail polygons");
  return true;
}

// The modeller places each layer at its number, so the layers come in number order.
void sortLayersByNumber(MeshFile &file) {
  std::vector<size_t> order(file.layers.size());
  std::iota(order.begin(), order.end(), size_t(0));
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return file.layers[a].number < file.layers[b].number;
  });
  std::vector<size_t> newIndex(order.size());
  std::vector<MeshLayer> layers;
  std::vector<size_t> boxes;
  for (size_t i = 0; i < order.size(); ++i) {
    newIndex[order[i]] = i;
    layers.push_back(std::move(file.layers[order[i]]));
    boxes.push_back(file.lwoBoxOffsets[order[i]]);
  }
  file.layers = std::move(layers);
  file.lwoBoxOffsets = std::move(boxes);
  for (LwoPointBlock &block : file.lwoPointBlocks) block.layer = newIndex[block.layer];
}

bool readChunks(Reader &r, MeshFile &file) {
  bool lwo2 = file.format == MeshFormat::Lwo2;
  LayerState state;
  size_t formEnd = r.end;
  while (r.pos < formEnd) {
    r.end = formEnd;
    if (!need(r, kChunkHeaderSize, "chunk header")) return false;
    size_t chunkStart = r.pos;
    uint32_t id = readU4(r);
    uint32_t size = readU4(r);
    if (size > formEnd - r.pos)
      return fail(r, chunkStart,
                  "chunk " + typeName(id) + " of " + std::to_string(size) +
                      " bytes runs past the end of the file");
    r.end = r.pos + size;
    bool ok = true;
    if (lwo2 && id == fourCC('L', 'A', 'Y', 'R'))
      ok = readLayerChunk(r, file, state);
    else if (id == fourCC('P', 'N', 'T', 'S'))
      ok = readPointChunk(r, file, state);
    else if (id == fourCC('P', 'O', 'L', 'S'))
      ok = lwo2 ? readLwo2Polygons(r, file, state) : readLwobPolygons(r, file, state);
    else if (lwo2 && id == fourCC('B', 'B', 'O', 'X') && size == 24 && !file.layers.empty())
      file.lwoBoxOffsets[state.layer] = r.pos;
    if (!ok) return false;
    r.pos = r.end + (size & 1);
  }
  return true;
}

}  // namespace

bool parseLwoBytes(const std::string &path, std::vector<uint8_t> bytes, MeshFile &file,
                   std::string &error) {
  file = MeshFile();
  file.path = path;
  file.bytes = std::move(bytes);
  const std::vector<uint8_t> &b = file.bytes;
  Reader r{path, b, 0, b.size(), error};
  if (b.size() < 12 || std::memcmp(b.data(), "FORM", 4) != 0)
    return fail(r, 0, "not a LightWave object (no IFF FORM header)");
  if (std::memcmp(&b[8], "LWO2", 4) == 0)
    file.format = MeshFormat::Lwo2;
  else if (std::memcmp(&b[8], "LWOB", 4) == 0)
    file.format = MeshFormat::Lwob;
  else
    return fail(r, 8, "unsupported IFF form type \"" + typeName(peekU4(b, 8)) + "\"");
  uint64_t formEnd = uint64_t(peekU4(b, 4)) + 8;
  if (formEnd > b.size())
    return fail(r, b.size(),
                "file ends before its FORM does (" + std::to_string(formEnd) + " bytes expected)");
  r.pos = 12;
  r.end = size_t(formEnd);
  if (!readChunks(r, file)) return false;
  if (file.layers.empty()) {
    file.layers.emplace_back();
    file.lwoBoxOffsets.push_back(0);
  }
  sortLayersByNumber(file);
  return true;
}

bool readLwoFile(const std::string &path, MeshFile &file, std::string &error) {
  std::string content;
  if (!readWholeFile(path, content, error)) return false;
  return parseLwoBytes(path, std::vector<uint8_t>(content.begin(), content.end()), file, error);
}

std::string lwoBytesWithPoints(const MeshFile &file) {
  std::string out(file.bytes.begin(), file.bytes.end());
  std::vector<bool> moved(file.layers.size(), false);
  for (const LwoPointBlock &block : file.lwoPointBlocks) {
    const std::vector<Point3> &points = file.layers[block.layer].points;
    for (size_t i = 0; i < block.pointCount && block.firstPoint + i < points.size(); ++i) {
      for (int axis = 0; axis < 3; ++axis) {
        size_t at = block.dataOffset + 12 * i + 4 * axis;
        writeF4(out, at, toStoredFloat(points[block.firstPoint + i][axis]));
        if (std::memcmp(&out[at], &file.bytes[at], 4) != 0) moved[block.layer] = true;
      }
    }
  }
  for (size_t l = 0; l < file.layers.size(); ++l) {
    const std::vector<Point3> &points = file.layers[l].points;
    if (!moved[l] || file.lwoBoxOffsets[l] == 0 || points.empty()) continue;
    Point3 low = points[0], high = points[0];
    for (const Point3 &p : points)
      for (int axis = 0; axis < 3; ++axis) {
        low[axis] = std::min(low[axis], p[axis]);
        high[axis] = std::max(high[axis], p[axis]);
      }
    for (int axis = 0; axis < 3; ++axis) {
      writeF4(out, file.lwoBoxOffsets[l] + 4 * axis, toStoredFloat(low[axis]));
      writeF4(out, file.lwoBoxOffsets[l] + 12 + 4 * axis, toStoredFloat(high[axis]));
    }
  }
  return out;
}

}  // namespace host
