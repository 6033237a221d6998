// The tautskin-host program on files an attacker or an unlucky user might hand it: numbers
// at the ends of a double's range, counts the bytes cannot hold, names and tokens of any
// size. Each run ends with its documented exit status and, on failure, one line naming the
// file; none crashes (test.sh runs these again with the sanitizers).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/app/shapes.h"
#include "host/files/meshfile.h"
#include "host/temp_dir.h"
#include "support/mesh_corpus.h"
#include "support/program_run.h"

namespace {

using host_test::TempDir;
using programtest::ProgramRun;
using programtest::runProgram;

const std::string kData = TAUTSKIN_TEST_DATA;

// A LightWave object of three points whose POLS chunk holds `count` polygons of no corners.
std::string cornerlessPolygons(size_t count) {
  std::string bytes = "FORM....LWO2PNTS";
  auto u4 = [&](size_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes += char((v >> shift) & 0xFF);
  };
  u4(36);
  for (float c : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) {
    uint32_t bits;
    std::memcpy(&bits, &c, 4);
    u4(bits);
  }
  bytes += "POLS";
  u4(4 + 2 * count);
  bytes += "FACE" + std::string(2 * count, '\0');
  std::string size;
  for (int shift = 24; shift >= 0; shift -= 8) size += char(((bytes.size() - 8) >> shift) & 0xFF);
  return bytes.replace(4, 4, size);
}

const std::string kPlyHeader =
    "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
    "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n";

// A test mesh with every coordinate scaled by 2^exponent, written as a plain OBJ.
std::string scaledCopy(const TempDir &dir, const std::string &name, int exponent) {
  host::MeshFile file;
  std::string error;
  EXPECT_TRUE(host::readMeshFile(kData + "/" + name, file, error)) << error;
  for (host::Point3 &p : file.layers[0].points)
    for (double &c : p) c = std::ldexp(c, exponent);
  return dir.write(std::to_string(exponent) + "-" + name, host::plainObjText(file));
}

// The count K of the summary's "body   K of N skin points within the offset", or -1.
long withinCount(const std::string &summary) {
  size_t at = summary.find(" skin points within the offset");
  long count = -1;
  if (at != std::string::npos)
    std::sscanf(summary.c_str() + summary.rfind('\n', at) + 1, "body %ld of", &count);
  return count;
}

// A number as the command line takes it back exactly.
std::string exactText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// A skin point at NaN or infinity, and bodies at the ends of a double's range: the run ends
// normally, the summary counts the points it left out, and the picture is drawn. The body at
// +-1e308 draws the warnings that the scene is beyond the scale the tool holds and that the
// panel's offset is below its float resolution.
TEST(HostileInput, NumbersAtTheEndsOfADoubleRunToTheSummary) {
  const std::string stlWithNaN =
      "solid s\n"
      " facet normal 0 0 1\n  outer loop\n   vertex 0 0 0.6\n   vertex 1 0 0.6\n"
      "   vertex nan 1 0.6\n  endloop\n endfacet\n"
      " facet normal 0 0 1\n  outer loop\n   vertex 0 0 0.6\n   vertex 1 0 0.6\n"
      "   vertex 0 -1 inf\n  endloop\n endfacet\n"
      " facet normal 0 0 1\n  outer loop\n   vertex 0 0 0.6\n   vertex 1 0 0.6\n"
      "   vertex 0.5 0.5 0.7\n  endloop\n endfacet\n"
      "endsolid s\n";
  const std::string farBody =
      "v 1e308 0 0\nv 1e308 1 0\nv 1e308 0 1\nv -1e308 0 0\nv -1e308 1 0\nv -1e308 0 1\n"
      "f 1 2 3\nf 4 5 6\n";
  struct Row {
    const char *name;
    std::string skin, body;  // file names in the test's folder or paths
    std::vector<std::string> expected;
    std::vector<std::string> warnings;  // the start of each stderr line; none: stderr stays empty
  };
  const Row rows[] = {
      {"skin points at NaN and infinity",
       "nan.stl",
       kData + "/body_box.obj",
       {"skin   nan.stl: 5 points (5 selected), 3 polygons",
        "skin   2 of 5 skin points without a finite position"},
       {}},
      {"body of two small triangles at +-1e308",
       kData + "/skin_sphere.obj",
       "far.obj",
       {"pixel size 4e+305 model units", "body   0 of 56 skin points within the offset"},
       {"tautskin-host: warning: the scene spans 2e+308 model units, beyond the 1e+76",
        "tautskin-host: warning: the offset 0.0001 is below the float resolution of the body's "
        "coordinates"}},
      // The skin's own figures do not depend on how far the body reaches.
      {"box body and one triangle at x = 1e300",
       kData + "/skin_sphere.obj",
       "reach.obj",
       {"\nflips  0 of 54 skin polygons", " (108 edges)\n",
        "\ndist   skin points to the body: min 9.67076e-05, median 0.109058"},
       {"tautskin-host: warning: the scene spans 1e+300 model units, beyond the 1e+76",
        "tautskin-host: warning: the offset 0.0001 is below the float resolution",
        "tautskin-host: warning: the drag's amount 3.2e+298 (4 moves) is over 2 times the "
        "farthest skin point's distance to the body (0.604536): the skin reaches the body"}},
  };
  for (const Row &row : rows) {
    TempDir dir;
    dir.write("nan.stl", stlWithNaN);
    dir.write("far.obj", farBody);
    dir.write("reach.obj", host_test::readAll(kData + "/body_box.obj") +
                               "v 1e300 0 0\nv 1e300 1 0\nv 1e300 0 1\nf -3 -2 -1\n");
    ProgramRun run = runProgram(dir, {"--skin", row.skin, "--body", row.body, "--type", "wrap",
                                      "--steps", "4", "-o", "out.obj", "--png", "run.png"});
    EXPECT_EQ(run.status, 0) << row.name << "\n" << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), long(row.warnings.size()))
        << row.name << ": " << run.err;
    size_t at = 0;
    for (const std::string &warning : row.warnings) {
      EXPECT_EQ(run.err.compare(at, warning.size(), warning), 0) << row.name << ": " << run.err;
      at = run.err.find('\n', at) + 1;
    }
    for (const std::string &text : row.expected)
      EXPECT_NE(run.out.find(text), std::string::npos) << row.name << ": " << text << "\n"
                                                       << run.out;
    EXPECT_EQ(host_test::readAll(dir.file("run.png")).substr(1, 3), "PNG") << row.name;
  }

  // The summary's distance check near the small end of a double's range: the same scene
  // scaled by a power of two (no point selected, so that only the host's figures are
  // compared) counts the same points within the offset. (At the large end the module clamps
  // the offset; the bodies above cover large coordinates.)
  TempDir dir;
  std::string noPoints = dir.write("none.txt", "");
  long expected = -1;
  for (int exponent : {0, -1000}) {
    ProgramRun run = runProgram(
        dir, {"--skin", scaledCopy(dir, "skin_sphere.obj", exponent), "--body",
              scaledCopy(dir, "body_box.obj", exponent), "--type", "normal", "--steps", "0",
              "--select", noPoints, "--offset", exactText(std::ldexp(0.6, exponent))});
    ASSERT_EQ(run.status, 0) << "scale 2^" << exponent << "\n" << run.err;
    if (exponent == 0) expected = withinCount(run.out);
    EXPECT_EQ(withinCount(run.out), expected) << "scale 2^" << exponent << "\n" << run.out;
  }
  EXPECT_GT(expected, 0);
}

