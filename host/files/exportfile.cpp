// Result files for other programs: glTF through tinygltf, binary PLY written here.
#include "exportfile.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "outputfile.h"

namespace host {
namespace {

// Little-endian bytes of a value (the machines the host runs on are little-endian).
template <typename T>
void put(std::string &out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

// PLY's list count type: uchar while every polygon has at most 255 corners.
const char *countType(const std::vector<std::vector<uint32_t>> &polygons, bool &wide) {
  wide = false;
  for (const std::vector<uint32_t> &p : polygons) wide = wide || p.size() > 255;
  return wide ? "ushort" : "uchar";
}

// The count's width is fixed for a whole element, not per face. One polygon of 300 corners makes
// every face of that element carry a 2-byte count, so a triangle there takes 2 + 3 * 4 = 14 bytes
// instead of 13. `wide` must therefore be what countType returned for the same polygon list.
void putFace(std::string &out, const std::vector<uint32_t> &polygon, bool wide) {
  if (wide)
    put<uint16_t>(out, uint16_t(polygon.size()));
  else
    put<uint8_t>(out, uint8_t(polygon.size()));
  for (uint32_t corner : polygon) put<uint32_t>(out, corner);
}

// Writes exactly one value even when the figure has none for `i`, because PLY rows have no
// separators and a skipped value would shift everything after it. A missing value becomes NaN, and
// in a flag figure anything but exactly 1.0, NaN included, becomes 0.
void putFigure(std::string &out, const ExportFigure &figure, size_t i) {
  double value = i < figure.values.size() ? figure.values[i] : NAN;
  if (figure.flag)
    put<uint8_t>(out, value == 1.0 ? 1 : 0);
  else
    put<double>(out, value);
}

// The declared types and their order must match what putFigure writes for the same list. The name
// goes into the header unchanged, where whitespace separates words, so it must contain none.
void declareFigures(std::string &header, const std::vector<ExportFigure> &figures) {
  for (const ExportFigure &f : figures)
    header += std::string("property ") + (f.flag ? "uchar " : "double ") + f.name + "\n";
}

// The glTF model is filled piece by piece: each accessor has a buffer view of its own in the
// one buffer, aligned to 4 bytes.
struct GltfBuilder {
  tinygltf::Model model;

  // view() appends to buffers[0], so the one buffer has to exist before any accessor is added.
  GltfBuilder() { model.buffers.emplace_back(); }

  // Returns the new view's index, which the accessor stores. Padding comes before the offset is
  // taken: from a length of 10, two zeros are added and the view starts at 12.
  int view(const void *data, size_t size, int target) {
    std::vector<unsigned char> &buffer = model.buffers[0].data;
    while (buffer.size() % 4 != 0) buffer.push_back(0);
    tinygltf::BufferView v;
    v.buffer = 0;
    v.byteOffset = buffer.size();
    v.byteLength = size;
    v.target = target;
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    buffer.insert(buffer.end(), bytes, bytes + size);
    model.bufferViews.push_back(v);
    return int(model.bufferViews.size() - 1);
  }

  // Floats, `components` a value; min and max of the finite values for VEC3.
  int floats(const std::vector<float> &values, int components, const std::string &name) {
    tinygltf::Accessor a;
    a.bufferView = view(values.data(), values.size() * sizeof(float), TINYGLTF_TARGET_ARRAY_BUFFER);
    a.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    // Counts elements, not floats: 12 floats with 3 components are 4 points.
    a.count = values.size() / size_t(components);
    a.type = components == 3 ? TINYGLTF_TYPE_VEC3 : TINYGLTF_TYPE_SCALAR;
    a.name = name;
    if (components == 3) {
      // Starting from reversed infinities lets the first finite value on an axis set both bounds.
      // glTF requires these bounds for POSITION.
      a.minValues.assign(3, std::numeric_limits<double>::infinity());
      a.maxValues.assign(3, -std::numeric_limits<double>::infinity());
      for (size_t i = 0; i < values.size(); ++i) {
        if (!std::isfinite(values[i])) continue;
        a.minValues[i % 3] = std::min(a.minValues[i % 3], double(values[i]));
        a.maxValues[i % 3] = std::max(a.maxValues[i % 3], double(values[i]));
      }
      // An axis without a finite value still has min above max here. It gets 0 for both, since
      // JSON cannot hold an infinity.
      for (int k = 0; k < 3; ++k)
        if (a.minValues[k] > a.maxValues[k]) a.minValues[k] = a.maxValues[k] = 0;
    }
    model.accessors.push_back(a);
    return int(model.accessors.size() - 1);
  }

  int indices(const std::vector<uint32_t> &values) {
    tinygltf::Accessor a;
    a.bufferView =
        view(values.data(), values.size() * sizeof(uint32_t), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    a.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    a.count = values.size();
    a.type = TINYGLTF_TYPE_SCALAR;
    model.accessors.push_back(a);
    return int(model.accessors.size() - 1);
  }

  // Adds one mesh and the node that shows it. A null `skin`, as for the body, gives positions and
  // triangles only; otherwise the figures and the morph target are taken from it.
  void mesh(const std::string &name, const std::vector<Point3> &points,
            const std::vector<std::vector<uint32_t>> &polygons, const ExportMesh *skin) {
    tinygltf::Primitive primitive;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    primitive.attributes["POSITION"] = floats(asFloats(points), 3, name + " positions");
    tinygltf::Mesh mesh;
    mesh.name = name;
    if (skin) {
      for (const ExportFigure &f : skin->pointFigures) {
        // glTF allows no NaN or infinity in an accessor: a point without a finite value has
        // kNoGltfValue.
        std::vector<float> values(points.size(), kNoGltfValue);
        // Points past the end of a short figure keep the filler, and surplus values are ignored.
        // The finite test is made after narrowing, because the stored float is what has to be
        // finite.
        for (size_t i = 0; i < values.size() && i < f.values.size(); ++i)
          if (std::isfinite(float(f.values[i]))) values[i] = float(f.values[i]);
        std::string semantic = "_" + f.name;
        // A figure "move" becomes "_MOVE". The cast matters: toupper is undefined for a negative
        // char.
        for (char &c : semantic) c = char(std::toupper(uint8_t(c)));
        primitive.attributes[semantic] = floats(values, 1, f.name);
      }
      if (skin->pointsBefore.size() == points.size()) {
        // The target's positions are displacements: before minus after.
        std::vector<float> shift(points.size() * 3);
        // Subtracts in double and narrows only the difference. A point now at x = 2 that was at 5
        // gets 3, so weight 1 gives 2 + 3 = 5.
        for (size_t i = 0; i < points.size(); ++i)
          for (int k = 0; k < 3; ++k)
            shift[i * 3 + k] = float(skin->pointsBefore[i][k] - points[i][k]);
        primitive.targets.push_back({{"POSITION", floats(shift, 3, "skin before the drag")}});
        mesh.weights = {0.0};
        // glTF has no field for target names; "targetNames" in the mesh extras is the usual
        // convention.
        tinygltf::Value::Array names = {tinygltf::Value(std::string("before"))};
        mesh.extras =
            tinygltf::Value(tinygltf::Value::Object{{"targetNames", tinygltf::Value(names)}});
      }
    }
    primitive.indices = indices(fanTriangles(polygons));
    mesh.primitives.push_back(primitive);
    model.meshes.push_back(mesh);
    tinygltf::Node node;
    node.name = name;
    node.mesh = int(model.meshes.size() - 1);
    model.nodes.push_back(node);
  }

  static std::vector<float> asFloats(const std::vector<Point3> &points) {
    std::vector<float> values;
    values.reserve(points.size() * 3);
    for (const Point3 &p : points)
      for (double c : p) values.push_back(float(c));
    return values;
  }
};

// A file name as a relative URI: bytes other than letters, digits and "-._~" percent-encoded.
std::string uriOf(const std::string &name) {
  std::string uri;
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      uri += char(c);
    } else {
      // Room for the percent sign, two hex digits and the terminating zero: a space becomes "%20".
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      uri += escape;
    }
  }
  return uri;
}

}  // namespace

// A polygon of n corners gives n - 2 triangles: 4 7 9 2 becomes (4, 7, 9) and (4, 9, 2). Fewer
// than 3 corners give none, and writing the test as i + 1 < size keeps an empty polygon from
// wrapping the unsigned size.
std::vector<uint32_t> fanTriangles(const std::vector<std::vector<uint32_t>> &polygons) {
  std::vector<uint32_t> triangles;
  for (const std::vector<uint32_t> &p : polygons)
    for (size_t i = 1; i + 1 < p.size(); ++i)
      triangles.insert(triangles.end(), {p[0], p[i], p[i + 1]});
  return triangles;
}

std::string plyBytes(const ExportMesh &mesh) {
  // countType sets these while the header is built, and putFace reads them afterwards, so the
  // header has to come first.
  bool wide = false, bodyWide = false;
  std::string header =
      "ply\nformat binary_little_endian 1.0\n"
      "comment tautskin-host: the skin as moved; before_x, before_y, before_z: its positions "
      "before the drag\n"
      "element vertex " +
      std::to_string(mesh.points.size()) +
      "\nproperty double x\nproperty double y\nproperty double z\n";
  // Decided once for both header and rows; positions before are written only when they pair one to
  // one with the points.
  const bool before = mesh.pointsBefore.size() == mesh.points.size();
  if (before)
    header += "property double before_x\nproperty double before_y\nproperty double before_z\n";
  declareFigures(header, mesh.pointFigures);
  header += "element face " + std::to_string(mesh.polygons.size()) + "\nproperty list " +
            countType(mesh.polygons, wide) + " uint vertex_indices\n";
  declareFigures(header, mesh.polygonFigures);
  if (mesh.withBody) {
    header += "element body_vertex " + std::to_string(mesh.bodyPoints.size()) +
              "\nproperty double x\nproperty double y\nproperty double z\n"
              "element body_face " +
              std::to_string(mesh.bodyPolygons.size()) + "\nproperty list " +
              countType(mesh.bodyPolygons, bodyWide) + " uint vertex_indices\n";
  }
  header += "end_header\n";
  std::string out = header;
  // From here the bytes must follow the header's element and property order exactly, since nothing
  // else marks where a value belongs.
  for (size_t i = 0; i < mesh.points.size(); ++i) {
    for (double c : mesh.points[i]) put<double>(out, c);
    if (before)
      for (double c : mesh.pointsBefore[i]) put<double>(out, c);
    for (const ExportFigure &f : mesh.pointFigures) putFigure(out, f, i);
  }
  for (size_t i = 0; i < mesh.polygons.size(); ++i) {
    putFace(out, mesh.polygons[i], wide);
    for (const ExportFigure &f : mesh.polygonFigures) putFigure(out, f, i);
  }
  if (mesh.withBody) {
    for (const Point3 &p : mesh.bodyPoints)
      for (double c : p) put<double>(out, c);
    for (const std::vector<uint32_t> &p : mesh.bodyPolygons) putFace(out, p, bodyWide);
  }
  return out;
}

// With `binary`, `json` receives the whole .glb, binary data included, so it must be treated as
// bytes.
bool gltfBytes(const ExportMesh &mesh, bool binary, const std::string &binName, std::string &json,
               std::string &bin, std::string &error) {
  GltfBuilder builder;
  tinygltf::Model &model = builder.model;
  model.asset.version = "2.0";
  model.asset.generator = "tautskin-host";
  builder.mesh(mesh.skinName, mesh.points, mesh.polygons, &mesh);
  if (mesh.withBody) builder.mesh("body", mesh.bodyPoints, mesh.bodyPolygons, nullptr);
  tinygltf::Scene scene;
  for (size_t i = 0; i < model.nodes.size(); ++i) scene.nodes.push_back(int(i));
  model.scenes.push_back(scene);
  model.defaultScene = 0;
  bin.clear();
  if (!binary) {
    // The buffer goes to the .bin file; the JSON names it.
    bin.assign(model.buffers[0].data.begin(), model.buffers[0].data.end());
    // Emptied only after the copy to `bin`, so that the library does not embed the data in the
    // JSON text as well.
    model.buffers[0].data.clear();
  }
  std::ostringstream stream;
  tinygltf::TinyGLTF writer;
  if (!writer.WriteGltfSceneToStream(&model, stream, !binary, binary)) {
    error = "the glTF library could not write the model";
    return false;
  }
  json = stream.str();
  if (!binary) {
    // With exceptions turned off, a parse failure comes back as a discarded value, tested next.
    nlohmann::json document = nlohmann::json::parse(json, nullptr, false);
    if (document.is_discarded() || !document.contains("buffers")) {
      error = "the glTF library wrote no buffer";
      return false;
    }
    document["buffers"][0]["uri"] = uriOf(binName);
    // The model's buffer was empty when written, so the true length has to be put in here.
    document["buffers"][0]["byteLength"] = bin.size();
    json = document.dump(2) + "\n";
  }
  return true;
}

bool writeExportFile(const ExportMesh &mesh, const std::string &path, std::string &error) {
  std::string format = exportFormatOf(path);
  if (format == ".ply") return writeFileAtomically(path, plyBytes(mesh), error);
  if (format != ".gltf" && format != ".glb") {
    error = path + ": not a glTF or PLY name";
    return false;
  }
  std::string binPath = gltfBinPath(path);
  // The URI is resolved relative to the JSON file, so only the last part is kept: "out/skin.bin"
  // gives "skin.bin".
  size_t slash = binPath.find_last_of("/\\");
  std::string binName = slash == std::string::npos ? binPath : binPath.substr(slash + 1);
  std::string json, bin;
  if (!gltfBytes(mesh, format == ".glb", binName, json, bin, error)) {
    error = path + ": " + error;
    return false;
  }
  // The .bin goes first so that a failure there leaves the JSON untouched, not naming data that
  // was never written.
  if (format == ".gltf" && !writeFileAtomically(binPath, bin, error)) return false;
  return writeFileAtomically(path, json, error);
}

}  // namespace host
