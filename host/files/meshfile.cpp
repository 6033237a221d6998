// Mesh files: choosing a reader and a writer, picking layers, whole-file input and output.
#include "meshfile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "message.h"
#include "outputfile.h"

namespace host {
namespace {

// Chooses the code that handles a mesh file and leaves the parsing and formatting to it. Reading
// looks at the first bytes of the content, then at the extension. Writing looks at the output's
// extension together with the format recorded in the MeshFile when it was read, because the exact
// writers need the write-back data that only the matching reader fills in. The path helpers share
// one lower-cased extension, so letter case does not affect these choices.
std::string lowerExtension(const std::string &path) {
  size_t slash = path.find_last_of("/\\");
  size_t dot = path.rfind('.');
  // A dot before the last separator belongs to a folder: "v1.2/mesh" gives "", "v1.2/Mesh.OBJ"
  // gives ".obj".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot);
  // The cast keeps bytes above 0x7F from reaching tolower as negative values, which it does not
  // accept.
  for (char &c : ext) c = char(std::tolower(uint8_t(c)));
  return ext;
}

bool startsWithLightWaveHeader(const std::string &path) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char head[12];
  size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  // Bytes 4 to 7 hold the IFF chunk size and are not compared; a file shorter than 12 bytes never
  // matches.
  return n == 12 && std::memcmp(head, "FORM", 4) == 0 &&
         (std::memcmp(head + 8, "LWO2", 4) == 0 || std::memcmp(head + 8, "LWOB", 4) == 0);
}

bool isAllDigits(const std::string &s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::string typeName(uint32_t type) {
  std::string name(4, '?');
  for (int i = 0; i < 4; ++i) {
    // The highest byte comes first: 0x46414345 gives "FACE".
    char c = char((type >> (24 - 8 * i)) & 0xFF);
    if (c >= 0x20 && c < 0x7F) name[i] = c;
  }
  return name;
}

bool readWholeFile(const std::string &path, std::string &content, std::string &error) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  content.clear();
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) content.append(buffer, n);
  // fread returns 0 both at the end and on an error, so the stream is asked which it was before it
  // is closed.
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    error = path + ": read error";
    return false;
  }
  return true;
}

bool readMeshFile(const std::string &path, MeshFile &file, std::string &error) {
  // Content goes before the extension, so a LightWave object named "a.obj" still reaches its own
  // reader.
  if (startsWithLightWaveHeader(path)) return readLwoFile(path, file, error);
  std::string ext = lowerExtension(path);
  if (ext == ".obj") return readObjFile(path, file, error);
  if (ext == ".lwo" || ext == ".lw") return readLwoFile(path, file, error);  // names the fault
#if defined(TAUTSKIN_NO_ASSIMP)
  error = path + ": this build reads only OBJ and LightWave objects";
  return false;
#else
  return readImportedFile(path, file, error);
#endif
}

bool writeMeshFile(const MeshFile &file, const std::string &outPath, std::string &error) {
  std::string ext = lowerExtension(outPath);
  bool lightWave = file.format == MeshFormat::Lwo2 || file.format == MeshFormat::Lwob;
  if ((ext == ".lwo" || ext == ".lw") && lightWave)
    return writeFileAtomically(outPath, lwoBytesWithPoints(file), error);
  if (ext == ".obj" && file.format == MeshFormat::Obj)
    return writeFileAtomically(outPath, objTextWithPoints(file), error);
  // Must follow the OBJ-to-OBJ case, which would otherwise lose the input's original text.
  if (ext == ".obj") return writeFileAtomically(outPath, plainObjText(file), error);
  error = outPath + ": cannot write this format from " + file.path +
          (lightWave ? "; use .lwo or .obj" : "; use .obj");
  return false;
}

std::string exportFormatOf(const std::string &path) {
  std::string ext = lowerExtension(path);
  return ext == ".gltf" || ext == ".glb" || ext == ".ply" ? ext : "";
}

std::string gltfBinPath(const std::string &gltfPath) {
  return gltfPath.substr(0, gltfPath.rfind('.')) + ".bin";
}

int findLayer(const MeshFile &file, const std::string &layerSpec, std::string &error) {
  if (layerSpec.empty()) {
    for (size_t i = 0; i < file.layers.size(); ++i)
      if (!file.layers[i].polygons.empty()) return int(i);
    if (!file.layers.empty()) return 0;
  } else if (isAllDigits(layerSpec)) {
    // Nine digits fit a 32-bit long, so stol cannot throw; a longer number becomes -1. An
    // all-digit spec is not tried as a name.
    long shown = layerSpec.size() > 9 ? -1 : std::stol(layerSpec);
    for (size_t i = 0; i < file.layers.size(); ++i)
      if (long(file.layers[i].number) + 1 == shown) return int(i);
  } else {
    // With duplicate names the first layer in file order wins.
    for (size_t i = 0; i < file.layers.size(); ++i)
      if (file.layers[i].name == layerSpec) return int(i);
  }
  std::string known;
  for (const MeshLayer &layer : file.layers) {
    if (!known.empty()) known += ", ";
    known += std::to_string(layer.number + 1);
    if (!layer.name.empty()) known += " " + quoted(layer.name);
  }
  error = file.path + ": no layer " + (layerSpec.empty() ? "to use" : quoted(layerSpec)) +
          " (layers: " + (known.empty() ? "none" : known) + ")";
  return -1;
}

}  // namespace host
