// Reading a macOS x86_64 bundle (Mach-O MH_BUNDLE) so that the Linux host can run its code:
// macOS and Linux on x86_64 share the System V calling convention and SSE arithmetic, so once
// the segments are placed, the fix-ups applied and the imports bound to the C library, the
// bundle's own machine code runs here. Only what the module's linker writes is accepted:
// segments, rebase and bind opcodes (LC_DYLD_INFO_ONLY), an export trie; everything else is
// refused with one line naming the fault.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Memory protection bits as Mach-O stores them (the same values as Linux's PROT_*).
constexpr uint32_t kMachOProtRead = 1;
constexpr uint32_t kMachOProtWrite = 2;
constexpr uint32_t kMachOProtExecute = 4;

// The largest image the host maps; the module's bundle takes well under 1 MiB.
constexpr uint64_t kMachOMaxImageSize = 16u << 20;

// Segments start on pages of macOS x86_64, which are Linux's pages too.
constexpr uint64_t kMachOPageSize = 4096;

inline uint64_t roundToMachOPage(uint64_t size) {
  return (size + kMachOPageSize - 1) / kMachOPageSize * kMachOPageSize;
}

// Addresses below are relative to the image's start, where the Mach-O header lies.
struct MachOSegment {
  std::string name;
  uint64_t address = 0;
  uint64_t memorySize = 0;
  uint64_t fileOffset = 0;
  uint64_t fileSize = 0;  // at most memorySize; the rest reads as zero
  uint32_t protection = 0;
};

struct MachORange {
  uint64_t address = 0;
  uint64_t size = 0;
};

// One pointer-sized slot to write: a rebase adds the image's load address (less its linked
// address) to the stored value; a bind stores `value`, an import's address plus its addend.
struct MachOFixup {
  uint64_t address = 0;
  bool bind = false;
  uint64_t value = 0;
};

struct MachOBundle {
  uint64_t linkedAddress = 0;  // where the linker placed the header
  uint64_t imageSize = 0;      // from the start to the end of the last segment, whole pages
  std::vector<MachOSegment> segments;
  std::vector<MachORange> zeroFill;  // sections the loader zeroes, wherever the file puts them
  std::vector<MachOFixup> fixups;    // in order: rebases, binds, lazy binds
  std::vector<uint8_t> exportTrie;
};

// The bytes start like a Mach-O file of any kind: 32- or 64-bit, either byte order, or
// universal (fat).
bool startsLikeMachO(const uint8_t *bytes, size_t size);

// Checks the header and every load command of a bundle file, decodes its rebase, bind and
// lazy bind opcodes and resolves every import through the import table (macho_imports.h).
// Answers false with a one-line reason (without the file's name) for a cut or empty file, a
// 32-bit, big-endian, universal or non-x86_64 file, another file type than a bundle, chained
// fix-ups, classic relocations, thread-local data, initialisers, an unknown load command,
// segments that overlap, leave the file, are not page-aligned or are writable and
// executable, a fix-up outside a writable segment, an unknown opcode, a table that does not
// end with its done opcode, an import outside the table, or a lazy slot left unbound.
bool readMachOBundle(const std::vector<uint8_t> &file, MachOBundle &bundle, std::string &error);

// The address of an exported symbol by its Mach-O name ("__mod_descrip"), found in the
// export trie; false when the trie holds no such regular export or cannot be read.
bool findMachOExport(const MachOBundle &bundle, const std::string &name, uint64_t &address);

// Builds the image in memory (bundle.imageSize bytes, zeroed by the caller): copies each
// segment's file bytes, zeroes the zero-fill sections and applies the fix-ups for an image
// that starts at `memory`.
void placeMachOImage(const std::vector<uint8_t> &file, const MachOBundle &bundle, uint8_t *memory);

}  // namespace host
