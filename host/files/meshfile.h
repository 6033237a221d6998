// Mesh files as the stand-in host reads and writes them: a neutral scene of layers, each
// with points in file order and typed polygons, plus what each format needs to be written
// back exactly.
//
// OBJ and LightWave objects (LWO2, and the older LWOB) are read by exact readers of our own:
// point order, shared points, layers and polygon types are what the file says. Every other
// format goes through assimp and becomes one layer with welded points. Nothing here throws;
// every failure comes back as a message that names the file ("a.obj:12: ..." for text files,
// "a.lwo: byte 96: ..." for binary ones).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "outputfile.h"

namespace host {

using Point3 = std::array<double, 3>;

// Four-character codes, first character in the highest byte (as hostapi/lwmeshedit.h).
constexpr uint32_t fourCC(char a, char b, char c, char d) {
  return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
         uint32_t(uint8_t(d));
}
constexpr uint32_t kTypeFace = fourCC('F', 'A', 'C', 'E');
constexpr uint32_t kTypeCurve = fourCC('C', 'U', 'R', 'V');
constexpr uint32_t kTypePatch = fourCC('P', 'T', 'C', 'H');
constexpr uint32_t kTypeSubd = fourCC('S', 'U', 'B', 'D');
constexpr uint32_t kTypeBone = fourCC('B', 'O', 'N', 'E');
constexpr uint32_t kTypeMetaball = fourCC('M', 'B', 'A', 'L');

// "FACE" for kTypeFace; unprintable bytes become '?'.
std::string typeName(uint32_t type);

struct MeshPolygon {
  uint32_t type = kTypeFace;
  uint16_t flags = 0;            // LightWave's six polygon flag bits; 0 elsewhere
  std::vector<uint32_t> points;  // indices into the layer's points
};

struct MeshLayer {
  std::string name;
  int32_t number = 0;   // as stored: LightWave numbers layers from 0
  int32_t parent = -1;  // number of the parent layer; -1: none
  uint16_t flags = 0;   // LightWave: bit 0 hidden
  Point3 pivot = {0, 0, 0};
  std::vector<Point3> points;  // file order
  std::vector<MeshPolygon> polygons;
};

enum class MeshFormat { Obj, Lwo2, Lwob, Imported };

// Where one PNTS chunk of a LightWave object keeps its floats.
struct LwoPointBlock {
  size_t layer = 0;       // index into MeshFile::layers
  size_t firstPoint = 0;  // first layer point the block holds
  size_t pointCount = 0;
  size_t dataOffset = 0;  // byte offset of the first float in MeshFile::bytes
};

// Where one coordinate of an OBJ "v" line sits in MeshFile::text.
struct ObjCoordinate {
  size_t begin = 0, end = 0;  // byte range of the number's text
  double value = 0;           // as read; a point still at this value keeps its text
};

struct MeshFile {
  std::string path;
  MeshFormat format = MeshFormat::Obj;
  std::vector<MeshLayer> layers;  // file order; never empty after a successful read

  // Write-back data.
  std::string text;                                          // OBJ: the whole file as read
  std::vector<std::array<ObjCoordinate, 3>> objCoordinates;  // OBJ: per point of layer 0
  std::vector<uint8_t> bytes;                                // LightWave: the whole file as read
  std::vector<LwoPointBlock> lwoPointBlocks;                 // LightWave: every PNTS chunk
  std::vector<size_t> lwoBoxOffsets;  // LightWave: per layer, BBOX data offset or 0
};

// Reads a mesh file, choosing the reader by content (IFF "FORM....LWO2"/"LWOB") and by
// extension (".obj"), and assimp for everything else. Returns false with `error` set on
// failure; `file` is then unspecified. An OBJ or LightWave file stays in memory whole
// (MeshFile::text or ::bytes) beside its layers, for writing back.
bool readMeshFile(const std::string &path, MeshFile &file, std::string &error);

// The readers readMeshFile chooses from; parse* read a file's content already in memory.
bool readObjFile(const std::string &path, MeshFile &file, std::string &error);
bool parseObjText(const std::string &path, std::string text, MeshFile &file, std::string &error);
bool readLwoFile(const std::string &path, MeshFile &file, std::string &error);
bool parseLwoBytes(const std::string &path, std::vector<uint8_t> bytes, MeshFile &file,
                   std::string &error);
bool readImportedFile(const std::string &path, MeshFile &file, std::string &error);

// Reads one layer from a file; false with `error` naming the file.
using LayerReader = bool (*)(const std::string &path, MeshLayer &layer, std::string &error);

// Runs `reader` in a child process and takes its layer back, so that a reader that stops with
// a memory fault, or runs past 10 s plus 1 s per MB of the file, ends the child and not the
// host: the file is then refused with a message naming it. (Windows: `reader` runs here.)
// The child runs with an address-space cap (2 GiB and 64 bytes per byte of the file beyond
// what the host had mapped when it forked) and a CPU-time limit (its time allowance and 2 s),
// and ends with the host: it is killed when the host dies, and at once when a stop is asked
// for (setReaderStopCheck).
bool readLayerInChild(const std::string &path, LayerReader reader, MeshLayer &layer,
                      std::string &error);

// A function that answers whether the program was asked to stop (a signal): a reader running
// in a child process is then killed and the read fails with "<path>: reading stopped".
void setReaderStopCheck(bool (*stopRequested)());

// For a PLY file (one that starts with "ply"): false with `error` naming the file and the
// claim when the header's element counts need more bytes than follow the header, or when
// the header has no end_header line within 1 MiB. True for any other file.
bool checkPlyClaims(const std::string &path, std::string &error);

// Writes the file's layers with their current points to `outPath`, through a temporary file
// in the same folder that is renamed over `outPath` only when complete.
//  - ".lwo"/".lw" output of a LightWave object: the input's bytes with only the PNTS floats
//    changed (float32, the format's precision), and the BBOX of every layer whose points
//    changed recomputed so that the file stays consistent.
//  - ".obj" output of an OBJ file: the input's text with only the coordinates of moved points
//    rewritten ("%.17g", which reads back to the same double); everything else byte for byte.
//  - ".obj" output of anything else: a plain OBJ ("o" per layer, "f" for polygons, "l" for
//    curves), coordinates as above.
// Any other combination is refused with a message.
bool writeMeshFile(const MeshFile &file, const std::string &outPath, std::string &error);

// The format of result files for other programs that an output's name asks for (exportfile.h,
// which the Windows build has not): ".gltf", ".glb", ".ply" (any letter case), else "".
std::string exportFormatOf(const std::string &path);

// The ".bin" file beside a ".gltf" output: the name with its extension replaced.
std::string gltfBinPath(const std::string &gltfPath);

// The pieces writeMeshFile assembles, for tests and other writers; each answers the whole
// output in memory.
std::string objTextWithPoints(const MeshFile &file);   // OBJ input: its text, points replaced
std::string plainObjText(const MeshFile &file);        // any input
std::string lwoBytesWithPoints(const MeshFile &file);  // LightWave input: its bytes, patched

// The layer that a command line's ":LAYER" names: empty picks the first layer that has
// polygons (else the first layer); digits pick the layer the modeller shows under that number
// (stored number + 1); anything else is matched against layer names. Returns the index into
// file.layers, or -1 with `error` set.
int findLayer(const MeshFile &file, const std::string &layerSpec, std::string &error);

// Whole-file reading shared by the readers (writing: writeFileAtomically in outputfile.h):
// the file's bytes in `content`, or false with "<path>: cannot open: <reason>" or
// "<path>: read error".
bool readWholeFile(const std::string &path, std::string &content, std::string &error);

}  // namespace host