// Files that claim more than their bytes hold, name points they do not have, or hide a line
// behind bytes past ASCII: each is refused with one line naming the file and the fault. A
// UTF-8 byte order mark is read past, and the run gives the result of the same file without.
TEST(HostileInput, ReadersRefuseWhatTheBytesCannotHold) {
  const std::string body = kData + "/body_box.obj", skin = kData + "/skin_sphere.obj";
  struct Row {
    const char *name;
    const char *file;
    std::string content;
    bool asSkin;
    std::string message;
  };
  const Row rows[] = {
      {"PLY header claiming two billion vertices", "claim.ply",
       "ply\nformat ascii 1.0\nelement vertex 2000000000\nproperty float x\nproperty float y\n"
       "property float z\nend_header\n",
       true,
       "claim.ply: the PLY header claims 2000000000 \"vertex\" elements of at least 6 bytes each, "
       "more than the 0 bytes after the header hold"},
      {"PLY face naming a vertex far out of range", "index.ply",
       kPlyHeader + "0 0 0\n1 0 0\n0 1 0\n3 0 1 100000000\n", false,
       "index.ply: cannot read: Validation failed: aiMesh::mFaces[0]::mIndices[2] is out of range"},
      {"LightWave POLS chunk of 5 million polygons without corners", "empty.lwo",
       cornerlessPolygons(5000000), true,
       "empty.lwo: the skin has no polygons (faces, patches or subdivision surfaces of 3 or more "
       "points)"},
      {"PLY that assimp's reader stops on (it frees memory it never allocated)", "stops.ply",
       std::string("ply\nformat ascii ta \nelement vertex 8    \nproperty float32 x  ou\n"
                   "element vertex 24\nproperty uint nx\n000\nend_header\n1.000") +
           std::string(7, '\0') + "\n\n0 -.00000-1.0$clr.specuarf 4 0 4 6  f 0 4 6\n 60\n\n",
       true, "stops.ply: cannot read: the reader stopped on this file ("},
      {"polygon of more corners than a polygon of the modeller holds", "large.obj",
       [] {
         std::string text, face = "f";
         for (int i = 0; i < 50000; ++i) {
           double a = 2 * M_PI * i / 50000;
           text += "v " + std::to_string(std::cos(a)) + " " + std::to_string(std::sin(a)) + " 0\n";
           face += " " + std::to_string(i + 1);
         }
         return "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n" + text + face + "\n";
       }(),
       true,
       "large.obj: polygon 2 has 50000 corners, more than the 1023 a polygon of the modeller "
       "holds; split it before the run"},
      {"OBJ keyword behind a byte order mark past the start", "late.obj",
       "v 0 0 0\n\xEF\xBB\xBFv 1 0 0\nv 0 1 0\nf 1 2 3\n", true,
       "late.obj:2: keyword \"\\xEF\\xBB\\xBFv\" is not plain ASCII"},
  };
  for (const Row &row : rows) {
    TempDir dir;
    std::string file = dir.write(row.file, row.content);
    size_t entries = dir.entryCount();
    ProgramRun run = runProgram(dir, {"--skin", row.asSkin ? row.file : skin, "--body",
                                      row.asSkin ? body : row.file, "-o", "out.obj"});
    EXPECT_EQ(run.status, 3) << row.name << "\n" << run.err;
    EXPECT_EQ(run.err.rfind("tautskin-host: " + row.message, 0), 0u) << row.name << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << row.name << ": " << run.err;
    EXPECT_EQ(run.out, "") << row.name;
    EXPECT_EQ(dir.entryCount(), entries) << row.name << ": the run left a file behind";
  }

  // The skin with a byte order mark moves exactly as it does without one, and keeps the mark.
  TempDir dir;
  std::string text = host_test::readAll(skin);
  dir.write("plain.obj", text);
  dir.write("marked.obj", "\xEF\xBB\xBF" + text);
  for (const char *name : {"plain", "marked"}) {
    ProgramRun run =
        runProgram(dir, {"--skin", std::string(name) + ".obj", "--body", body, "--type", "wrap",
                         "--steps", "6", "-o", std::string(name) + "-out.obj"});
    ASSERT_EQ(run.status, 0) << name << "\n" << run.err;
    EXPECT_EQ(run.err, "") << name;
  }
  std::string plainOut = host_test::readAll(dir.file("plain-out.obj"));
  EXPECT_NE(plainOut, text) << "the drag moved nothing";
  EXPECT_EQ(host_test::readAll(dir.file("marked-out.obj")), "\xEF\xBB\xBF" + plainOut);
}

