// The glTF and PLY writers on small records, read back by assimp: polygons of any size (PLY
// keeps them, glTF has their fans), points without a finite position, and the body beside the
// skin, which readers of PLY's vertex and face elements pass over.
#include "host/files/exportfile.h"

#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

namespace {

struct Read {
  Assimp::Importer importer;
  const aiScene *scene = nullptr;
};

void readBack(const std::string &bytes, const char *hint, Read &read) {
  read.scene = read.importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, hint);
  ASSERT_NE(read.scene, nullptr) << hint << ": " << read.importer.GetErrorString();
}

// A disc of `corners` points as one polygon, and a triangle on three of them.
host::ExportMesh disc(size_t corners) {
  host::ExportMesh mesh;
  std::vector<uint32_t> ring;
  for (size_t i = 0; i < corners; ++i) {
    double a = 2 * M_PI * double(i) / double(corners);
    mesh.points.push_back({std::cos(a), std::sin(a), 0.1});
    ring.push_back(uint32_t(i));
  }
  mesh.polygons = {ring, {0, 1, 2}};
  mesh.pointsBefore = mesh.points;
  for (host::Point3 &p : mesh.pointsBefore) p[2] = 1.0;
  mesh.pointFigures.push_back({"move", std::vector<double>(corners, 0.9), false});
  mesh.polygonFigures.push_back({"flipped", {0, 1}, true});
  return mesh;
}

// The JSON chunk of a .glb.
nlohmann::json glbJson(const std::string &glb) {
  uint32_t length = 0;
  std::memcpy(&length, glb.data() + 12, 4);
  return nlohmann::json::parse(glb.substr(20, length));
}

TEST(ExportFile, PolygonsOfAnySizeAsFacesAndFans) {
  for (size_t corners : {4, 255, 256, 1023}) {
    host::ExportMesh mesh = disc(corners);
    Read ply;
    readBack(host::plyBytes(mesh), "ply", ply);
    const aiMesh *skin = ply.scene->mMeshes[0];
    ASSERT_EQ(skin->mNumFaces, 2u) << corners;
    EXPECT_EQ(skin->mFaces[0].mNumIndices, corners);
    EXPECT_EQ(skin->mFaces[1].mNumIndices, 3u) << corners;

    std::string json, bin, error;
    ASSERT_TRUE(host::gltfBytes(mesh, true, "", json, bin, error)) << error;
    Read glb;
    readBack(json, "glb", glb);
    EXPECT_EQ(glb.scene->mMeshes[0]->mNumFaces, corners - 2 + 1) << corners;
    EXPECT_EQ(host::fanTriangles(mesh.polygons).size(), 3 * (corners - 2 + 1)) << corners;
  }
}

// A point at NaN and infinity keeps them in both files (but for glTF's figures); glTF's bounds,
// which readers use to frame the scene, hold the finite coordinates alone (the disc's point at y =
// -1 is the one without a position, so the bounds start at 0).
TEST(ExportFile, PointsWithoutAFinitePosition) {
  host::ExportMesh mesh = disc(4);
  mesh.points[3] = {NAN, INFINITY, 0.1};
  const double kMoves[4] = {0.25, NAN, INFINITY, 1e300};
  mesh.pointFigures[0].values.assign(kMoves, kMoves + 4);
  std::string json, bin, error;
  ASSERT_TRUE(host::gltfBytes(mesh, true, "", json, bin, error)) << error;
  nlohmann::json document = glbJson(json);
  int position = document["meshes"][0]["primitives"][0]["attributes"]["POSITION"];
  const nlohmann::json &accessor = document["accessors"][position];
  EXPECT_EQ(accessor["min"], nlohmann::json({-1.0, 0.0, float(0.1)})) << accessor.dump();
  EXPECT_EQ(accessor["max"], nlohmann::json({1.0, 1.0, float(0.1)})) << accessor.dump();
  // A figure without a finite value (glTF allows none) holds kNoGltfValue; one too large
  // for a float as well.
  const int move = document["meshes"][0]["primitives"][0]["attributes"]["_MOVE"];
  const int view = document["accessors"][move]["bufferView"];
  uint32_t jsonLength = 0;
  std::memcpy(&jsonLength, json.data() + 12, 4);
  const size_t at = 20 + jsonLength + 8 + size_t(document["bufferViews"][view]["byteOffset"]);
  float values[4];
  std::memcpy(values, json.data() + at, sizeof values);
  EXPECT_EQ(values[0], kMoves[0]);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(values[i], host::kNoGltfValue) << kMoves[i];

  Read ply;
  readBack(host::plyBytes(mesh), "ply", ply);
  EXPECT_TRUE(std::isnan(ply.scene->mMeshes[0]->mVertices[3].x));
  EXPECT_TRUE(std::isinf(ply.scene->mMeshes[0]->mVertices[3].y));
}

TEST(ExportFile, TheBodyBesideTheSkin) {
  host::ExportMesh mesh = disc(6);
  mesh.withBody = true;
  mesh.bodyPoints = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}};
  mesh.bodyPolygons = {{0, 1, 2, 3}, {0, 1, 4}};
  std::string json, bin, error;
  ASSERT_TRUE(host::gltfBytes(mesh, false, "the result.bin", json, bin, error)) << error;
  nlohmann::json document = nlohmann::json::parse(json);
  EXPECT_EQ(document["buffers"][0]["uri"], "the%20result.bin");
  EXPECT_EQ(document["buffers"][0]["byteLength"], bin.size());
  ASSERT_EQ(document["meshes"].size(), 2u);
  EXPECT_EQ(document["meshes"][1]["name"], "body");
  EXPECT_EQ(document["meshes"][0]["primitives"][0]["targets"].size(), 1u);
  EXPECT_FALSE(document["meshes"][1]["primitives"][0].contains("targets"));

  // PLY: a reader of vertex and face takes the skin and passes over the body's elements.
  Read ply;
  readBack(host::plyBytes(mesh), "ply", ply);
  ASSERT_EQ(ply.scene->mNumMeshes, 1u);
  EXPECT_EQ(ply.scene->mMeshes[0]->mNumFaces, 2u);
  EXPECT_EQ(ply.scene->mMeshes[0]->mNumVertices, 6u);
}

}  // namespace
