// Other mesh formats through assimp: one layer, corners split by the format welded back into
// shared points, polygons kept, and a plain OBJ written for the result.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "host/files/meshfile.h"
#include "host/temp_dir.h"

namespace {

using host::MeshFile;

// An STL cube: every triangle repeats its three corners, 36 corners for 8 positions.
std::string stlCube() {
  const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                           {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  auto corner = [](int i) {
    return std::to_string(i & 1) + " " + std::to_string((i >> 1) & 1) + " " +
           std::to_string((i >> 2) & 1);
  };
  std::string text = "solid cube\n";
  for (const auto &f : faces) {
    const int tris[2][3] = {{f[0], f[1], f[2]}, {f[0], f[2], f[3]}};
    for (const auto &t : tris) {
      text += " facet normal 0 0 0\n  outer loop\n";
      for (int k : t) text += "   vertex " + corner(k) + "\n";
      text += "  endloop\n endfacet\n";
    }
  }
  return text + "endsolid cube\n";
}

// Checks that no two points share a position and every polygon names real points.
void expectWelded(const MeshFile &file, const std::string &what) {
  ASSERT_EQ(file.layers.size(), 1u) << what;
  const host::MeshLayer &layer = file.layers[0];
  std::set<host::Point3> distinct(layer.points.begin(), layer.points.end());
  EXPECT_EQ(distinct.size(), layer.points.size()) << what << ": points not welded";
  for (const host::MeshPolygon &p : layer.polygons)
    for (uint32_t index : p.points) ASSERT_LT(index, layer.points.size()) << what;
}

TEST(AssimpFile, WeldsCornersOfAnStlCube) {
  host_test::TempDir dir;
  std::string path = dir.write("cube.stl", stlCube());
  MeshFile file;
  std::string error;
  ASSERT_TRUE(host::readMeshFile(path, file, error)) << error;
  EXPECT_EQ(file.format, host::MeshFormat::Imported);
  expectWelded(file, "cube");
  const host::MeshLayer &layer = file.layers[0];
  EXPECT_EQ(layer.points.size(), 8u);
  ASSERT_EQ(layer.polygons.size(), 12u);
  // Every triangle keeps its corners' positions, so welding lost no geometry.
  std::set<std::set<uint32_t>> triangles;
  for (const host::MeshPolygon &p : layer.polygons) {
    EXPECT_EQ(p.type, host::kTypeFace);
    ASSERT_EQ(p.points.size(), 3u);
    triangles.insert({p.points.begin(), p.points.end()});
  }
  EXPECT_EQ(triangles.size(), 12u);

  // The result goes out as a plain OBJ and reads back the same.
  file.layers[0].points[0] = {-0.5, 0.1, 1.0 / 3.0};
  ASSERT_TRUE(host::writeMeshFile(file, dir.file("out.obj"), error)) << error;
  MeshFile again;
  ASSERT_TRUE(host::readMeshFile(dir.file("out.obj"), again, error)) << error;
  EXPECT_EQ(again.layers[0].points, file.layers[0].points);
  ASSERT_EQ(again.layers[0].polygons.size(), 12u);
  for (size_t i = 0; i < 12; ++i)
    EXPECT_EQ(again.layers[0].polygons[i].points, file.layers[0].polygons[i].points) << i;
  EXPECT_FALSE(host::writeMeshFile(file, dir.file("out.stl"), error));
  EXPECT_NE(error.find("use .obj"), std::string::npos) << error;
}

TEST(AssimpFile, RealModelsReadWelded) {
  const char *models[] = {"PLY/cube.ply", "PLY/Wuson.ply", "STL/Spider_binary.stl",
                          "STL/sphereWithHole.stl", "glTF2/BoxTextured-glTF/BoxTextured.gltf"};
  if (!std::filesystem::exists("/usr/share/assimp/models")) GTEST_SKIP();
  for (const char *model : models) {
    std::string path = std::string("/usr/share/assimp/models/") + model;
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    MeshFile file;
    std::string error;
    ASSERT_TRUE(host::readMeshFile(path, file, error)) << error;
    expectWelded(file, model);
    EXPECT_GT(file.layers[0].polygons.size(), 0u) << model;
  }
}

// A PLY header's counts are checked against the bytes after it before assimp reads the file,
// and assimp validates the faces' indices: a file that claims more than it holds, or names a
// vertex it does not have, is refused with a message naming the file, the claim or the index.
TEST(AssimpFile, FilesClaimingMoreThanTheyHoldAreRefused) {
  const std::string kHeader =
      "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
      "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n";
  const std::string kVertices = "0 0 0\n1 0 0\n0 1 0\n";
  // Three float vertices and two faces of three int indices, little-endian.
  std::string binary =
      "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\n"
      "property float y\nproperty float z\nelement face 1000\n"
      "property list uchar int vertex_indices\nend_header\n";
  for (float c : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) binary.append((char *)&c, 4);
  for (int face = 0; face < 2; ++face) {
    binary += char(3);
    for (int32_t i : {0, 1, 2}) binary.append((char *)&i, 4);
  }
  struct Row {
    const char *name;
    std::string text;
    std::string error;  // after "<path>: "; empty when the file must read
  };
  const Row rows[] = {
      {"ASCII header claiming two billion vertices",
       "ply\nformat ascii 1.0\nelement vertex 2000000000\nproperty float x\nproperty float y\n"
       "property float z\nend_header\n",
       "the PLY header claims 2000000000 \"vertex\" elements of at least 6 bytes each, more "
       "than the 0 bytes after the header hold"},
      {"binary header claiming 1000 faces for two", binary,
       "the PLY header claims 1000 \"face\" elements of at least 1 bytes each, more than the 62 "
       "bytes after the header hold"},
      {"element without properties claiming five million",
       kHeader.substr(0, kHeader.size() - 11) + "element junk 5000000\nend_header\n" + kVertices +
           "3 0 1 2\n",
       "the PLY header claims 5000000 \"junk\" elements of at least 1 bytes each, more than the "
       "26 bytes after the header hold"},
      {"count beyond 64 bits",
       "ply\nformat ascii 1.0\nelement vertex 99999999999999999999\nproperty float x\nend_header\n",
       "the PLY header's element \"vertex\" has the count \"99999999999999999999\""},
      {"header without its end", "ply\nformat ascii 1.0\nelement vertex 3\n",
       "the PLY header has no end_header line"},
      {"end_header glued to the next word (assimp would read on for ever)",
       "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nend_headerelement\n0\n",
       "the PLY header has no end_header line"},
      {"face naming a vertex far out of range", kHeader + kVertices + "3 0 1 100000000\n",
       "cannot read: Validation failed: aiMesh::mFaces[0]::mIndices[2] is out of range"},
      {"face naming the vertex just past the last", kHeader + kVertices + "3 0 1 3\n",
       "cannot read: Validation failed: aiMesh::mFaces[0]::mIndices[2] is out of range"},
      {"ASCII file ending without a newline", kHeader + kVertices + "3 0 1 2", ""},
  };
  for (const Row &row : rows) {
    host_test::TempDir dir;
    std::string path = dir.write("claims.ply", row.text);
    MeshFile file;
    std::string error;
    bool read = host::readMeshFile(path, file, error);
    EXPECT_EQ(read, row.error.empty()) << row.name << ": " << error;
    if (!row.error.empty()) {
      EXPECT_EQ(error, path + ": " + row.error) << row.name;
    } else if (read) {
      expectWelded(file, row.name);
      EXPECT_EQ(file.layers[0].points.size(), 3u) << row.name;
    }
  }
}

}  // namespace