// A claimed count the bytes cannot hold costs little: refused within seconds and a small
// part of the memory the claim would take. The limits are generous (a sanitizer build on a
// busy machine stays far inside them); the faults they catch took hours and gigabytes, or
// 6.5 s and 289 MB.
TEST(HostileInput, ClaimedCountsCostLittleTimeAndMemory) {
  const double kSeconds = 30;
  const long kMemoryKb = 200 * 1024;
  std::string binaryClaim =
      "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\n"
      "property float y\nproperty float z\nelement face 1000000000\n"
      "property list uchar int vertex_indices\nend_header\n" +
      std::string(36 + 13, '\0');
  struct Row {
    const char *name;
    const char *file;
    std::string content;
    std::string message;
  } rows[] = {
      {"ASCII PLY header claiming two billion vertices", "claim.ply",
       "ply\nformat ascii 1.0\nelement vertex 2000000000\nproperty float x\nproperty float y\n"
       "property float z\nend_header\n",
       "claim.ply: the PLY header claims 2000000000 \"vertex\" elements"},
      {"binary PLY header claiming a billion faces", "faces.ply", binaryClaim,
       "faces.ply: the PLY header claims 1000000000 \"face\" elements"},
      {"LightWave POLS chunk of 5 million polygons without corners", "empty.lwo",
       cornerlessPolygons(5000000), "empty.lwo: the skin has no polygons"},
      // assimp believes the counts and allocates for them in its child process, which the
      // host's address-space cap stops (it grew to 6.8 GB in its 10 s without one).
      {"OFF header claiming a billion vertices and faces", "claim.off",
       "OFF\n1000000000 1000000000 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
       "claim.off: cannot read: "},
  };
  // The reader's child may take its address-space cap (2 GiB over the host's) and no more.
  const long kChildMemoryKb = 3 * 1024 * 1024;
  for (const Row &row : rows) {
    TempDir dir;
    dir.write(row.file, row.content);
    programtest::MeasuredRun run = programtest::runProgramMeasured(
        dir, {"--skin", row.file, "--body", kData + "/body_box.obj"}, kSeconds);
    EXPECT_FALSE(run.stopped) << row.name << ": still running after " << kSeconds << " s";
    EXPECT_EQ(run.status, 3) << row.name << "\n" << run.err;
    EXPECT_EQ(run.err.rfind("tautskin-host: " + row.message, 0), 0u) << row.name << ": " << run.err;
    EXPECT_LT(run.peakMemoryKb, kMemoryKb) << row.name;
    EXPECT_LT(run.processPeakKb, kChildMemoryKb) << row.name;
  }
}

