// Fuzz target: the host's reader of macOS bundles, and the image it builds, without mapping
// or running anything.
//
// A bundle that reads has whole-page segments inside the image and their bytes inside the
// file, no two overlapping and none writable and executable; every fix-up and zero-fill
// range lies in the image, each fix-up in a writable segment; the image builds in memory.
// A refused file gets one line.
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "host/plugin/macho_file.h"

namespace {

const host::MachOSegment *segmentHolding(const host::MachOBundle &bundle, uint64_t address,
                                         uint64_t size) {
  for (const host::MachOSegment &s : bundle.segments)
    if (address >= s.address && address - s.address <= s.memorySize &&
        size <= s.memorySize - (address - s.address))
      return &s;
  return nullptr;
}

void checkSegments(const host::MachOBundle &bundle, size_t fileSize) {
  const uint64_t page = host::kMachOPageSize;
  FUZZ_CHECK(bundle.imageSize > 0 && bundle.imageSize % page == 0 &&
                 bundle.imageSize <= host::kMachOMaxImageSize,
             "an image of 0x%llx bytes", (unsigned long long)bundle.imageSize);
  for (size_t i = 0; i < bundle.segments.size(); ++i) {
    const host::MachOSegment &s = bundle.segments[i];
    FUZZ_CHECK(s.address % page == 0 && s.memorySize <= bundle.imageSize &&
                   s.address <= bundle.imageSize - s.memorySize,
               "segment %s at 0x%llx, 0x%llx bytes", s.name.c_str(), (unsigned long long)s.address,
               (unsigned long long)s.memorySize);
    FUZZ_CHECK(s.fileSize <= s.memorySize && s.fileOffset <= fileSize &&
                   s.fileSize <= fileSize - s.fileOffset,
               "segment %s holds bytes beyond the file", s.name.c_str());
    FUZZ_CHECK(
        !((s.protection & host::kMachOProtWrite) && (s.protection & host::kMachOProtExecute)),
        "segment %s is writable and executable", s.name.c_str());
    for (size_t j = 0; j < i; ++j) {
      const host::MachOSegment &t = bundle.segments[j];
      bool apart = s.memorySize == 0 || t.memorySize == 0 ||
                   s.address + s.memorySize <= t.address || t.address + t.memorySize <= s.address;
      FUZZ_CHECK(apart, "segments %s and %s overlap", t.name.c_str(), s.name.c_str());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> file(data, data + size);
  host::MachOBundle bundle;
  std::string error;
  if (!host::readMachOBundle(file, bundle, error)) {
    FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos,
               "a refusal that is not one line: \"%s\"", error.c_str());
    return 0;
  }
  checkSegments(bundle, size);
  for (const host::MachORange &range : bundle.zeroFill)
    FUZZ_CHECK(segmentHolding(bundle, range.address, range.size),
               "zero-fill at 0x%llx outside the segments", (unsigned long long)range.address);
  for (const host::MachOFixup &fixup : bundle.fixups) {
    const host::MachOSegment *s = segmentHolding(bundle, fixup.address, 8);
    FUZZ_CHECK(s && (s->protection & host::kMachOProtWrite),
               "a fix-up at 0x%llx outside the writable segments",
               (unsigned long long)fixup.address);
  }
  std::vector<uint8_t> memory(bundle.imageSize);
  host::placeMachOImage(file, bundle, memory.data());
  uint64_t address = 0;
  host::findMachOExport(bundle, "__mod_descrip", address);
  return 0;
}
