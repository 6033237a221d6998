// End-to-end runs of the result files for other programs and of the page, on the demo's scene
// (its sphere and dumbbell, with its drag): the .glb, .gltf and .ply read back by assimp and by
// Python's own modules (read_exports.py, run with the system's Python), compared with the
// same run's OBJ output and JSON report; the page opened in headless Chromium
// (tests/browser/page_test.mjs); and outputs that cannot be written refused by name.
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/app/shapes.h"
#include "host/files/meshfile.h"
#include "host/temp_dir.h"
#include "support/program_run.h"

namespace {

using host_test::TempDir;
using programtest::ProgramRun;
using programtest::runProgram;
using programtest::shellQuoted;

const std::string kData = TAUTSKIN_TEST_DATA;
const std::string kBrowserTest = kData + "/../browser";
const std::string kReadExports = kData + "/../e2e/read_exports.py";

// The demo's scene in the folder, and the arguments of its drag.
std::vector<std::string> demoScene(const TempDir &dir) {
  dir.write("demo_skin.obj", host::objTextOfShape(host::makeQuadSphere({0, 0, 0}, 1.45, 7)));
  dir.write("demo_body.obj", host::objTextOfShape(host::makeDumbbell()));
  return {
      "--skin", "demo_skin.obj", "--body", "demo_body.obj", "--type", "wrap",         "--offset",
      "0.02",   "--steps",       "75",     "--step-pixels", "4",      "--pixel-size", "0.005"};
}

// The demo's drag, once per output (runs are repeatable to the bit, so each file holds the
// same result); the OBJ run writes the report too.
void runDemo(const TempDir &dir, const std::vector<std::vector<std::string>> &outputs) {
  for (const std::vector<std::string> &output : outputs) {
    std::vector<std::string> args = demoScene(dir);
    args.insert(args.end(), output.begin(), output.end());
    ProgramRun run = runProgram(dir, args);
    ASSERT_EQ(run.status, 0) << output[1] << "\n" << run.err;
    std::string bin = output[1] == "r.gltf" ? " and r.bin" : "";
    EXPECT_NE(run.out.find("wrote  " + output[1] + bin + "\n"), std::string::npos) << run.out;
  }
}

// The command's output (stdout and stderr), and its exit status in `status`.
std::string commandOutput(const std::string &command, int &status) {
  std::string output;
  FILE *pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return "popen failed";
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  status = pclose(pipe);
  return output;
}

// The tests' npm packages (tests/browser: playwright-core, gltf-validator) are installed; when
// not, the tests that need them skip, unless TAUTSKIN_REQUIRE_BROWSER is set (./test.sh sets
// it), and then they fail.
bool npmPackagesInstalled() {
  return std::filesystem::exists(kBrowserTest + "/node_modules/playwright-core") &&
         std::filesystem::exists(kBrowserTest + "/node_modules/gltf-validator");
}
bool npmPackagesRequired() {
  return std::getenv("TAUTSKIN_REQUIRE_BROWSER") != nullptr;
}

std::vector<host::Point3> objPoints(const std::string &path) {
  host::MeshFile file;
  std::string error;
  EXPECT_TRUE(host::readObjFile(path, file, error)) << error;
  return file.layers.empty() ? std::vector<host::Point3>() : file.layers[0].points;
}

const aiMesh *meshNamed(const aiScene *scene, const std::string &name) {
  for (unsigned i = 0; i < scene->mNumMeshes; ++i)
    if (name == scene->mMeshes[i]->mName.C_Str()) return scene->mMeshes[i];
  return nullptr;
}

// The mesh's vertices are the points as floats, in their order.
void expectFloatPositions(const aiMesh *mesh, const std::vector<host::Point3> &points,
                          const std::string &what) {
  ASSERT_NE(mesh, nullptr) << what;
  ASSERT_EQ(mesh->mNumVertices, points.size()) << what;
  size_t differing = 0;
  for (size_t i = 0; i < points.size(); ++i)
    for (int k = 0; k < 3; ++k) differing += mesh->mVertices[i][k] != float(points[i][size_t(k)]);
  EXPECT_EQ(differing, 0u) << what;
}

TEST(HostExports, AssimpReadsTheRunsPositionsAndPolygons) {
  TempDir dir;
  runDemo(dir, {{"-o", "r.obj"},
                {"-o", "r.glb", "--output-body", "yes"},
                {"-o", "r.gltf"},
                {"-o", "r.ply", "--output-body", "yes"}});
  std::vector<host::Point3> after = objPoints(dir.file("r.obj"));
  std::vector<host::Point3> before = objPoints(dir.file("demo_skin.obj"));
  std::vector<host::Point3> body = objPoints(dir.file("demo_body.obj"));
  host::MeshFile skinFile;
  std::string error;
  ASSERT_TRUE(host::readObjFile(dir.file("demo_skin.obj"), skinFile, error)) << error;
  size_t polygons = skinFile.layers[0].polygons.size(), triangles = 0;
  for (const host::MeshPolygon &p : skinFile.layers[0].polygons) triangles += p.points.size() - 2;

  for (const char *name : {"r.glb", "r.gltf"}) {
    Assimp::Importer importer;
    const aiScene *scene = importer.ReadFile(dir.file(name), 0);
    ASSERT_NE(scene, nullptr) << name << ": " << importer.GetErrorString();
    const aiMesh *skin = meshNamed(scene, "skin");
    expectFloatPositions(skin, after, std::string(name) + " skin");
    EXPECT_EQ(skin->mNumFaces, triangles) << name;
    // The morph target: the skin before the drag, within a float's rounding.
    ASSERT_EQ(skin->mNumAnimMeshes, 1u) << name;
    const aiAnimMesh *target = skin->mAnimMeshes[0];
    ASSERT_EQ(target->mNumVertices, before.size()) << name;
    double farthest = 0;
    for (size_t i = 0; i < before.size(); ++i)
      for (int k = 0; k < 3; ++k)
        farthest = std::max(farthest, std::abs(target->mVertices[i][k] - before[i][size_t(k)]));
    EXPECT_LT(farthest, 1e-6) << name;
    if (std::string(name) == "r.glb")
      expectFloatPositions(meshNamed(scene, "body"), body, "r.glb body");
    else
      EXPECT_EQ(scene->mNumMeshes, 1u) << "a .gltf without --output-body holds the skin alone";
  }

  // PLY keeps the polygons as they are; assimp reads its doubles as floats.
  Assimp::Importer importer;
  const aiScene *scene = importer.ReadFile(dir.file("r.ply"), 0);
  ASSERT_NE(scene, nullptr) << importer.GetErrorString();
  ASSERT_GE(scene->mNumMeshes, 1u);
  const aiMesh *skin = scene->mMeshes[0];
  ASSERT_EQ(skin->mNumFaces, polygons);
  size_t differing = 0;
  for (unsigned f = 0; f < skin->mNumFaces; ++f) {
    const aiFace &face = skin->mFaces[f];
    const std::vector<uint32_t> &corners = skinFile.layers[0].polygons[f].points;
    ASSERT_EQ(face.mNumIndices, corners.size()) << "face " << f;
    for (unsigned c = 0; c < face.mNumIndices; ++c)
      for (int k = 0; k < 3; ++k)
        differing += skin->mVertices[face.mIndices[c]][k] != float(after[corners[c]][size_t(k)]);
  }
  EXPECT_EQ(differing, 0u) << "PLY corners that are not the OBJ's positions as floats";
}

// Python's struct and json over the files: PLY's doubles bit for bit, glTF's floats, the
// figures of each point against the report (read_exports.py says what it checked).
TEST(HostExports, PythonReadsThePositionsAndTheReportsFigures) {
  TempDir dir;
  runDemo(
      dir,
      {{"-o", "r.obj", "--report", "r.json"}, {"-o", "r.glb"}, {"-o", "r.gltf"}, {"-o", "r.ply"}});
  std::string command = "/usr/bin/python3 " + shellQuoted(kReadExports);
  for (const char *f : {"demo_skin.obj", "r.obj", "r.json", "r.ply", "r.glb", "r.gltf"})
    command += " " + shellQuoted(dir.file(f));
  int status = -1;
  std::string output = commandOutput(command, status);
  EXPECT_EQ(status, 0) << output;
  for (const char *line :
       {"checked PLY positions of 296 points bit for bit", "checked PLY distances",
        "checked PLY inside", "checked r.glb: 296 positions as floats",
        "checked r.gltf: 296 positions as floats"})
    EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
}

// The page of the demo's drag with its frames, in headless Chromium: no console error, nothing
// fetched, the scene's counts and figures those of the run's report, and a view that differs
// from the empty scene. Skips when tests/browser has not been installed
// (scripts/install-deps.sh browser), unless TAUTSKIN_REQUIRE_BROWSER is set.
// Runs page_test.mjs on the page and the report in the folder; answers its output and sets
// `status` to its exit status.
std::string testPage(const TempDir &dir, const std::string &expected, int &status) {
  return commandOutput("node " + shellQuoted(kBrowserTest + "/page_test.mjs") + " " +
                           shellQuoted(dir.file("page.html")) + " " +
                           shellQuoted(dir.file("r.json")) + " " + shellQuoted(dir.path.string()) +
                           " " + shellQuoted(expected),
                       status);
}

TEST(HostPage, OpensInChromiumWithTheRunsScene) {
  if (!npmPackagesInstalled() && !npmPackagesRequired())
    GTEST_SKIP() << "the npm packages of tests/browser are not installed";
  {
    // The demo's drag with its frames: the slider has every frame the recorder drew.
    TempDir dir;
    runDemo(dir, {{"--html", "page.html", "--report", "r.json", "--frames", "frames",
                   "--frame-every", "5"}});
    size_t frames = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path / "frames"))
      frames += entry.path().extension() == ".png";
    int status = -1;
    std::string output = testPage(dir, "{\"frames\": " + std::to_string(frames) + "}", status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("page ok"), std::string::npos) << output;
  }
  {
    // A skin left as it is around the box: a triangle from the box's centre (a point inside,
    // cutting the body), one above it and one standing through that one (a crossing pair).
    // Without frames the slider goes from before to after.
    TempDir dir;
    std::string skin = kData + "/skin_triangles_at_box.obj";
    ProgramRun run = runProgram(
        dir, {"--skin", skin, "--body", kData + "/body_box.obj", "--type", "normal", "--offset",
              "0", "--steps", "0", "--report", "r.json", "--html", "page.html"});
    ASSERT_EQ(run.status, 0) << run.err;
    int status = -1;
    std::string output =
        testPage(dir, "{\"frames\": 2, \"problemPoints\": 1, \"crossingPolygons\": 2}", status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("page ok"), std::string::npos) << output;
  }
}