// Geometry whose boxes overlap everywhere costs the host's own checks (the report's crossings
// and distances, the summary's distance check) no more than the tool's builds: a fan of long
// thin triangles round one hub, and a detailed body beside a floor 1,000 times wider. Each run is bounded in
// time to catch a check that grows with the square of the triangles (these runs took 30 s
// and more each), far above what the builds and checks take even in a sanitizer build.
TEST(HostileInput, ChecksOnFansAndFloorsCostAboutTheBuilds) {
  const double kSeconds = 20;
  auto fanDisc = [](int count) {
    host::Shape shape = corpus::toShape(corpus::fan(count, true));
    for (auto &p : shape.points) p[2] = 0.5;
    return shape;
  };
  host::Shape shellAndFloor = host::makeQuadSphere({0, 0, 0}, 1.0, 183);
  shellAndFloor.append({{{-1000, -1.2, -1000}, {1000, -1.2, -1000}, {1000, -1.2, 1000},
                         {-1000, -1.2, 1000}},
                        {{0, 3, 2, 1}}});
  const host::Shape box = host::makeBox({-0.8, -0.8, -0.4}, {0.8, 0.8, 0.2}, 4);
  struct Row {
    const char *name;
    host::Shape skin, body;
    std::string summary;  // stdout holds it
  } rows[] = {
      {"fan skin of 40,000 triangles round one hub", fanDisc(40000), box,
       "\ncross  0 pairs of skin polygons cross each other; 0 skin polygons cut the body"},
      {"8,000-point skin over a body beside a floor 1,000 times wider",
       host::makeQuadSphere({0, 0, 0}, 1.5, 37), shellAndFloor,
       "\nbody   108 of 8216 skin points within the offset (0.02) of the body; nearest "},
  };
  for (const Row &row : rows) {
    TempDir dir;
    dir.write("skin.obj", host::objTextOfShape(row.skin));
    dir.write("body.obj", host::objTextOfShape(row.body));
    programtest::MeasuredRun run = programtest::runProgramMeasured(
        dir, {"--skin", "skin.obj", "--body", "body.obj", "--type", "wrap", "--steps", "1",
              "--offset", "0.02"},
        kSeconds);
    EXPECT_FALSE(run.stopped) << row.name << ": still running after " << kSeconds << " s";
    EXPECT_EQ(run.status, 0) << row.name << "\n" << run.err;
    EXPECT_NE(run.out.find(row.summary), std::string::npos) << row.name << "\n" << run.out;
  }
}

