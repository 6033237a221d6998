// Mapping a checked macOS bundle: one private anonymous mapping for the whole image, filled
// while it is writable and not executable, then protected segment by segment.
#include "macho_loader.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace host {
namespace {

// A value of 5 (read and execute) becomes PROT_READ | PROT_EXEC; 0 yields no access, and other
// bits are dropped.
int protectionFlags(uint32_t machOProtection) {
  return (machOProtection & kMachOProtRead ? PROT_READ : 0) |
         (machOProtection & kMachOProtWrite ? PROT_WRITE : 0) |
         (machOProtection & kMachOProtExecute ? PROT_EXEC : 0);
}

// The pages between segments stay inaccessible; each segment gets what its command asks.
bool protectSegments(const MachOImage &image, std::string &why) {
  // Closing the whole mapping has to come first: done after the loop, it would take away the
  // access just given to the segments.
  if (mprotect(image.memory, image.bundle.imageSize, PROT_NONE) != 0) {
    why = std::strerror(errno);
    return false;
  }
  for (const MachOSegment &segment : image.bundle.segments) {
    if (segment.memorySize == 0) continue;
    // mprotect works on whole pages, so a memorySize of 0x1234 covers 0x2000 bytes.
    if (mprotect(image.memory + segment.address, roundToMachOPage(segment.memorySize),
                 protectionFlags(segment.protection)) != 0) {
      why = segment.name + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

// The whole bundle file; on failure the same messages as the mesh readers give for a file
// they cannot read.
bool readBundleFile(const std::string &path, std::vector<uint8_t> &file, std::string &error) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  file.clear();
  uint8_t buffer[1 << 16];
  size_t n;
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart and must
  // be asked before fclose.
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    file.insert(file.end(), buffer, buffer + n);
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    error = path + ": read error";
    return false;
  }
  return true;
}

}  // namespace

bool looksLikeMachOFile(const std::string &path) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t head[4];
  size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  // A file shorter than four bytes passes its real count, so unread bytes of head are not taken
  // for data.
  return startsLikeMachO(head, n);
}

MachOImage *mapMachOBundle(const std::string &path, std::string &error) {
  std::vector<uint8_t> file;
  if (!readBundleFile(path, file, error)) return nullptr;
  auto image = std::make_unique<MachOImage>();
  std::string why;
  if (!readMachOBundle(file, image->bundle, why)) {
    error = path + ": Mach-O bundle refused: " + why;
    return nullptr;
  }
  // Anonymous pages start zeroed, which placeMachOImage requires of its caller.
  void *memory = mmap(nullptr, image->bundle.imageSize, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    error = path + ": cannot map the Mach-O bundle: " + std::strerror(errno);
    return nullptr;
  }
  image->memory = static_cast<uint8_t *>(memory);
  // The copy and the fix-ups need the mapping still writable, so this must precede
  // protectSegments.
  placeMachOImage(file, image->bundle, image->memory);
  if (!protectSegments(*image, why)) {
    // The destructor of unique_ptr would free only the struct; handing the pointer over also
    // unmaps the memory.
    unmapMachOBundle(image.release());
    error = path + ": cannot protect the Mach-O bundle's segments: " + why;
    return nullptr;
  }
  return image.release();
}

void unmapMachOBundle(MachOImage *image) {
  if (!image) return;
  munmap(image->memory, image->bundle.imageSize);
  delete image;
}

void *findMachOSymbol(const MachOImage &image, const char *name, size_t size, uint32_t protection) {
  uint64_t address = 0;
  // "_mod_descrip" is looked up as "__mod_descrip". The address is checked against the image size
  // before a pointer is formed from it.
  if (!findMachOExport(image.bundle, std::string("_") + name, address) ||
      address >= image.bundle.imageSize)
    return nullptr;
  void *symbol = image.memory + address;
  return machOImageHolds(image, symbol, size, protection) ? symbol : nullptr;
}

bool machOImageHolds(const MachOImage &image, const void *address, size_t size,
                     uint32_t protection) {
  uintptr_t start = reinterpret_cast<uintptr_t>(image.memory);
  uintptr_t at = reinterpret_cast<uintptr_t>(address);
  if (at < start) return false;
  uint64_t offset = at - start;
  // Comparing with the bytes left, rather than adding offset and size, keeps a huge size from
  // wrapping round. In a segment at 0x1000 of 0x800 bytes, offset 0x1700 leaves 0x100: a size of
  // 0x100 fits, 0x101 does not. The first segment that holds the range decides, and it may grant
  // more than was asked.
  for (const MachOSegment &segment : image.bundle.segments)
    if (offset >= segment.address && offset - segment.address <= segment.memorySize &&
        size <= segment.memorySize - (offset - segment.address))
      return (segment.protection & protection) == protection;
  return false;
}

}  // namespace host
