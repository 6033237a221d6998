// LightWave objects: layers, point order and polygon types as stored, byte-exact write-back
// with only the PNTS floats (and the moved layer's BBOX) changed, and errors with byte offsets
// for broken files. Small files are made here; assimp's test models cover real ones.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <limits>
#include <map>

#include "host/files/meshfile.h"
#include "host/temp_dir.h"

namespace {

using host::MeshFile;
using host::MeshLayer;
using Bytes = std::vector<uint8_t>;

// Builds IFF bytes: chunks are appended with their header and pad byte, and the FORM size is
// filled in by finish().
struct Iff {
  Bytes bytes;
  explicit Iff(const char *type) {
    // These twelve bytes put the FORM size at offset 4, the form type at 8 and the first chunk at
    // 12; the offsets expected in the bad cases count from there.
    id("FORM");
    u4(0);
    id(type);
  }
  void id(const char *four) { bytes.insert(bytes.end(), four, four + 4); }
  // High byte first, as IFF stores numbers. The casts drop bits above the low sixteen, so
  // u2(0x0402) appends 04 02.
  void u2(uint32_t v) {
    bytes.push_back(uint8_t(v >> 8));
    bytes.push_back(uint8_t(v));
  }
  void u4(uint32_t v) {
    u2(v >> 16);
    u2(v & 0xFFFF);
  }
  void f4(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    u4(bits);
  }
  // The terminating zero counts towards the even length: "skin" takes 4 + 1 = 5 bytes and gets a
  // second zero. This padding is part of the chunk's size, unlike the pad byte chunk() adds.
  void name(const std::string &s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.push_back(0);
    if ((s.size() + 1) & 1) bytes.push_back(0);
  }
  // Writes a chunk whose body the callback appends.
  template <typename Body>
  void chunk(const char *four, Body body) {
    id(four);
    // The size is known only after the callback has run, so a zero is written and patched later.
    // Its place is kept as an index because appending may move the buffer.
    size_t sizeAt = bytes.size();
    u4(0);
    size_t start = bytes.size();
    body();
    uint32_t size = uint32_t(bytes.size() - start);
    for (int i = 0; i < 4; ++i) bytes[sizeAt + i] = uint8_t(size >> (24 - 8 * i));
    // Added after the size is taken, so it is not counted: the TAGS body is stored as size 3 but
    // takes four bytes, and the next chunk starts on an even offset.
    if (size & 1) bytes.push_back(0);
  }
  // A parent of -2 leaves the field out, which differs from storing -1 as 0xFFFF. The fixed part
  // before the name is 2 + 2 + 12 = 16 bytes.
  void layer(int number, const std::string &layerName, int parent = -2, float px = 0) {
    chunk("LAYR", [&] {
      u2(number);
      u2(0);
      f4(px), f4(0), f4(0);
      name(layerName);
      if (parent != -2) u2(uint32_t(parent) & 0xFFFF);
    });
  }
  void points(const std::vector<std::array<float, 3>> &list) {
    chunk("PNTS", [&] {
      for (const auto &p : list) f4(p[0]), f4(p[1]), f4(p[2]);
    });
  }
  // Six zeros are not the true bounds of the points used with them, so a writer that recomputed an
  // unmoved layer's box would fail the byte-for-byte comparison.
  void box() {
    chunk("BBOX", [&] {
      for (int i = 0; i < 6; ++i) f4(0);
    });
  }
  Bytes finish() {
    Bytes out = bytes;
    uint32_t size = uint32_t(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = uint8_t(size >> (24 - 8 * i));
    return out;
  }
};

const std::vector<std::array<float, 3>> kQuadPoints = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

// Two layers stored out of number order; the second holds faces, patches (one corner as a
// four-byte index) and a curve with flag bits; an odd-sized TAGS chunk tests padding.
Bytes makeLayeredObject() {
  // Layer 5 is stored first, and layer 1 names it as parent. This tells sorting by number from
  // stored order, and a parent kept as a number from one turned into an index, which would be 1.
  Iff f("LWO2");
  f.chunk("TAGS", [&] { f.bytes.insert(f.bytes.end(), {'a', 'b', 0}); });
  f.layer(5, "body", -2, 2.5f);
  f.points({{0, 0, 0}, {0, 0, 1}, {0, 1, 0}});
  f.box();
  f.chunk("POLS", [&] {
    f.id("FACE");
    f.u2(3), f.u2(0), f.u2(1), f.u2(2);
  });
  f.layer(1, "skin", 5);
  f.points(kQuadPoints);
  f.box();
  f.chunk("POLS", [&] {
    f.id("FACE");
    f.u2(3), f.u2(0), f.u2(1), f.u2(2);
    f.u2(3), f.u2(0), f.u2(2), f.u2(3);
  });
  f.chunk("PTAG", [&] {
    f.id("SURF");
    f.u2(0), f.u2(0);
  });
  f.chunk("POLS", [&] {
    f.id("PTCH");
    // A point index whose first byte is 0xFF takes four bytes and has its value in the low 24
    // bits, so 0xFF000002 is point 2.
    f.u2(4), f.u2(0), f.u2(1), f.u4(0xFF000002u), f.u2(3);
  });
  f.chunk("POLS", [&] {
    f.id("CURV");
    // The word before a polygon's indices holds the corner count in its low ten bits and flags in
    // the upper six: 0x0402 gives 2 corners and flags 0x0402 >> 10 = 1.
    f.u2(0x0400 | 2), f.u2(3), f.u2(0);
  });
  return f.finish();
}

MeshFile parseOk(const Bytes &bytes) {
  // A failed parse is recorded with its message but does not stop the test; the caller gets the
  // file as the parser left it.
  MeshFile file;
  std::string error;
  EXPECT_TRUE(host::parseLwoBytes("t.lwo", bytes, file, error)) << error;
  return file;
}

TEST(LwoFile, PresentsLayersPointsAndPolygonTypes) {
  MeshFile file = parseOk(makeLayeredObject());
  ASSERT_EQ(file.layers.size(), 2u);
  // Layers come out ordered by number, so skin is at index 0 although it was stored second. Later
  // tests use the same indices.
  const MeshLayer &skin = file.layers[0], &body = file.layers[1];
  EXPECT_EQ(skin.number, 1);
  EXPECT_EQ(skin.name, "skin");
  EXPECT_EQ(skin.parent, 5);
  EXPECT_EQ(body.number, 5);
  EXPECT_EQ(body.name, "body");
  EXPECT_EQ(body.parent, -1);
  EXPECT_EQ(body.pivot, (host::Point3{2.5, 0, 0}));
  ASSERT_EQ(skin.points.size(), 4u);
  EXPECT_EQ(skin.points[2], (host::Point3{1, 1, 0}));
  struct Want {
    uint32_t type;
    uint16_t flags;
    std::vector<uint32_t> points;
  };
  const Want want[] = {{host::kTypeFace, 0, {0, 1, 2}},
                       {host::kTypeFace, 0, {0, 2, 3}},
                       {host::kTypePatch, 0, {0, 1, 2, 3}},
                       {host::kTypeCurve, 1, {3, 0}}};
  ASSERT_EQ(skin.polygons.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(host::typeName(skin.polygons[i].type), host::typeName(want[i].type)) << i;
    EXPECT_EQ(skin.polygons[i].flags, want[i].flags) << i;
    EXPECT_EQ(skin.polygons[i].points, want[i].points) << i;
  }
  ASSERT_EQ(body.polygons.size(), 1u);
  EXPECT_EQ(body.polygons[0].points, (std::vector<uint32_t>{0, 1, 2}));

  std::string error;
  // The result is an index into file.layers, or -1 for no match. A number given as text is the
  // stored number plus one, and the error below lists stored layers 1 and 5 as 2 and 6 in the same
  // way.
  EXPECT_EQ(host::findLayer(file, "2", error), 0) << "the modeller shows stored layer 1 as 2";
  EXPECT_EQ(host::findLayer(file, "body", error), 1);
  EXPECT_EQ(host::findLayer(file, "", error), 0);
  EXPECT_EQ(host::findLayer(file, "7", error), -1);
  EXPECT_EQ(error, "t.lwo: no layer \"7\" (layers: 2 \"skin\", 6 \"body\")");
}

TEST(LwoFile, LaterPointChunksAndOlderFormat) {
  // Without LAYR the points form one layer; a second PNTS chunk's polygons count from it.
  // Polygons without corners are dropped, in both formats.
  Iff f("LWO2");
  f.points(kQuadPoints);
  f.points({{5, 5, 5}, {6, 6, 6}});
  f.chunk("POLS", [&] {
    f.id("FACE");
    // Three polygons: one with no corners, one with corners 1 and 0, and one with a flag bit but a
    // count of zero. Only the second is kept, and the 4 points of the earlier chunk are added to
    // its indices, giving 5 and 4.
    f.u2(0), f.u2(2), f.u2(1), f.u2(0), f.u2(0x0400);
  });
  MeshFile file = parseOk(f.finish());
  ASSERT_EQ(file.layers.size(), 1u);
  EXPECT_EQ(file.layers[0].points.size(), 6u);
  ASSERT_EQ(file.layers[0].polygons.size(), 1u);
  EXPECT_EQ(file.layers[0].polygons[0].points, (std::vector<uint32_t>{5, 4}));

  // LWOB: surface after each polygon, a negative one followed by its detail polygons.
  Iff old("LWOB");
  old.points(kQuadPoints);
  old.chunk("POLS", [&] {
    // Detail polygons join the same flat list as the others, so the detail polygon 1, 2, 3 becomes
    // polygon 1 and the four-cornered one after it polygon 2. The last, without corners, still has
    // a surface word to be read past.
    old.u2(3), old.u2(0), old.u2(1), old.u2(2), old.u2(0xFFFF);  // surface -1
    old.u2(1);                                                   // one detail polygon
    old.u2(3), old.u2(1), old.u2(2), old.u2(3), old.u2(1);
    old.u2(4), old.u2(3), old.u2(2), old.u2(1), old.u2(0), old.u2(1);
    old.u2(0), old.u2(1);
  });
  file = parseOk(old.finish());
  ASSERT_EQ(file.layers[0].polygons.size(), 3u);
  EXPECT_EQ(file.layers[0].polygons[1].points, (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(file.layers[0].polygons[2].points, (std::vector<uint32_t>{3, 2, 1, 0}));
  for (const host::MeshPolygon &p : file.layers[0].polygons) {
    EXPECT_EQ(p.type, host::kTypeFace);
  }
}

TEST(LwoFile, WriteChangesOnlyTheMovedPoints) {
  Bytes original = makeLayeredObject();
  MeshFile file = parseOk(original);
  std::string unchanged = host::lwoBytesWithPoints(file);
  EXPECT_EQ(unchanged, std::string(original.begin(), original.end()));

  // -0.1 has no exact float, so the value read back is double(-0.1f). The move stretches the box
  // at the low end of x and the high ends of y and z.
  file.layers[0].points[3] = {-0.1, 2, 7};  // the skin, stored second
  std::string moved = host::lwoBytesWithPoints(file);
  ASSERT_EQ(moved.size(), original.size());
  MeshFile again = parseOk(Bytes(moved.begin(), moved.end()));
  EXPECT_EQ(again.layers[0].points[3], (host::Point3{double(-0.1f), 2, 7}));
  EXPECT_EQ(again.layers[1].points, file.layers[1].points);
  // The changed bytes are the moved point and the skin's box, nothing else.
  const host::LwoPointBlock *skinBlock = nullptr;
  for (const host::LwoPointBlock &b : file.lwoPointBlocks)
    if (b.layer == 0) skinBlock = &b;
  ASSERT_NE(skinBlock, nullptr);
  // Point 3 starts 3 * 12 = 36 bytes into the block's data. The box offset is looked up by the
  // same layer index and leads to the six floats themselves, past the chunk header.
  size_t pointAt = skinBlock->dataOffset + 3 * 12, boxAt = file.lwoBoxOffsets[0];
  for (size_t i = 0; i < original.size(); ++i) {
    // The bytes excused here are checked by value instead: the point by the second parse above,
    // the box below.
    bool mayChange = (i >= pointAt && i < pointAt + 12) || (i >= boxAt && i < boxAt + 24);
    if (!mayChange) {
      EXPECT_EQ(uint8_t(moved[i]), original[i]) << "byte " << i;
    }
  }
  const float wantBox[6] = {-0.1f, 0, 0, 1, 2, 7};
  for (int k = 0; k < 6; ++k) {
    // Each char goes through uint8_t before widening; where char is signed, a byte of 0x80 or more
    // would fill the upper bits with ones.
    uint32_t bits = uint32_t(uint8_t(moved[boxAt + 4 * k])) << 24 |
                    uint32_t(uint8_t(moved[boxAt + 4 * k + 1])) << 16 |
                    uint32_t(uint8_t(moved[boxAt + 4 * k + 2])) << 8 |
                    uint8_t(moved[boxAt + 4 * k + 3]);
    float value;
    std::memcpy(&value, &bits, 4);
    EXPECT_EQ(value, wantBox[k]) << "box value " << k;
  }

  host_test::TempDir dir;
  std::string error;
  ASSERT_TRUE(host::writeMeshFile(file, dir.file("out.lwo"), error)) << error;
  EXPECT_EQ(host_test::readAll(dir.file("out.lwo")), moved);
  // A LightWave object may also be written as a plain OBJ of its layers.
  ASSERT_TRUE(host::writeMeshFile(file, dir.file("out.obj"), error)) << error;
  MeshFile obj;
  ASSERT_TRUE(host::readObjFile(dir.file("out.obj"), obj, error)) << error;
  // Layer 0 of the OBJ holds both layers, skin first: 4 + 3 points and 4 + 1 polygons. Point 3 is
  // exactly -0.1 because the OBJ is written from the doubles in memory, not from stored floats.
  EXPECT_EQ(obj.layers[0].points.size(), 7u);
  EXPECT_EQ(obj.layers[0].polygons.size(), 5u);
  EXPECT_EQ(obj.layers[0].points[3], (host::Point3{-0.1, 2, 7}));
}

// Infinite coordinates are stored values too: written back unmoved they stay infinite, and a
// moved point beyond float's range is stored as the largest float of its sign.
TEST(LwoFile, InfiniteCoordinatesSurviveAndHugeOnesSaturate) {
  const float inf = std::numeric_limits<float>::infinity();
  Iff f("LWO2");
  f.layer(1, "skin");
  f.points({{inf, 0, -inf}, {0, 1, 2}});
  f.box();
  Bytes original = f.finish();
  MeshFile file = parseOk(original);
  EXPECT_EQ(host::lwoBytesWithPoints(file), std::string(original.begin(), original.end()));

  // The largest float is about 3.4e38, so 1e300 has to be clamped. Point 0 shares the chunk that
  // is rewritten, yet it is not moved and must keep its infinities.
  file.layers[0].points[1] = {1e300, -1e300, 2};
  std::string moved = host::lwoBytesWithPoints(file);
  MeshFile again = parseOk(Bytes(moved.begin(), moved.end()));
  const double largest = std::numeric_limits<float>::max();
  EXPECT_EQ(again.layers[0].points[0], (host::Point3{double(inf), 0, -double(inf)}));
  EXPECT_EQ(again.layers[0].points[1], (host::Point3{largest, -largest, 2}));
}

struct BadCase {
  const char *name;
  Bytes bytes;
  std::string error;
};

Bytes cut(Bytes b, size_t size) {
  b.resize(size);
  return b;
}

Bytes withU4(Bytes b, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(value >> (24 - 8 * i));
  return b;
}

std::vector<BadCase> badCases() {
  Bytes good = makeLayeredObject();
  Iff odd("LWO2");
  odd.chunk("PNTS", [&] { odd.u4(0), odd.u4(0), odd.u4(0), odd.u2(0); });
  Iff range("LWO2");
  // The four points fill bytes 20 to 67, so POLS starts at 68 and its body at 76: the type, the
  // count at 80, the first index at 82 and the faulty 4 at 84.
  range.points(kQuadPoints);
  range.chunk("POLS",
              [&] { range.id("FACE"), range.u2(3), range.u2(0), range.u2(4), range.u2(1); });
  Iff shortVx("LWO2");
  shortVx.points(kQuadPoints);
  // 0xFF00 announces a four-byte index, but the chunk ends after two. It sits at 84, as in the
  // range case.
  shortVx.chunk("POLS",
                [&] { shortVx.id("FACE"), shortVx.u2(2), shortVx.u2(0), shortVx.u2(0xFF00); });
  Iff shortLayer("LWO2");
  shortLayer.chunk("LAYR", [&] { shortLayer.u2(0), shortLayer.u2(0); });
  Iff noName("LWO2");
  // The fixed part takes 16 of the 18 bytes, so the name starts at 20 + 16 = 36 and the chunk ends
  // two letters later.
  noName.chunk("LAYR", [&] {
    for (int i = 0; i < 18; ++i) noName.bytes.push_back('a');
  });
  Iff details("LWOB");
  details.points(kQuadPoints);
  // LWOB polygons have no type tag, so the body at 76 starts with a count. The surface -1 at 80
  // calls for the two detail polygons counted at 82, and the chunk ends at 84.
  details.chunk("POLS", [&] { details.u2(1), details.u2(0), details.u2(0xFFFF), details.u2(2); });
  Iff layered("LWLO");
  return {
      {"empty file", {}, "x.lwo: byte 0: not a LightWave object (no IFF FORM header)"},
      {"other IFF form", layered.finish(), "x.lwo: byte 8: unsupported IFF form type \"LWLO\""},
      {"file cut inside the form", cut(good, 100),
       ("x.lwo: byte 100: file ends before its FORM does (" + std::to_string(good.size()) +
        " bytes expected)")},
      {"chunk size past the end", withU4(good, 16, 65536),
       "x.lwo: byte 12: chunk TAGS of 65536 bytes runs past the end of the file"},
      {"point chunk not whole points", odd.finish(),
       "x.lwo: byte 16: PNTS size 14 is not a multiple of 12"},
      {"polygon index past the points", range.finish(),
       "x.lwo: byte 84: polygon point index 4 out of range (4 points)"},
      {"four-byte index cut by the chunk's end", shortVx.finish(),
       "x.lwo: byte 84: truncated point index"},
      {"layer chunk too short", shortLayer.finish(), "x.lwo: byte 20: truncated LAYR chunk"},
      {"layer name without its zero", noName.finish(),
       "x.lwo: byte 36: layer name without its terminating zero"},
      {"detail polygons missing", details.finish(),
       "x.lwo: byte 84: POLS ends before its detail polygons"},
  };
}

TEST(LwoFile, BrokenFilesAreNamedWithTheByteOffset) {
  for (const BadCase &c : badCases()) {
    MeshFile file;
    std::string error;
    EXPECT_FALSE(host::parseLwoBytes("x.lwo", c.bytes, file, error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
  // Every prefix of a good file is refused cleanly (the sanitizers watch the reads).
  Bytes good = makeLayeredObject();
  // The loop stops one byte short of the whole file, which would parse. Only the refusal is
  // checked, not the message.
  for (size_t size = 0; size < good.size(); ++size) {
    MeshFile file;
    std::string error;
    Bytes prefix(good.begin(), good.begin() + long(size));
    EXPECT_FALSE(host::parseLwoBytes("x.lwo", prefix, file, error)) << size;
  }
}

// Facts about assimp's LightWave test models, from an independent decode of their chunks.
struct RealCase {
  const char *path;
  std::vector<std::tuple<int, const char *, int, size_t, std::map<std::string, size_t>>>
      layers;  // number, name, parent, points, polygons per type
};

const char *const kModels = "/usr/share/assimp/models/";

TEST(LwoFile, RealModels) {
  if (!std::filesystem::exists(kModels)) GTEST_SKIP() << "assimp-testmodels not installed";
  // In the hierarchy file layer 2 hangs from 3, and layers 1 and 3 from 4; these are stored
  // numbers, not positions. The last path has no extension for readMeshFile to go by.
  const RealCase cases[] = {
      {"LWO/LWO2/hierarchy.lwo",
       {{1, "ChildOfRoot1", 4, 8, {{"FACE", 6}}},
        {2, "GrandChildOfRoot0", 3, 8, {{"FACE", 6}}},
        {3, "ChildOfRoot0", 4, 8, {{"FACE", 6}}},
        {4, "RootOfHierarchy", -1, 266, {{"FACE", 288}}}}},
      {"LWO/LWO2/Subdivision.lwo", {{0, "", -1, 26, {{"PTCH", 24}}}}},
      {"LWO/LWO2/concave_polygon.lwo", {{0, "concave_polygon", -1, 64, {{"FACE", 1}}}}},
      {"LWO/LWO2/nonplanar_polygon.lwo", {{0, "", -1, 18, {{"FACE", 1}}}}},
      {"LWO/LWOB/sphere_with_mat_gloss_10pc.lwo", {{0, "", -1, 266, {{"FACE", 288}}}}},
      {"LWO/LWO2/formatDetection", {{0, "", -1, 24, {{"FACE", 1}}}}},
  };
  for (const RealCase &c : cases) {
    std::string path = std::string(kModels) + c.path, error;
    MeshFile file;
    ASSERT_TRUE(host::readMeshFile(path, file, error)) << error;
    ASSERT_EQ(file.layers.size(), c.layers.size()) << c.path;
    for (size_t i = 0; i < c.layers.size(); ++i) {
      const MeshLayer &layer = file.layers[i];
      const auto &[number, name, parent, pointCount, types] = c.layers[i];
      EXPECT_EQ(layer.number, number) << c.path << " layer " << i;
      EXPECT_EQ(layer.name, name) << c.path << " layer " << i;
      EXPECT_EQ(layer.parent, parent) << c.path << " layer " << i;
      EXPECT_EQ(layer.points.size(), pointCount) << c.path << " layer " << i;
      std::map<std::string, size_t> counted;
      // A type not seen before starts at zero. Comparing whole maps also catches a type the
      // expected list does not have.
      for (const host::MeshPolygon &p : layer.polygons) counted[host::typeName(p.type)]++;
      EXPECT_EQ(counted, types) << c.path << " layer " << i;
    }
  }
}

// Every LightWave object among the models reads, and writes back byte for byte.
TEST(LwoFile, EveryRealModelReadsAndWritesBack) {
  if (!std::filesystem::exists(kModels)) GTEST_SKIP() << "assimp-testmodels not installed";
  int count = 0;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(kModels)) {
    std::string path = entry.path().string();
    if (entry.path().extension() != ".lwo" || path.find("/invalid/") != std::string::npos) continue;
    MeshFile file;
    std::string error;
    ASSERT_TRUE(host::readLwoFile(path, file, error)) << error;
    size_t polygons = 0;
    for (const MeshLayer &layer : file.layers) polygons += layer.polygons.size();
    EXPECT_GT(polygons, 0u) << path;
    EXPECT_EQ(host::lwoBytesWithPoints(file), host_test::readAll(path)) << path;
    ++count;
  }
  // Without this lower bound the test would pass if the walk found no files.
  EXPECT_GE(count, 30);
  MeshFile file;
  std::string error, empty = std::string(kModels) + "invalid/empty.lwo";
  EXPECT_FALSE(host::readMeshFile(empty, file, error));
  EXPECT_EQ(error, empty + ": byte 0: not a LightWave object (no IFF FORM header)");
}

}  // namespace