// The permission bits of a file, or -1.
int modeOf(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Output names are checked before the drag runs; a target is replaced whole, keeps its mode
// (a new one takes the umask's), is written through a symbolic link, and no temporary file
// outlives the run, not even one the run was killed in.
TEST(HostileInput, OutputsAreCheckedFirstAndReplacedWhole) {
  const std::string skin = kData + "/skin_sphere.obj", body = kData + "/body_box.obj";
  const std::string longName = std::string(246, 'n') + ".obj";
  const std::string tooLong = std::string(296, 'n') + ".obj";
  struct Row {
    const char *name;
    std::function<void(const TempDir &)> prepare;
    std::vector<std::string> outputs;  // appended to the command line
    std::string shellPrefix;
    int status;
    std::string message;  // the stderr line after "tautskin-host: "; empty for none
    int newFiles;         // in the folder the program runs in
    std::function<void(const TempDir &, const char *)> check;
  };
  auto nothing = [](const TempDir &) {};
  // name, prepare, outputs, shell prefix, status, message, new files, check
  const Row rows[] = {
      {"output name of 250 bytes",
       nothing,
       {"-o", longName},
       "",
       0,
       "",
       1,
       [&](const TempDir &dir, const char *name) {
         EXPECT_EQ(host_test::readAll(dir.file(longName)).substr(0, 9), "# A unit ") << name;
       }},
      {"output name of 300 bytes, refused before the drag",
       nothing,
       {"-o", tooLong},
       "",
       3,
       tooLong + ": cannot write there: File name too long",
       0,
       nullptr},
      {"picture name of 300 bytes, refused before the drag",
       nothing,
       {"-o", "out.obj", "--png", tooLong + ".png"},
       "",
       3,
       tooLong + ".png: cannot write there: File name too long",
       0,
       nullptr},
      {"output that is a folder",
       [](const TempDir &dir) { mkdir(dir.file("out.obj").c_str(), 0755); },
       {"-o", "out.obj"},
       "",
       3,
       "out.obj: cannot write there: a folder",
       0,
       nullptr},
      {"target's mode kept",
       [](const TempDir &dir) { chmod(dir.write("out.obj", "old\n").c_str(), 0604); },
       {"-o", "out.obj"},
       "",
       0,
       "",
       0,
       [](const TempDir &dir, const char *name) {
         EXPECT_EQ(modeOf(dir.file("out.obj")), 0604) << name;
         EXPECT_NE(host_test::readAll(dir.file("out.obj")), "old\n") << name;
       }},
      {"new file takes the umask's mode",
       nothing,
       {"-o", "out.obj"},
       "umask 027 && ",
       0,
       "",
       1,
       [](const TempDir &dir, const char *name) {
         EXPECT_EQ(modeOf(dir.file("out.obj")), 0640) << name;
       }},
      {"symbolic link written through",
       [](const TempDir &dir) {
         mkdir(dir.file("real").c_str(), 0755);
         dir.write("real/target.obj", "old\n");
         symlink("real/target.obj", dir.file("link.obj").c_str());
       },
       {"-o", "link.obj"},
       "",
       0,
       "",
       0,
       [](const TempDir &dir, const char *name) {
         EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.obj"))) << name;
         EXPECT_EQ(host_test::readAll(dir.file("real/target.obj")).substr(0, 9), "# A unit ")
             << name;
         EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("real")),
                                 std::filesystem::directory_iterator()),
                   1)
             << name;
       }},
      // The link's text names a file from the link's own folder, not from the folder the
      // program runs in, where a file of that name stays as it was.
      {"relative symbolic link in another folder written through",
       [](const TempDir &dir) {
         mkdir(dir.file("links").c_str(), 0755);
         mkdir(dir.file("links/real").c_str(), 0755);
         mkdir(dir.file("real").c_str(), 0755);
         dir.write("links/real/target.obj", "old\n");
         dir.write("real/target.obj", "old\n");
         symlink("real/target.obj", dir.file("links/link.obj").c_str());
       },
       {"-o", "links/link.obj"},
       "",
       0,
       "",
       0,
       [](const TempDir &dir, const char *name) {
         EXPECT_TRUE(std::filesystem::is_symlink(dir.file("links/link.obj"))) << name;
         EXPECT_EQ(host_test::readAll(dir.file("links/real/target.obj")).substr(0, 9), "# A unit ")
             << name;
         EXPECT_EQ(host_test::readAll(dir.file("real/target.obj")), "old\n") << name;
         EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("links/real")),
                                 std::filesystem::directory_iterator()),
                   1)
             << name;
       }},
      {"dangling symbolic link: its file is made",
       [](const TempDir &dir) {
         mkdir(dir.file("real").c_str(), 0755);
         symlink("real/new.obj", dir.file("link.obj").c_str());
       },
       {"-o", "link.obj"},
       "",
       0,
       "",
       0,
       [](const TempDir &dir, const char *name) {
         EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.obj"))) << name;
         EXPECT_EQ(host_test::readAll(dir.file("real/new.obj")).substr(0, 9), "# A unit ") << name;
       }},
  };
  for (const Row &row : rows) {
    TempDir dir;
    row.prepare(dir);
    size_t entries = dir.entryCount();
    std::vector<std::string> args = {"--skin", skin,   "--body",  body,
                                     "--type", "wrap", "--steps", "5"};
    args.insert(args.end(), row.outputs.begin(), row.outputs.end());
    ProgramRun run = runProgram(dir, args, row.shellPrefix);
    EXPECT_EQ(run.status, row.status) << row.name << "\n" << run.err;
    if (row.message.empty()) {
      EXPECT_EQ(run.err, "") << row.name;
    } else {
      EXPECT_EQ(run.err, "tautskin-host: " + row.message + "\n") << row.name;
      EXPECT_EQ(run.out, "") << row.name << ": the drag ran before the names were checked";
    }
    EXPECT_EQ(dir.entryCount(), entries + row.newFiles) << row.name << ": a file left behind";
    if (row.check) row.check(dir, row.name);
  }
}

