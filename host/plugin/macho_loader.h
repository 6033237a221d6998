// Maps a macOS x86_64 bundle into the Linux host and finds its exports, so that the host
// runs the macOS module's own machine code (Linux build of the host only).
#pragma once

#include <cstddef>
#include <string>

#include "macho_file.h"

namespace host {

struct MachOImage {
  uint8_t *memory = nullptr;  // the image, bundle.imageSize bytes of private mapping
  MachOBundle bundle;
};

// The file starts like a Mach-O file (of any kind; the loader decides whether it runs it).
bool looksLikeMachOFile(const std::string &path);

// Reads and checks the bundle (readMachOBundle), maps it, places its segments, zeroes its
// zero-fill sections, applies its fix-ups and gives each segment its own protection, so
// that no page is ever writable and executable. On failure answers null with a one-line
// message naming the file and the fault, and leaves nothing mapped.
MachOImage *mapMachOBundle(const std::string &path, std::string &error);

// Unmaps the image and frees it; null does nothing.
void unmapMachOBundle(MachOImage *image);

// The exported symbol with the host's name ("_mod_descrip"; the file spells it with one
// more leading underscore), or null when it is not exported or its `size` bytes do not lie
// inside one segment with at least the given protection (kMachOProt* bits).
void *findMachOSymbol(const MachOImage &image, const char *name, size_t size, uint32_t protection);

// The `size` bytes at `address` lie inside one segment of the image with at least the given
// protection.
bool machOImageHolds(const MachOImage &image, const void *address, size_t size,
                     uint32_t protection);

}  // namespace host