// The format's reference validator (gltf-validator from npm) finds no error and no warning in
// the demo's .glb with the body and its .gltf, nor in the .glb of a skin with a point on no
// polygon (its figures without a value).
TEST(HostExports, TheValidatorFindsNoIssueInTheGltfFiles) {
  if (!npmPackagesInstalled() && !npmPackagesRequired())
    GTEST_SKIP() << "the npm packages of tests/browser are not installed";
  TempDir dir;
  runDemo(dir, {{"-o", "r.glb", "--output-body", "yes"}, {"-o", "r.gltf"}});
  dir.write("loose.obj", "v 0 0 1\nv 1 0 1\nv 0 1 1\nv 1 1 1\nv 5 5 5\nf 1 2 3\nf 2 4 3\n");
  ProgramRun run = runProgram(
      dir, {"--skin", "loose.obj", "--body", kData + "/body_box.obj", "--type", "wrap", "--offset",
            "0.02", "--steps", "3", "-o", "loose.glb", "--output-body", "yes"});
  ASSERT_EQ(run.status, 0) << run.err;
  int status = -1;
  std::string output =
      commandOutput("node " + shellQuoted(kBrowserTest + "/validate_gltf.mjs") + " " +
                        shellQuoted(dir.file("r.glb")) + " " + shellQuoted(dir.file("r.gltf")) +
                        " " + shellQuoted(dir.file("loose.glb")),
                    status);
  EXPECT_EQ(status, 0) << output;
  for (const char *file : {"r.glb", "r.gltf", "loose.glb"})
    EXPECT_NE(output.find(std::string(file) + ": 0 errors, 0 warnings"), std::string::npos)
        << output;
}