// One file under two names: an output that is an input or another output, through another
// spelling, an absolute path, a symbolic link or a hard link, is refused before the drag and
// nothing is written; a body that is the skin's layer is refused, and a body named twice is
// read once. Inputs that are no regular file (a FIFO without a writer, a folder) are refused
// with one line before anything opens them (the run would block for ever on the FIFO).
TEST(HostileInput, OneFileUnderAnyNameAndInputsThatWouldBlock) {
  struct Row {
    const char *name;
    std::vector<std::string> args;  // in the folder holding s.obj, b.obj and the others below
    int status;
    std::string message;  // the one stderr line after "tautskin-host: "; empty: none expected
    std::vector<std::string> summary;  // stdout holds each
  };
  const Row rows[] = {
      {"report over the body's file",
       {"--skin", "s.obj", "--body", "b.obj", "--report", "b.obj"},
       2,
       "--report b.obj is the file of --body b.obj: the run would write over what it reads; "
       "name another file",
       {}},
      {"picture over the skin's file, by a link",
       {"--skin", "s.obj", "--body", "b.obj", "--png", "link-to-s.obj"},
       2,
       "--png link-to-s.obj is the file of --skin s.obj: the run would write over what it "
       "reads; name another file",
       {}},
      {"result over the drag script, by a hard link",
       {"--skin", "s.obj", "--body", "b.obj", "--script", "drag.txt", "-o", "hard-drag.obj"},
       2,
       "-o hard-drag.obj is the file of --script drag.txt: the run would write over what it "
       "reads; name another file",
       {}},
      {"result and report one new file, spelled two ways",
       {"--skin", "s.obj", "--body", "b.obj", "-o", "x.obj", "--report", "./x.obj"},
       2,
       "-o x.obj and --report ./x.obj are one file: give each output its own",
       {}},
      {"body that is the skin, by another spelling",
       {"--skin", "s.obj", "--body", "./s.obj"},
       2,
       "s.obj is the skin; choose another layer for the body",
       {}},
      {"body that is the skin, by a symbolic link",
       {"--skin", "s.obj", "--body", "link-to-s.obj"},
       2,
       "s.obj is the skin; choose another layer for the body",
       {}},
      {"body named twice is read once",
       {"--skin", "s.obj", "--body", "b.obj", "--body", "./b.obj", "--steps", "2"},
       0,
       "",
       {"\ninside 0 of 56 skin points inside the body (closed; ", "\nbody   b.obj: 26 points"}},
      {"FIFO as the skin", {"--skin", "fifo", "--body", "b.obj"}, 3,
       "fifo: not a regular file (a FIFO)", {}},
      {"FIFO as a body", {"--skin", "s.obj", "--body", "fifo"}, 3,
       "fifo: not a regular file (a FIFO)", {}},
      {"FIFO as the selection", {"--skin", "s.obj", "--body", "b.obj", "--select", "fifo"}, 3,
       "fifo: not a regular file (a FIFO)", {}},
      {"FIFO as the drag script", {"--skin", "s.obj", "--body", "b.obj", "--script", "fifo"}, 3,
       "fifo: not a regular file (a FIFO)", {}},
      {"FIFO as the module", {"--skin", "s.obj", "--body", "b.obj", "--module", "fifo"}, 4,
       "fifo: not a regular file (a FIFO)", {}},
      {"folder as the skin", {"--skin", "folder", "--body", "b.obj"}, 3,
       "folder: not a regular file (a folder)", {}},
      {"device as a body", {"--skin", "s.obj", "--body", "/dev/null"}, 3,
       "/dev/null: not a regular file (a device)", {}},
  };
  for (const Row &row : rows) {
    TempDir dir;
    std::string skinText = host_test::readAll(kData + "/skin_sphere.obj");
    dir.write("s.obj", skinText);
    std::string bodyText = host_test::readAll(kData + "/body_box.obj");
    dir.write("b.obj", bodyText);
    std::string script = "down 0 0\nmove 1 0 0.01\nup 1 0\n";
    dir.write("drag.txt", script);
    ASSERT_EQ(symlink("s.obj", dir.file("link-to-s.obj").c_str()), 0);
    ASSERT_EQ(link(dir.file("drag.txt").c_str(), dir.file("hard-drag.obj").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    size_t entries = dir.entryCount();
    // A run that blocks is ended by the time limit, with its status 124.
    ProgramRun run = runProgram(dir, row.args, "timeout -s KILL 30 ");
    EXPECT_EQ(run.status, row.status) << row.name << "\n" << run.err;
    if (row.message.empty()) {
      EXPECT_EQ(run.err, "") << row.name;
    } else {
      EXPECT_EQ(run.err, "tautskin-host: " + row.message + "\n") << row.name;
      EXPECT_EQ(run.out.find("builds "), std::string::npos) << row.name << ": the drag ran";
    }
    for (const std::string &text : row.summary) {
      EXPECT_NE(run.out.find(text), std::string::npos) << row.name << ": " << text << "\n"
                                                       << run.out;
    }
    EXPECT_EQ(dir.entryCount(), entries) << row.name << ": a file was made";
    EXPECT_EQ(host_test::readAll(dir.file("s.obj")), skinText) << row.name;
    EXPECT_EQ(host_test::readAll(dir.file("b.obj")), bodyText) << row.name;
    EXPECT_EQ(host_test::readAll(dir.file("drag.txt")), script) << row.name;
  }
}

// Each output is written on its own: one that cannot be written (here past the file size
// limit, as on a full disk) gets its own line on stderr and the exit status 3, while the
// others are written and the summary printed, and nothing half-written is left. Frames that
// an earlier, longer run left in the frames' folder are removed, and the summary says so.
TEST(HostileInput, EachOutputIsWrittenOnItsOwn) {
  const std::string body = kData + "/body_box.obj";
  struct Row {
    const char *name;
    std::function<void(const TempDir &)> prepare;
    std::vector<std::string> args;  // after --skin dense.obj --body body
    std::string shellPrefix;
    int status;
    std::string message;  // the stderr line after "tautskin-host: "; empty: stderr empty
    std::vector<std::string> written, missing;  // files in the folder afterwards
    std::vector<std::string> summary;           // stdout holds each
  };
  auto nothing = [](const TempDir &) {};
  auto earlierFrames = [](const TempDir &dir) {
    mkdir(dir.file("frames").c_str(), 0755);
    for (int i = 1; i <= 12; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "frames/frame-%04d.png", i);
      dir.write(name, "an earlier run's frame");
    }
    dir.write("frames/notes.txt", "not a frame");
  };
  const Row rows[] = {
      {"the result past the file size limit: the picture and report still written",
       nothing,
       {"-o", "out.obj", "--png", "run.png", "--size", "64x64", "--report", "report.json"},
       "ulimit -c 0 && ulimit -f 200 && ",
       3,
       "out.obj: cannot write: File too large",
       {"run.png", "report.json"},
       {"out.obj"},
       {"wrote  run.png\n", "wrote  report.json\n", "\ninside "}},
      {"frames of an earlier, longer run are removed",
       earlierFrames,
       {"--frames", "frames", "--frame-every", "2", "--size", "64x64"},
       "",
       0,
       "",
       {"frames/frame-0001.png", "frames/frame-0004.png", "frames/notes.txt"},
       {"frames/frame-0005.png", "frames/frame-0012.png"},
       {"wrote  4 frames (every 2 builds) to frames; removed 8 frames of an earlier run there\n"}},
  };
  for (const Row &row : rows) {
    TempDir dir;
    // A skin whose result (about 400 kB) passes the limit that the picture and report keep.
    dir.write("dense.obj", host::objTextOfShape(host::makeUvSphere({0, 0, 0}, 1.0, 60, 80)));
    row.prepare(dir);
    std::vector<std::string> args = {"--skin", "dense.obj", "--body", body, "--type", "wrap",
                                     "--steps", "5", "--offset", "0.02"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    ProgramRun run = runProgram(dir, args, row.shellPrefix);
    EXPECT_EQ(run.status, row.status) << row.name << "\n" << run.err;
    EXPECT_EQ(run.err, row.message.empty() ? "" : "tautskin-host: " + row.message + "\n")
        << row.name;
    for (const std::string &name : row.written)
      EXPECT_TRUE(std::filesystem::exists(dir.file(name))) << row.name << ": " << name;
    for (const std::string &name : row.missing)
      EXPECT_FALSE(std::filesystem::exists(dir.file(name))) << row.name << ": " << name;
    for (const std::string &text : row.summary)
      EXPECT_NE(run.out.find(text), std::string::npos) << row.name << ": " << text << "\n"
                                                       << run.out;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path))
      EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
          << row.name << ": " << entry.path();
  }
}

