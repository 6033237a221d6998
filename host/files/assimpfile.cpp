// Mesh formats other than OBJ and LightWave (PLY, STL, glTF, FBX, ...) read through assimp
// into one layer: node transforms applied, polygons kept as they are (not triangulated), and
// points welded. Formats such as STL and glTF store a point once per corner or per normal;
// assimp's join only merges corners whose every attribute matches, so points at the same
// position are welded here as well, since the tool works on shared points.
//
// assimp believes what a file says: a PLY header's counts (checked beforehand, see
// checkPlyClaims) and a face's indices, which its validation step checks before any other
// step uses them; the welding below checks them again. It reads in a child process
// (readLayerInChild), so that a file it stops or loops on does not stop the host.
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#include <cstring>
#include <map>

#include "meshfile.h"
#include "message.h"

namespace host {
namespace {

struct PointKey {
  uint64_t bits[3];
  bool operator<(const PointKey &o) const { return std::memcmp(bits, o.bits, sizeof bits) < 0; }
};

PointKey keyOf(const Point3 &p) {
  PointKey key;
  for (int axis = 0; axis < 3; ++axis) {
    double v = p[axis] == 0 ? 0.0 : p[axis];  // -0 and +0 are one position
    std::memcpy(&key.bits[axis], &v, sizeof v);
  }
  return key;
}

// assimp's messages may quote the file; a message line shows this much of one.
constexpr size_t kMaxReaderMessageSize = 200;

// Every mesh of the scene into one layer, welding equal positions in first-seen order.
// False for a face naming a vertex its mesh does not have.
bool collectMeshes(const aiScene &scene, MeshLayer &layer) {
  std::map<PointKey, uint32_t> welded;
  for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
    const aiMesh &mesh = *scene.mMeshes[m];
    std::vector<uint32_t> pointOf(mesh.mNumVertices);
    for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
      const aiVector3D &a = mesh.mVertices[v];
      Point3 p = {double(a.x), double(a.y), double(a.z)};
      auto found = welded.emplace(keyOf(p), uint32_t(layer.points.size()));
      if (found.second) layer.points.push_back(p);
      pointOf[v] = found.first->second;
    }
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
      const aiFace &face = mesh.mFaces[f];
      if (face.mNumIndices < 2) continue;  // loose points are no polygons
      MeshPolygon polygon;
      polygon.type = face.mNumIndices == 2 ? kTypeCurve : kTypeFace;
      for (unsigned k = 0; k < face.mNumIndices; ++k) {
        if (face.mIndices[k] >= mesh.mNumVertices) return false;
        polygon.points.push_back(pointOf[face.mIndices[k]]);
      }
      layer.polygons.push_back(std::move(polygon));
    }
  }
  return true;
}

// The file's meshes through assimp, validated before its other steps use them.
bool importLayer(const std::string &path, MeshLayer &layer, std::string &error) {
  Assimp::Importer importer;
  const aiScene *scene =
      importer.ReadFile(path, aiProcess_ValidateDataStructure | aiProcess_JoinIdenticalVertices |
                                  aiProcess_PreTransformVertices);
  if (!scene || !scene->mRootNode || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE)) {
    error = path + ": cannot read: " + printable(importer.GetErrorString(), kMaxReaderMessageSize);
    return false;
  }
  if (collectMeshes(*scene, layer)) return true;
  error = path + ": cannot read: a face names a vertex its mesh does not have";
  return false;
}

}  // namespace

bool readImportedFile(const std::string &path, MeshFile &file, std::string &error) {
  file = MeshFile();
  file.path = path;
  file.format = MeshFormat::Imported;
  file.layers.resize(1);
  return checkPlyClaims(path, error) && readLayerInChild(path, importLayer, file.layers[0], error);
}

}  // namespace host