// Outputs that cannot be written, or would write over an input, are refused before the drag
// with a line that names them.
TEST(HostExports, OutputsThatCannotBeWrittenAreRefused) {
  struct Row {
    const char *name;
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const Row rows[] = {
      {"a .gltf whose .bin is the skin", {"-o", "demo_skin.gltf"}, 2, "demo_skin.obj"},
      {"a .gltf whose .bin is a folder",
       {"-o", "folder.gltf"},
       3,
       "folder.bin: cannot write there"},
      {"a .glb in a missing folder",
       {"-o", "no/such/r.glb"},
       3,
       "no/such/r.glb: cannot write there"},
      {"a page in a missing folder",
       {"--html", "no/such/p.html"},
       3,
       "no/such/p.html: cannot write there"},
      {"the page over the report", {"--html", "r.json", "--report", "r.json"}, 2, "are one file"},
      {"the body in an OBJ",
       {"-o", "r.obj", "--output-body", "yes"},
       2,
       "--output-body: only a .gltf, .glb or .ply"},
      {"the body without -o", {"--output-body", "yes"}, 2, "--output-body needs -o"},
  };
  for (const Row &row : rows) {
    TempDir dir;
    std::filesystem::create_directory(dir.path / "folder.bin");
    std::vector<std::string> args = demoScene(dir);
    args.insert(args.end(), row.args.begin(), row.args.end());
    if (row.args[1] == "demo_skin.gltf") {
      // The .bin beside it is named after the skin's OBJ only through a link.
      std::filesystem::create_symlink("demo_skin.obj", dir.path / "demo_skin.bin");
    }
    ProgramRun run = runProgram(dir, args);
    EXPECT_EQ(run.status, row.status) << row.name << "\n" << run.err;
    EXPECT_NE(run.err.find(row.message), std::string::npos) << row.name << "\n" << run.err;
    EXPECT_EQ(run.out.find("builds"), std::string::npos) << row.name << ": the drag ran";
  }
}

}  // namespace
