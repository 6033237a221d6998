// Fuzz target: the host's LightWave object reader and its writer.
//
// A file that reads has at least one layer, polygons that name only their layer's points,
// point blocks and box offsets inside the file, and, written back with nothing moved, is
// the input byte for byte (NaN coordinates aside, whose payload a float round trip may
// change).
#include <cmath>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "host/files/meshfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  host::MeshFile file;
  std::string error;
  if (!host::parseLwoBytes("fuzz.lwo", bytes, file, error)) {
    FUZZ_CHECK(!error.empty(), "a refused file without a message");
    return 0;
  }
  FUZZ_CHECK(!file.layers.empty(), "a file read without layers");
  FUZZ_CHECK(file.lwoBoxOffsets.size() == file.layers.size(), "%zu box offsets for %zu layers",
             file.lwoBoxOffsets.size(), file.layers.size());
  bool anyNaN = false;
  for (size_t l = 0; l < file.layers.size(); ++l) {
    const host::MeshLayer &layer = file.layers[l];
    for (const host::Point3 &p : layer.points)
      for (double c : p) anyNaN = anyNaN || std::isnan(c);
    for (const host::MeshPolygon &polygon : layer.polygons)
      for (uint32_t index : polygon.points)
        FUZZ_CHECK(index < layer.points.size(), "layer %zu: corner %u of %zu points", l, index,
                   layer.points.size());
    FUZZ_CHECK(file.lwoBoxOffsets[l] == 0 || file.lwoBoxOffsets[l] + 24 <= size,
               "layer %zu: box at byte %zu of %zu", l, file.lwoBoxOffsets[l], size);
  }
  for (const host::LwoPointBlock &block : file.lwoPointBlocks) {
    FUZZ_CHECK(block.layer < file.layers.size(), "a point block of layer %zu", block.layer);
    FUZZ_CHECK(block.dataOffset + 12 * block.pointCount <= size, "a point block past the end");
  }
  std::string written = host::lwoBytesWithPoints(file);
  FUZZ_CHECK(written.size() == size, "written %zu bytes of %zu", written.size(), size);
  if (!anyNaN)
    FUZZ_CHECK(written == std::string(bytes.begin(), bytes.end()),
               "unmoved points changed the written bytes");
  std::string layerError;
  FUZZ_CHECK(host::findLayer(file, "", layerError) >= 0, "no default layer: %s",
             layerError.c_str());
  return 0;
}
