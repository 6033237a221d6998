// OBJ files: exact reading (point order, shared points, polygon types, index forms), writing
// back with only moved coordinates changed, and malformed lines named by file and line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "host/files/meshfile.h"
#include "host/temp_dir.h"

namespace {

using host::MeshFile;
using host::Point3;

// Tables of short OBJ texts drive most of the tests here: a good text is parsed and compared with
// the points and polygons listed beside it, and a bad one has to fail with one exact message. The
// good table is used twice. Left unmoved, its points must give back the source text byte for byte;
// with every coordinate replaced, the written text is parsed again and must yield the same bits.
// The remaining tests check a single moved coordinate, then reading and writing through files in a
// temporary directory, and last a folder of real models where one is installed.
struct ReadCase {
  const char *name;
  const char *text;
  std::vector<Point3> points;
  // Point numbers here start at 0 while the text counts from 1, so "f 1 3 4" is listed as {0, 2,
  // 3}.
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> polygons;  // type, points
};

const uint32_t F = host::kTypeFace, C = host::kTypeCurve;

// A negative index counts from the points read so far: after three points "f -3 -2 -1" is {0, 1,
// 2}, and once a fourth is read "f -1 -2 -3" is {3, 2, 1}. A positive index may name a point that
// comes later in the text. Values after the third coordinate are not part of the point, yet they
// must survive writing. Both table-driven tests for good texts use these rows, so a new row has to
// hold for unmoved and for moved points.
const ReadCase kReadCases[] = {
    {"shared points between two faces",
     "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n",
     {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
     {{F, {0, 1, 2}}, {F, {0, 2, 3}}}},
    {"texture and normal references, all corner forms",
     "mtllib m.mtl\no thing\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvn 0 0 1\n"
     "g side\nusemtl red\ns 1\nf 1/1/1 2/2/1 3//1\nf 3/1 2/2 1\n",
     {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
     {{F, {0, 1, 2}}, {F, {2, 1, 0}}}},
    {"negative indices count back from the latest point",
     "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\nv 5 5 5\nf -1 -2 -3\n",
     {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}},
     {{F, {0, 1, 2}}, {F, {3, 2, 1}}}},
    {"l lines are curves, f lines faces, in file order",
     "v 0 0 0\nv 1 0 0\nv 2 0 0\nl 1 2 3\nf 3 2 1\nl 3/1 1/2\n",
     {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}},
     {{C, {0, 1, 2}}, {F, {2, 1, 0}}, {C, {2, 0}}}},
    {"face before the points it names",
     "f 1 2 3\nv 0 0 0\nv 1 0 0\nv 0 1 0\n",
     {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
     {{F, {0, 1, 2}}}},
    {"CRLF, tabs, comments after values, no final newline",
     "# header\r\nv\t0.5 -1e-3\t+2 # comment\r\n\r\nv 1 0 0 1.0\r\nv 0 1 0 0.1 0.2 0.3\r\nf 1 2 3",
     {{0.5, -1e-3, 2}, {1, 0, 0}, {0, 1, 0}},
     {{F, {0, 1, 2}}}},
    {"n-gon and one- and two-point faces as the modeller keeps them",
     "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv -1 0.5 0\nf 1 2 3 4 5\nf 1 2\nf 4\n",
     {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 0.5, 0}},
     {{F, {0, 1, 2, 3, 4}}, {F, {0, 1}}, {F, {3}}}},
    {"UTF-8 byte order mark before the first point",
     "\xEF\xBB\xBFv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
     {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
     {{F, {0, 1, 2}}}},
    {"empty file", "", {}, {}},
};

TEST(ObjFile, ReadsPointsAndPolygonsExactly) {
  for (const ReadCase &c : kReadCases) {
    MeshFile file;
    std::string error;
    // A fatal check, because the lines below index into the result; it ends the whole test, so
    // rows after a refused one do not run.
    ASSERT_TRUE(host::parseObjText("t.obj", c.text, file, error)) << c.name << ": " << error;
    // This holds for the empty text too: one layer without points, not an empty list of layers,
    // which is what lets callers use layers[0].
    ASSERT_EQ(file.layers.size(), 1u) << c.name;
    const host::MeshLayer &layer = file.layers[0];
    EXPECT_EQ(layer.points, c.points) << c.name;
    // The loop indexes both lists by the same i, so a difference in length has to stop here.
    ASSERT_EQ(layer.polygons.size(), c.polygons.size()) << c.name;
    for (size_t i = 0; i < c.polygons.size(); ++i) {
      EXPECT_EQ(layer.polygons[i].type, c.polygons[i].first) << c.name << " polygon " << i;
      EXPECT_EQ(layer.polygons[i].points, c.polygons[i].second) << c.name << " polygon " << i;
    }
    // Nothing was moved since the parse, so CRLF endings, comments, extra values, a byte order
    // mark and a missing final newline must all come back; the MeshFile has to carry them besides
    // its points.
    EXPECT_EQ(host::objTextWithPoints(file), c.text) << c.name << ": unmoved points rewrote text";
  }
}

// Lines of the text that are not "v" lines, in order (a byte order mark apart).
std::vector<std::string> otherLines(const std::string &text) {
  std::vector<std::string> lines;
  // With the mark left on, a first line such as "v 0 0 0" would not start with 'v' and would be
  // kept as a line that must not change.
  std::istringstream in(text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text);
  // getline splits at the newline only, so a carriage return stays in the line and is compared,
  // while a missing final newline makes no difference here.
  for (std::string line; std::getline(in, line);) {
    size_t first = line.find_first_not_of(" \t");
    // The size test keeps line[first + 1] inside the string. Asking for a blank after the 'v'
    // leaves "vt" and "vn" lines among those that must stay unchanged.
    bool vertex = first != std::string::npos && line.size() > first + 1 && line[first] == 'v' &&
                  (line[first + 1] == ' ' || line[first + 1] == '\t');
    if (!vertex) lines.push_back(line);
  }
  return lines;
}

// Values that a short or fixed format would not bring back bit for bit.
const double kAwkwardValues[] = {
    0.1,  1.0 / 3.0,           -2.0 / 7.0,         1e-300, 4.9e-324, 1.7e308,
    -0.0, 123456789.123456789, 0.30000000000000004};

TEST(ObjFile, MovedCoordinatesReadBackBitForBit) {
  for (const ReadCase &c : kReadCases) {
    MeshFile file;
    std::string error;
    ASSERT_TRUE(host::parseObjText("t.obj", c.text, file, error)) << c.name;
    // The counter runs on from point to point instead of restarting. Three points use the nine
    // values once each; with four points the last one wraps round and gets 0.1, 1/3 and -2/7
    // again.
    size_t k = 0;
    for (Point3 &p : file.layers[0].points)
      for (double &v : p) v = kAwkwardValues[k++ % std::size(kAwkwardValues)];
    std::string written = host::objTextWithPoints(file);
    MeshFile again;
    ASSERT_TRUE(host::parseObjText("t.obj", written, again, error)) << c.name << ": " << error;
    ASSERT_EQ(again.layers[0].points.size(), file.layers[0].points.size()) << c.name;
    for (size_t i = 0; i < file.layers[0].points.size(); ++i)
      for (int axis = 0; axis < 3; ++axis) {
        double want = file.layers[0].points[i][axis], got = again.layers[0].points[i][axis];
        // Comparing bytes tells -0.0 from 0.0, which == would treat as equal.
        EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0)
            << c.name << " point " << i << " axis " << axis << ": " << want << " read as " << got;
      }
    // Moving points may rewrite "v" lines alone; faces, curves, comments and texture lines have to
    // stay as they were.
    EXPECT_EQ(otherLines(written), otherLines(c.text)) << c.name;
    for (size_t i = 0; i < file.layers[0].polygons.size(); ++i)
      EXPECT_EQ(again.layers[0].polygons[i].points, file.layers[0].polygons[i].points) << c.name;
  }
}

TEST(ObjFile, OnlyTheMovedCoordinateChanges) {
  const char *text = "v 1.50 2.0e0 3\nv 4 5 6 # keep\nf 1 2 1\n";
  MeshFile file;
  std::string error;
  ASSERT_TRUE(host::parseObjText("t.obj", text, file, error)) << error;
  // Point 1, axis 1 is the 5 on the second line. The spellings "1.50" and "2.0e0" would be lost if
  // the writer reprinted unmoved values, and "# keep" if it rebuilt the line.
  file.layers[0].points[1][1] = 0.25;
  EXPECT_EQ(host::objTextWithPoints(file), "v 1.50 2.0e0 3\nv 4 0.25 6 # keep\nf 1 2 1\n");
}

struct BadCase {
  const char *name;
  // A std::string, since some rows hold NUL bytes, at which a plain C string would end.
  std::string text;
  std::string error;
};

// A token a megabyte long: a message quotes its start and says its size.
const std::string kLongToken(1 << 20, '7');

const BadCase kBadCases[] = {
    {"face index past the points", "v 0 0 0\nv 1 0 0\nv 0 1 0\n\nf 1 2 9\n",
     "bad.obj:5: face index 9 out of range (3 points)"},
    {"negative index before enough points", "v 0 0 0\nv 1 0 0\nf -1 -2 -3\nv 0 1 0\n",
     "bad.obj:3: face index -3 out of range (2 points)"},
    {"index zero", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n",
     "bad.obj:4: face index 0 out of range (indices start at 1)"},
    {"line index past the points", "v 0 0 0\nl 1 2\n",
     "bad.obj:2: line index 2 out of range (1 points)"},
    {"index too large for any integer", "v 0 0 0\nf 1 99999999999999999999999 1\n",
     "bad.obj:2: face index 99999999999999999999999 out of range"},
    {"vertex with two coordinates", "v 1 2\n", "bad.obj:1: vertex needs three coordinates"},
    {"coordinate not a number", "v 1 x 2\n", "bad.obj:1: bad number \"x\""},
    {"coordinate with trailing junk", "v 1 2.5q 2\n", "bad.obj:1: bad number \"2.5q\""},
    {"coordinate not finite", "# c\r\nv 1 nan 2\r\n",
     "bad.obj:2: coordinate \"nan\" is not a finite number"},
    {"coordinate overflowing a double", "v 1 1e999 2\n", "bad.obj:1: bad number \"1e999\""},
    {"corner not an index", "v 0 0 0\nf 1 a 1\n", "bad.obj:2: bad face corner \"a\""},
    {"texture reference not an index", "v 0 0 0\nf 1/x 1 1\n",
     "bad.obj:2: bad face corner \"1/x\""},
    {"face without points", "v 0 0 0\nf # nothing\n", "bad.obj:2: face without points"},
    {"coordinate of a megabyte", "v 1 2 " + kLongToken + "x\n",
     "bad.obj:1: bad number \"" + kLongToken.substr(0, 80) + "...\" (1048577 bytes)"},
    {"corner holding a NUL byte and a control byte",
     "v 0 0 0\nf 1 1" + std::string(1, '\0') + "\x1b 1\n",
     "bad.obj:2: bad face corner \"1\\x00\\x1B\""},
    {"byte order mark past the start of the file", "v 0 0 0\n\xEF\xBB\xBFv 1 0 0\n",
     "bad.obj:2: keyword \"\\xEF\\xBB\\xBFv\" is not plain ASCII"},
    {"UTF-16 text",
     std::string("\xFF\xFEv\0 \0"
                 "0\0",
                 8),
     "bad.obj:1: keyword \"\\xFF\\xFEv\\x00\" is not plain ASCII"},
    {"keyword with a letter past ASCII", "v 0 0 0\n\xC3\xA9 1 2\n",
     "bad.obj:2: keyword \"\\xC3\\xA9\" is not plain ASCII"},
    {"index of a megabyte", "v 0 0 0\nf 1 " + kLongToken + "\n",
     "bad.obj:2: face index " + kLongToken.substr(0, 80) + "... out of range"},
};

TEST(ObjFile, MalformedLinesAreNamed) {
  for (const BadCase &c : kBadCases) {
    MeshFile file;
    std::string error;
    EXPECT_FALSE(host::parseObjText("bad.obj", c.text, file, error)) << c.name;
    // The whole message is compared, so any change of wording, quoting or line counting in the
    // parser needs the table changed with it.
    EXPECT_EQ(error, c.error) << c.name;
  }
}

TEST(ObjFile, WritesThroughATemporaryFileOnly) {
  host_test::TempDir dir;
  std::string in = dir.write("in.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  MeshFile file;
  std::string error;
  ASSERT_TRUE(host::readMeshFile(in, file, error)) << error;
  file.layers[0].points[2] = {0.1, 0.2, 0.3};
  std::string out = dir.file("out.obj");
  ASSERT_TRUE(host::writeMeshFile(file, out, error)) << error;
  EXPECT_EQ(host_test::readAll(out), host::objTextWithPoints(file));
  // The two entries are in.obj and out.obj.
  EXPECT_EQ(dir.entryCount(), 2u) << "a temporary file was left behind";

  // The folder "missing" does not exist, so the output cannot be created, and the message has to
  // name the path.
  EXPECT_FALSE(host::writeMeshFile(file, dir.file("missing/out.obj"), error));
  EXPECT_NE(error.find("missing/out.obj"), std::string::npos) << error;
  // A mesh read from an OBJ file is refused under an .lwo name, with a message that points to
  // .obj.
  EXPECT_FALSE(host::writeMeshFile(file, dir.file("out.lwo"), error));
  EXPECT_NE(error.find("use .obj"), std::string::npos) << error;
  // Neither refused write may leave anything in the directory.
  EXPECT_EQ(dir.entryCount(), 2u);

  EXPECT_FALSE(host::readMeshFile(dir.file("absent.obj"), file, error));
  // rfind with position 0 matches at the start only, so this asks that the message begin with the
  // path.
  EXPECT_EQ(error.rfind(dir.file("absent.obj") + ": cannot open", 0), 0u) << error;
}

// Every OBJ among assimp's test models either reads and writes back unchanged, or is refused
// with a message naming the file (some are deliberately odd, such as UTF-16 text).
TEST(ObjFile, RealModelsWriteBackUnchanged) {
  const std::filesystem::path folder = "/usr/share/assimp/models/OBJ";
  if (!std::filesystem::exists(folder)) GTEST_SKIP() << "assimp-testmodels not installed";
  int read = 0;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) {
    // The comparison is case-sensitive; a file ending in ".OBJ" is passed over.
    if (entry.path().extension() != ".obj") continue;
    std::string path = entry.path().string();
    MeshFile file;
    std::string error;
    if (!host::readObjFile(path, file, error)) {
      EXPECT_EQ(error.rfind(path + ":", 0), 0u) << error;
      continue;
    }
    ++read;
    EXPECT_EQ(host::objTextWithPoints(file), host_test::readAll(path)) << path;
    for (const host::MeshPolygon &polygon : file.layers[0].polygons)
      for (uint32_t index : polygon.points) ASSERT_LT(index, file.layers[0].points.size()) << path;
  }
  // Refusals are accepted above, so without this floor a reader that refused every model would
  // still pass.
  EXPECT_GE(read, 10) << "most of the real OBJ files should read";
}

}  // namespace