// Temporaries that a killed run left under our name pattern are removed by the next write
// of the same target; one that a living run holds, and files of other names, stay.
TEST(HostileInput, StaleTemporariesGoWithTheNextWrite) {
  TempDir dir;
  const char *stale[] = {"out.obj.tmp-Ab12Cd", "out.obj.tmp-zzzzzz"};
  const char *kept[] = {"out.obj.tmp-Live01", "out.obj.tmp-notours", "other.obj.tmp-Ab12Cd",
                        "out.obj.tmp-Ab12C!"};
  for (const char *name : stale) dir.write(name, "left by a killed run");
  for (const char *name : kept) dir.write(name, "not ours to remove");
  int live = open(dir.file("out.obj.tmp-Live01").c_str(), O_RDONLY);
  ASSERT_EQ(flock(live, LOCK_EX), 0);
  ProgramRun run = runProgram(dir, {"--skin", kData + "/skin_sphere.obj", "--body",
                                    kData + "/body_box.obj", "--steps", "2", "-o", "out.obj"});
  close(live);
  EXPECT_EQ(run.status, 0) << run.err;
  for (const char *name : stale) EXPECT_FALSE(std::filesystem::exists(dir.file(name))) << name;
  for (const char *name : kept) EXPECT_TRUE(std::filesystem::exists(dir.file(name))) << name;
  EXPECT_TRUE(std::filesystem::exists(dir.file("out.obj")));
}

