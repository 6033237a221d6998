// Fuzz target: the host's OBJ reader and its two writers.
//
// A file that reads has one layer whose polygons name only its points and one text range
// per coordinate. Written back with nothing moved it is the input byte for byte; written as
// a plain OBJ it reads back to the same points (to the bit) and the same polygons.
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "host/files/meshfile.h"

namespace {

void checkSameMesh(const host::MeshLayer &a, const host::MeshLayer &b) {
  FUZZ_CHECK(a.points.size() == b.points.size(), "%zu points read back as %zu", a.points.size(),
             b.points.size());
  for (size_t i = 0; i < a.points.size(); ++i)
    FUZZ_CHECK(std::memcmp(a.points[i].data(), b.points[i].data(), sizeof(host::Point3)) == 0,
               "point %zu changed in the plain OBJ", i);
  FUZZ_CHECK(a.polygons.size() == b.polygons.size(), "%zu polygons read back as %zu",
             a.polygons.size(), b.polygons.size());
  for (size_t i = 0; i < a.polygons.size(); ++i)
    FUZZ_CHECK(
        a.polygons[i].type == b.polygons[i].type && a.polygons[i].points == b.polygons[i].points,
        "polygon %zu changed in the plain OBJ", i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  host::MeshFile file;
  std::string error;
  if (!host::parseObjText("fuzz.obj", text, file, error)) {
    FUZZ_CHECK(!error.empty(), "a refused file without a message");
    return 0;
  }
  FUZZ_CHECK(file.layers.size() == 1, "%zu layers", file.layers.size());
  const host::MeshLayer &layer = file.layers[0];
  FUZZ_CHECK(file.objCoordinates.size() == layer.points.size(), "%zu coordinate sets, %zu points",
             file.objCoordinates.size(), layer.points.size());
  for (const host::MeshPolygon &polygon : layer.polygons)
    for (uint32_t index : polygon.points)
      FUZZ_CHECK(index < layer.points.size(), "corner %u of %zu points", index,
                 layer.points.size());
  FUZZ_CHECK(host::objTextWithPoints(file) == text, "unmoved points changed the written text");

  host::MeshFile again;
  FUZZ_CHECK(host::parseObjText("plain.obj", host::plainObjText(file), again, error),
             "the plain OBJ does not read back: %s", error.c_str());
  checkSameMesh(layer, again.layers[0]);
  return 0;
}
