// The tautskin-host program on files an attacker or an unlucky user might hand it: numbers
// at the ends of a double's range, counts the bytes cannot hold, names and tokens of any
// size. Each run ends with its documented exit status and, on failure, one line naming the
// file; none crashes (test.sh runs these again with the sanitizers).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host/lib/meshfile.h"
#include "host/temp_dir.h"
#include "support/program_run.h"

namespace {

using host_test::TempDir;
using programtest::ProgramRun;
using programtest::runProgram;

const std::string kData = TAUTSKIN_TEST_DATA;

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
  long count = -1;
  for (size_t at = 0; at < summary.size(); at = summary.find('\n', at) + 1) {
    std::string line = summary.substr(at, summary.find('\n', at) - at);
    if (line.find("skin points within the offset") != std::string::npos)
      std::sscanf(line.c_str(), "body %ld of", &count);
    if (summary.find('\n', at) == std::string::npos) break;
  }
  return count;
}

// A number as the command line takes it back exactly.
std::string exactText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// A skin point at NaN or infinity, and bodies at the ends of a double's range: the run ends
// normally, the summary counts the points it left out, and the picture is drawn.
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
  };
  const Row rows[] = {
      {"skin points at NaN and infinity",
       "nan.stl",
       kData + "/body_box.obj",
       {"skin   nan.stl: 5 points (5 selected), 3 polygons",
        "skin   2 of 5 skin points without a finite position"}},
      {"body of two small triangles at +-1e308",
       kData + "/skin_sphere.obj",
       "far.obj",
       {"pixel size 4e+305 model units", "body   0 of 56 skin points within the offset"}},
  };
  for (const Row &row : rows) {
    TempDir dir;
    dir.write("nan.stl", stlWithNaN);
    dir.write("far.obj", farBody);
    ProgramRun run = runProgram(dir, {"--skin", row.skin, "--body", row.body, "--type", "wrap",
                                      "--steps", "4", "-o", "out.obj", "--png", "run.png"});
    EXPECT_EQ(run.status, 0) << row.name << "\n" << run.err;
    EXPECT_EQ(run.err, "") << row.name;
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

}  // namespace