// A message quotes at most 80 bytes of a token and shows control bytes as escapes: a 10 MB
// token gives a short line, a NUL byte does not cut it and a newline does not split it.
TEST(HostileInput, MessagesStayOneShortLine) {
  const std::string body = kData + "/body_box.obj";
  const std::string megabytes(10 << 20, '7');
  struct Row {
    const char *name;
    std::string skinText, scriptText;  // the script is used when not empty
    std::string output;
    std::string message;
  };
  const Row rows[] = {
      {"coordinate of 10 MB", "v 1 2 " + megabytes + "x\n", "", "out.obj",
       "skin.obj:1: bad number \"" + megabytes.substr(0, 80) + "...\" (10485761 bytes)"},
      {"coordinate holding a NUL byte", "v 0 0 0\nv 1 0 0\nv 0 1" + std::string(1, '\0') + "zz 0\n",
       "", "out.obj", "skin.obj:3: bad number \"1\\x00zz\""},
      {"drag script value holding an escape sequence", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
       "down 0 0\nmove 1 2 \x1b[2J\n", "out.obj",
       "drag.txt:2: \"\\x1B[2J\" is not a finite number"},
      {"output path holding a newline", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "",
       "no\nsuch/out.obj", "no\\x0Asuch/out.obj: cannot write there: No such file or directory"},
  };
  for (const Row &row : rows) {
    TempDir dir;
    dir.write("skin.obj", row.skinText);
    std::vector<std::string> args = {"--skin", "skin.obj", "--body", body, "-o", row.output};
    if (!row.scriptText.empty()) {
      dir.write("drag.txt", row.scriptText);
      args.insert(args.end(), {"--script", "drag.txt"});
    }
    ProgramRun run = runProgram(dir, args);
    EXPECT_EQ(run.status, 3) << row.name;
    EXPECT_EQ(run.err, "tautskin-host: " + row.message + "\n") << row.name;
  }
}

}  // namespace
