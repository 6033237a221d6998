// Other mesh formats through assimp: one layer, corners split by the format welded back into
// shared points, polygons kept, and a plain OBJ written for the result.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "host/lib/meshfile.h"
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

TEST(AssimpFile, UnreadableFilesAreNamed) {
  host_test::TempDir dir;
  std::string path = dir.write("junk.ply", "ply\nformat nonsense\n");
  MeshFile file;
  std::string error;
  EXPECT_FALSE(host::readMeshFile(path, file, error));
  EXPECT_EQ(error.rfind(path + ": cannot read", 0), 0u) << error;
}

}  // namespace
