// The host's Mach-O loader on this build's macOS bundle: the bundle loads, its segments keep
// their own protections, its tool computes the same bits as the module's code built for
// Linux, and unloading unmaps it. Damaged copies of the bundle are each refused with one
// line naming the fault. The damage is aimed by a small reader of the test's own, so a
// fault in the loader's reader cannot hide a row.
#include "host/plugin/macho_loader.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/plugin/module_loader.h"
#include "host/plugin/services.h"
#include "host/plugin/tool_session.h"
#include "host/temp_dir.h"
#include "support/tool_run.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Position = std::array<double, 3>;
using host_test::TempDir;

// The build passes the bundle's path in; it is empty when no bundle was built, and the tests then
// skip.
const std::string kBundle = TAUTSKIN_MACOS_BUNDLE;

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test's body: in
// a helper it would leave just the helper, and the test would run on without a bundle.
#define SKIP_WITHOUT_BUNDLE()                                                         \
  if (kBundle.empty() || !std::filesystem::exists(kBundle))                           \
  GTEST_SKIP() << "no macOS bundle in this build: configure with clang and ld64.lld " \
                  "installed (scripts/install-deps.sh cross)"

Bytes bundleBytes() {
  std::string text = host_test::readAll(kBundle);
  return Bytes(text.begin(), text.end());
}

// --- A reader just wide enough to aim the damage ---

constexpr uint32_t kSegment64 = 0x19, kDysymtab = 0xB, kUuid = 0x1B, kFunctionStarts = 0x26,
                   kDyldInfoOnly = 0x80000022;
// The order is that of the offset and size pairs in the dyld info load command. dyldTable() uses
// the enumerator as an index, so reordering them would aim the damage at the wrong table.
enum DyldTable { kRebase, kBind, kWeakBind, kLazyBind, kExportTrie };

// The bounds check that the other accessors lean on: an offset beyond the file throws, and the row
// is reported as not applicable. memcpy is used because an offset need not be aligned.
uint32_t get32(const Bytes &b, size_t at) {
  if (at + 4 > b.size()) throw std::runtime_error("read past the end");
  uint32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}

// Low word first, as the little-endian file stores it; the second read also checks the upper four
// bytes.
uint64_t get64(const Bytes &b, size_t at) {
  return get32(b, at) | uint64_t(get32(b, at + 4)) << 32;
}

void put32(Bytes &b, size_t at, uint32_t v) {
  // Called for its bounds check alone; the value is dropped.
  get32(b, at);
  std::memcpy(&b[at], &v, 4);
}

void put64(Bytes &b, size_t at, uint64_t v) {
  put32(b, at, uint32_t(v));
  put32(b, at + 4, uint32_t(v >> 32));
}

// Mach-O names fill a 16-byte field and have no terminator when all 16 are used, hence strnlen.
// Reading the word at +12 first proves that the whole field lies in the file.
std::string name16(const Bytes &b, size_t at) {
  get32(b, at + 12);
  return std::string(reinterpret_cast<const char *>(&b[at]), strnlen((const char *)&b[at], 16));
}

// Walks the load commands, which start after the 32-byte header. Their count is at offset 16 of
// the header; a command holds its kind at +0 and its size at +4, and that size leads to the next
// one.
std::vector<size_t> commandsOf(const Bytes &b, uint32_t kind) {
  std::vector<size_t> found;
  size_t at = 32;
  for (uint32_t i = 0; i < get32(b, 16); at += get32(b, at + 4), ++i)
    if (get32(b, at) == kind) found.push_back(at);
  return found;
}

// Gives the first command of the kind. Throwing when there is none keeps a row from damaging some
// other place and passing by accident.
size_t command(const Bytes &b, uint32_t kind) {
  std::vector<size_t> found = commandsOf(b, kind);
  if (found.empty())
    throw std::runtime_error("the bundle has no load command " + std::to_string(kind));
  return found[0];
}

size_t segment(const Bytes &b, const std::string &name) {
  for (size_t at : commandsOf(b, kSegment64))
    if (name16(b, at + 8) == name) return at;
  throw std::runtime_error("the bundle has no segment " + name);
}

// A 64-bit segment command has its section count at +64 and its section headers from +72, 80 bytes
// apiece, so the third header starts at +232. The section's own name comes first in its header.
size_t section(const Bytes &b, const std::string &segmentName, const std::string &name) {
  size_t at = segment(b, segmentName);
  for (uint32_t i = 0; i < get32(b, at + 64); ++i) {
    size_t s = at + 72 + 80 * i;
    if (name16(b, s) == name) return s;
  }
  throw std::runtime_error("the bundle has no section " + segmentName + "," + name);
}

struct Table {
  size_t offset, size;
};

// The pairs follow the command's 8-byte head: the rebase pair is at +8, the export trie's, index
// 4, at +40.
Table dyldTable(const Bytes &b, DyldTable which) {
  size_t at = command(b, kDyldInfoOnly) + 8 + 8 * which;
  return {get32(b, at), get32(b, at + 4)};
}

// The table's bytes become `opcodes`, the rest `filler` (0 is the done opcode).
void rewriteTable(Bytes &b, DyldTable which, const Bytes &opcodes, uint8_t filler = 0) {
  // The size in the load command stays as it was, so the loader decodes on into the filler. A
  // filler of 0 ends the table there; another value decides how the decoding runs on to the
  // table's end.
  Table t = dyldTable(b, which);
  if (opcodes.size() > t.size) throw std::runtime_error("the new opcodes do not fit");
  std::fill(b.begin() + long(t.offset), b.begin() + long(t.offset + t.size), filler);
  std::copy(opcodes.begin(), opcodes.end(), b.begin() + long(t.offset));
}

// Searches from `from` up to but not including `to`, and throws when the bytes are absent.
size_t find(const Bytes &b, const std::string &text, size_t from, size_t to) {
  const Bytes wanted(text.begin(), text.end());
  auto end = b.begin() + long(to);
  auto it = std::search(b.begin() + long(from), end, wanted.begin(), wanted.end());
  if (it == end) throw std::runtime_error("bytes not found");
  return size_t(it - b.begin());
}

// Overwrites the first match in place without moving what follows, so `to` should be as long as
// `from`, as _mallok is for _malloc.
void replaceInTable(Bytes &b, DyldTable which, const std::string &from, const std::string &to) {
  Table t = dyldTable(b, which);
  size_t at = find(b, from, t.offset, t.offset + t.size);
  std::copy(to.begin(), to.end(), b.begin() + long(at));
}

// The stored descriptor: synchronisation word, version 3, the macOS machine id.
size_t descriptorOffset(const Bytes &b) {
  // The length is given because the pattern contains NUL bytes. The three words are 4 bytes each,
  // so the machine id lies at +8 from the result, where the last damage row writes.
  return find(b, std::string("\x94\x19\x12\x04\x03\0\0\0\0\x04\0\0", 12), 0, b.size());
}

// --- The bundle, loaded ---

struct LoadedBundle {
  // Loads in the constructor and unloads in the destructor, after a failed load too. Objects that
  // call into the module must be declared after this one, or be ended before it goes: its
  // destructor unmaps the code they would run.
  host::LoadedModule module;
  std::string error;
  bool loaded = false;
  explicit LoadedBundle(const std::string &path) {
    host::resetServices();
    loaded = host::loadModule(path, module, error);
  }
  ~LoadedBundle() { host::unloadModule(module); }
};

// Both runs of the comparison start from these shapes, and kSkin also serves as the undragged
// state when the test counts moved points.
const host::Shape kSkin = host::makeQuadSphere({0, 0, 0}, 1.5, 3);
const host::Shape kBody = host::makeBox({-0.6, -0.4, -0.5}, {0.6, 0.4, 0.5}, 2);

void fillScene(host::Layer &skin, host::Layer &body) {
  tooltest::addShape(skin, kSkin);
  tooltest::addShape(body, kBody, 0);
}

// A plain drag of one shrink type, ended by done.
void drag(host::ToolSession &tool, int32_t type) {
  // The panel is told of each value before the next is set. The twelve moves then go 4 pixels at a
  // time with the matching distance, the last to x = 48 at 0.48.
  ASSERT_TRUE(tool.setValue(kControlType, &type));
  tool.afterPanelChange();
  double offset = 0.02;
  ASSERT_TRUE(tool.setValue(kControlOffset, &offset));
  tool.afterPanelChange();
  tool.setPixelSize(0.01);
  tool.down(0, 0);
  for (int k = 1; k <= 12; ++k) tool.move(4 * k, 0, 4 * k * 0.01);
  tool.done();
}

// Copies the coordinates out, so that they outlast the scene and the bundle.
std::vector<Position> positions(const host::Layer &layer) {
  std::vector<Position> result;
  for (const host::Point &p : layer.points) result.push_back({p.pos[0], p.pos[1], p.pos[2]});
  return result;
}

// Returns a value, so it can't use the ASSERT macros, which return nothing. After a failed load it
// gives an empty list, and the caller's size check then fails.
std::vector<Position> dragWithBundle(int32_t type) {
  LoadedBundle bundle(kBundle);
  EXPECT_TRUE(bundle.loaded) << bundle.error;
  if (!bundle.loaded) return {};
  EXPECT_EQ(bundle.module.descriptor->sysMachine, uint32_t(MOD_MACHINE_MACOS));
  EXPECT_EQ(bundle.module.startupData, reinterpret_cast<void *>(4));
  host::Scene scene;
  host::Layer &skin = scene.addLayer(true, false), &body = scene.addLayer(false, true);
  fillScene(skin, body);
  host::ToolSession tool;
  std::string error;
  EXPECT_TRUE(tool.activate(bundle.module, error)) << error;
  EXPECT_TRUE(tool.openPanel(error)) << error;
  // Owns the edit sessions behind the operations handed to the tool, which would otherwise point
  // to destroyed objects. The unique_ptrs keep a session's address fixed while the vector grows.
  std::vector<std::unique_ptr<host::MeshEditSession>> edits;
  tool.setEditProvider([&] {
    edits.push_back(std::make_unique<host::MeshEditSession>(scene));
    return edits.back()->op();
  });
  drag(tool, type);
  // The tool is ended here, while the bundle is still mapped; the positions are read before the
  // scene goes.
  tool.end();
  return positions(skin);
}

// The same scene and drag as dragWithBundle(), through the code linked into this test.
std::vector<Position> dragInProcess(int32_t type) {
  tooltest::ToolRun run;
  fillScene(*run.skin, *run.body);
  drag(run.tool, type);
  return positions(*run.skin);
}

// Each shrink type through the bundle's own machine code gives the bits of the same drag
// through the module's code built for Linux.
TEST(MachOLoader, TheBundlesToolMovesTheSkinAsTheLinuxBuildDoes) {
  SKIP_WITHOUT_BUNDLE();
  for (int32_t type : {kMethodNormal, kMethodWrap, kMethodBelt, kMethodStick}) {
    std::vector<Position> fromBundle = dragWithBundle(type);
    std::vector<Position> inProcess = dragInProcess(type);
    // The loop below indexes both lists by the same i, so unequal sizes must stop the test.
    ASSERT_EQ(fromBundle.size(), inProcess.size()) << "type " << type;
    size_t moved = 0, differing = 0;
    for (size_t i = 0; i < inProcess.size(); ++i) {
      // Bytes are compared rather than numbers, so that 0.0 and -0.0 count as different. Counting
      // the moved points guards against an empty success: two drags that did nothing would also
      // agree in every bit.
      moved += std::memcmp(&inProcess[i], &kSkin.points[i], sizeof inProcess[i]) != 0;
      differing += std::memcmp(&fromBundle[i], &inProcess[i], sizeof inProcess[i]) != 0;
    }
    EXPECT_GT(moved, 0u) << "type " << type << ": the drag moved nothing";
    EXPECT_EQ(differing, 0u) << "type " << type << ": points that differ in some bit";
  }
}

struct MappedRange {
  uintptr_t start, end;
  std::string permissions;  // "r-xp"
};

// Lists this process's mappings that overlap the half-open range from start to end. Lines begin
// like "7f00-7f10 r-xp" with longer addresses in hexadecimal; std::hex stays in force for both
// numbers. A mapping that ends exactly at start does not count.
std::vector<MappedRange> mappingsWithin(uintptr_t start, uintptr_t end) {
  std::vector<MappedRange> found;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    MappedRange range;
    char dash;
    fields >> std::hex >> range.start >> dash >> range.end >> range.permissions;
    if (range.start < end && range.end > start) found.push_back(range);
  }
  return found;
}

// Text readable and executable, data readable and writable, link-edit data read-only; no
// page of the image both writable and executable; after unloading, nothing mapped there.
TEST(MachOLoader, SegmentsKeepTheirProtectionsUntilUnloaded) {
  SKIP_WITHOUT_BUNDLE();
  // Kept outside the inner block so that the range can be looked up again once LoadedBundle's
  // destructor has unmapped the image.
  uintptr_t start = 0, end = 0;
  {
    LoadedBundle bundle(kBundle);
    ASSERT_TRUE(bundle.loaded) << bundle.error;
    const host::MachOImage &image = *bundle.module.bundle;
    start = reinterpret_cast<uintptr_t>(image.memory);
    end = start + image.bundle.imageSize;
    const std::pair<const char *, const char *> expected[] = {
        {"__TEXT", "r-x"}, {"__DATA", "rw-"}, {"__LINKEDIT", "r--"}};
    for (const auto &[name, permissions] : expected) {
      const host::MachOSegment *segment = nullptr;
      for (const host::MachOSegment &s : image.bundle.segments)
        if (s.name == name) segment = &s;
      ASSERT_NE(segment, nullptr) << name;
      // A segment's address counts from the start of the image, so the place it was loaded at is
      // added.
      uintptr_t at = start + segment->address;
      std::vector<MappedRange> ranges = mappingsWithin(at, at + segment->memorySize);
      ASSERT_FALSE(ranges.empty()) << name << " is not mapped";
      // The first three letters are the protections; the fourth tells private from shared and is
      // dropped. A segment may be listed as several ranges, and each must match.
      for (const MappedRange &range : ranges)
        EXPECT_EQ(range.permissions.substr(0, 3), permissions) << name;
    }
    for (const MappedRange &range : mappingsWithin(start, end))
      EXPECT_FALSE(range.permissions[1] == 'w' && range.permissions[2] == 'x')
          << std::hex << range.start << "-" << range.end;
  }
  EXPECT_TRUE(mappingsWithin(start, end).empty()) << "the image is still mapped after unloading";
}

// The bundle's one non-lazy import is dyld_stub_binder, which the host never needs: its slot
// holds a trap that stops the run with a message.
TEST(MachOLoader, TheStubBinderSlotStopsTheRun) {
  SKIP_WITHOUT_BUNDLE();
  // In this style the child process runs the test again from its start and loads the bundle
  // itself, instead of going on from a fork of this one.
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  Bytes file = bundleBytes();
  size_t got = section(file, "__DATA", "__got");
  // The section header has the address at +32 and the size at +40. Eight bytes are one pointer, so
  // the section's address is the binder's slot.
  ASSERT_EQ(get64(file, got + 40), 8u) << "a GOT of one slot";
  LoadedBundle bundle(kBundle);
  ASSERT_TRUE(bundle.loaded) << bundle.error;
  void (*binder)();
  const host::MachOImage &image = *bundle.module.bundle;
  // The file gives the address the bundle was linked at; less linkedAddress it is an offset into
  // the mapped image, where the loader has filled the slot.
  uint64_t slot = get64(file, got + 32) - image.bundle.linkedAddress;
  std::memcpy(&binder, image.memory + slot, sizeof binder);
  EXPECT_EXIT(binder(), testing::ExitedWithCode(4),
              "tautskin-host: the module called dyld_stub_binder\n");
}

// `apply` changes a fresh copy of the good bundle and may throw when it can't find its target.
struct Damage {
  const char *name;
  std::function<void(Bytes &)> apply;
  const char *message;  // part of the one line the loader answers
};

// Every fault the loader must refuse, each made from the real bundle.
const std::vector<Damage> &damages() {
  // A row breaks one thing and otherwise keeps the file plausible, so that the intended check is
  // the one that answers. In the header, offset 0 is the magic number, 4 the processor, 12 the
  // file type and 24 the flags.
  static const std::vector<Damage> rows = {
      {"cut inside the header", [](Bytes &b) { b.resize(20); }, "cut short (20 bytes"},
      {"cut inside the load commands", [](Bytes &b) { b.resize(200); }, "its load commands take"},
      {"cut inside the link-edit data", [](Bytes &b) { b.resize(b.size() - 100); },
       "segment __LINKEDIT lies beyond the end of the file"},
      {"32-bit file", [](Bytes &b) { put32(b, 0, 0xFEEDFACE); }, "a 32-bit Mach-O file"},
      {"big-endian file", [](Bytes &b) { put32(b, 0, 0xCFFAEDFE); }, "a big-endian Mach-O file"},
      {"universal file", [](Bytes &b) { put32(b, 0, 0xBEBAFECA); }, "a universal (fat) file"},
      {"arm64 bundle", [](Bytes &b) { put32(b, 4, 0x0100000C); }, "built for arm64"},
      {"dynamic library", [](Bytes &b) { put32(b, 12, 6); }, "not a bundle (MH_BUNDLE"},
      {"thread-local data flag", [](Bytes &b) { put32(b, 24, get32(b, 24) | 0x800000); },
       "thread-local data (MH_HAS_TLV_DESCRIPTORS)"},
      {"chained fix-ups", [](Bytes &b) { put32(b, command(b, kFunctionStarts), 0x80000034); },
       "chained fix-ups (LC_DYLD_CHAINED_FIXUPS)"},
      {"library to load", [](Bytes &b) { put32(b, command(b, kUuid), 0xC); },
       "names a library to load (LC_LOAD_DYLIB)"},
      {"unknown load command", [](Bytes &b) { put32(b, command(b, kUuid), 0x7F); },
       "an unknown load command 0x7F"},
      {"load command past the others", [](Bytes &b) { put32(b, command(b, kUuid) + 4, 4096); },
       "runs past the load commands"},
      {"classic relocations in a section",
       [](Bytes &b) { put32(b, section(b, "__TEXT", "__text") + 60, 1); },
       "classic relocations (section __TEXT,__text)"},
      {"classic relocations in the symbol tables",
       [](Bytes &b) { put32(b, command(b, kDysymtab) + 76, 1); },
       "classic relocations (0 external, 1 local)"},
      {"thread-local section",
       [](Bytes &b) { put32(b, section(b, "__DATA", "__data") + 64, 0x13); },
       "thread-local data (section __DATA,__data)"},
      {"initialiser section", [](Bytes &b) { put32(b, section(b, "__DATA", "__const") + 64, 0x9); },
       "initialisers or terminators (section __DATA,__const)"},
      {"overlapping segments",
       [](Bytes &b) {
         // The word at +32 is the segment's size in memory; one page more makes __TEXT reach into
         // __DATA.
         put64(b, segment(b, "__TEXT") + 32, get64(b, segment(b, "__TEXT") + 32) + 0x1000);
       },
       "segments __TEXT and __DATA overlap"},
      {"segment out of the file",
       [](Bytes &b) {
         size_t at = segment(b, "__LINKEDIT");
         // The memory size at +32 grows along with the file size at +48, so that the file size
         // does not become the larger of the two and the end of the file is what stops the load.
         put64(b, at + 32, get64(b, at + 32) + 0x10000);
         put64(b, at + 48, get64(b, at + 48) + 0x10000);
       },
       "segment __LINKEDIT lies beyond the end of the file"},
      {"writable and executable text", [](Bytes &b) { put32(b, segment(b, "__TEXT") + 60, 7); },
       "segment __TEXT is both writable and executable"},
      {"segment off its page",
       [](Bytes &b) {
         // The address at +24 moves by 16 bytes, which no page boundary allows.
         put64(b, segment(b, "__LINKEDIT") + 24, get64(b, segment(b, "__LINKEDIT") + 24) + 16);
       },
       "segment __LINKEDIT is not page-aligned"},
      {"fix-up table out of the file",
       [](Bytes &b) { put32(b, command(b, kDyldInfoOnly) + 8, uint32_t(b.size())); },
       "the rebase table lies beyond the end of the file"},
      {"weak binds", [](Bytes &b) { put32(b, command(b, kDyldInfoOnly) + 28, 8); }, "weak binds"},
      {"rebase into the text",
       [](Bytes &b) {
         // Opcodes: 0x11 sets the pointer type, 0x20 picks segment 0 with the offset that follows,
         // 0x51 rebases one pointer. Segment 0 is __TEXT.
         rewriteTable(b, kRebase, {0x11, 0x20, 0x00, 0x51});
       },
       "a rebase at offset 0x0 lies in the read-only segment __TEXT"},
      {"rebase past the data segment",
       [](Bytes &b) {
         // Segment 1 is __DATA. The offset bytes 0x80 0x20 carry seven bits each, low ones first:
         // 0x20 shifted left by 7 is 0x1000.
         rewriteTable(b, kRebase, {0x11, 0x21, 0x80, 0x20, 0x51});
       },
       "a rebase at offset 0x1000 lies outside segment __DATA"},
      {"rebase in a segment the bundle lacks",
       [](Bytes &b) {
         rewriteTable(b, kRebase, {0x11, 0x25, 0x00, 0x51});
       },
       "a rebase in segment 5; the bundle has 3"},
      {"unknown rebase opcode",
       [](Bytes &b) {
         // The three bytes before it are valid, so the unknown opcode is at byte 3.
         rewriteTable(b, kRebase, {0x11, 0x21, 0x08, 0x90});
       },
       "an unknown rebase opcode 0x90 at byte 3"},
      {"rebase table without its done opcode",
       [](Bytes &b) {
         // The filler 0x40 advances the address by zero pointers, so decoding goes on without
         // effect until the table runs out.
         rewriteTable(b, kRebase, {0x11, 0x21, 0x08, 0x51}, 0x40);
       },
       "the rebase table does not end with its done opcode"},
      {"rebase number past the table",
       [](Bytes &b) {
         // 0x61 takes its count from the bytes that follow. In the filler 0xFF every byte says
         // that another comes, so the number does not end within the table.
         rewriteTable(b, kRebase, {0x11, 0x21, 0x08, 0x61}, 0xFF);
       },
       "the rebase table is cut or malformed at byte 3"},
      {"pointers left unrebased", [](Bytes &b) { rewriteTable(b, kRebase, {}); },
       "the descriptor's pointers lead outside the bundle's image"},
      {"unknown bind opcode", [](Bytes &b) { rewriteTable(b, kBind, {0xE0}); },
       "an unknown bind opcode 0xE0 at byte 0"},
      {"bind table without its done opcode",
       [](Bytes &b) {
         Table t = dyldTable(b, kBind);
         std::string name = "dyld_stub_binder";
         // A complete bind of the stub binder to the first slot of __DATA: the name, the pointer
         // type, segment 1 at offset 0, then the bind. The filler 0x30 just sets the library
         // ordinal, so no done opcode follows.
         Bytes opcodes = {0x40};
         opcodes.insert(opcodes.end(), name.begin(), name.end());
         opcodes.insert(opcodes.end(), {0x00, 0x51, 0x71, 0x00, 0x90});
         if (t.size < opcodes.size() + 1) throw std::runtime_error("bind table too small");
         rewriteTable(b, kBind, opcodes, 0x30);
       },
       "the bind table does not end with its done opcode"},
      {"import the host lacks",
       [](Bytes &b) { replaceInTable(b, kLazyBind, "_malloc", "_mallok"); },
       "imports _mallok, which the host does not provide"},
      {"bind into the text",
       [](Bytes &b) {
         // 0x70 picks segment 0, __TEXT, at offset 0; then come the symbol's name with its NUL and
         // the bind.
         rewriteTable(b, kLazyBind, {0x70, 0x00, 0x40, '_', 'f', 'r', 'e', 'e', 0x00, 0x90});
       },
       "a lazy bind at offset 0x0 lies in the read-only segment __TEXT"},
      {"lazy slots left unbound",
       [](Bytes &b) {
         Table t = dyldTable(b, kLazyBind);
         // An entry ends with its name's NUL, the bind opcode 0x90 and the done opcode 0. Zeroing
         // all that follows the first such ending leaves the later slots without a bind.
         size_t firstEnd = find(b, std::string("\0\x90\0", 3), t.offset, t.offset + t.size) + 3;
         std::fill(b.begin() + long(firstEnd), b.begin() + long(t.offset + t.size), 0);
       },
       "(__DATA,__la_symbol_ptr) is bound by no lazy bind"},
      {"lazy bind table without its done opcode",
       [](Bytes &b) {
         Table t = dyldTable(b, kLazyBind);
         // Goes backwards over the zeros at the table's end, the last done opcode and the padding,
         // and stops at the first other byte. Done opcodes between the entries stay.
         for (size_t i = t.offset + t.size - 1; b[i] == 0; --i) b[i] = 0x30;
       },
       "the lazy bind table does not end with its done opcode"},
      {"descriptor missing from the export trie",
       [](Bytes &b) { replaceInTable(b, kExportTrie, "mod_descrip", "mod_descriX"); },
       "not a plug-in module (no _mod_descrip)"},
      {"descriptor with the Linux machine id",
       [](Bytes &b) { put32(b, descriptorOffset(b) + 8, 0x500); },
       "built for machine 0x500, this host expects 0x400"},
  };
  return rows;
}

TEST(MachOLoader, EveryDamagedBundleIsRefusedWithOneLine) {
  SKIP_WITHOUT_BUNDLE();
  const Bytes good = bundleBytes();
  TempDir dir;
  for (const Damage &row : damages()) {
    Bytes damaged = good;
    try {
      row.apply(damaged);
    } catch (const std::exception &e) {
      // Damage that can't be made counts as a failure, not a skip; otherwise a changed bundle
      // layout would quietly empty the row.
      ADD_FAILURE() << row.name << ": the damage does not apply: " << e.what();
      continue;
    }
    std::string path = dir.write("damaged.p", std::string(damaged.begin(), damaged.end()));
    LoadedBundle bundle(path);
    EXPECT_FALSE(bundle.loaded) << row.name;
    EXPECT_NE(bundle.error.find(row.message), std::string::npos)
        << row.name << ": " << bundle.error;
    // The message must start with the file's path, stay on one line and leave no half-loaded
    // module behind.
    EXPECT_EQ(bundle.error.rfind(path + ": ", 0), 0u) << row.name << ": " << bundle.error;
    EXPECT_EQ(bundle.error.find('\n'), std::string::npos) << row.name << ": " << bundle.error;
    EXPECT_TRUE(bundle.module.handle == nullptr && bundle.module.bundle == nullptr) << row.name;
  }
  // An empty file does not look like Mach-O, so the host hands it to the system's loader;
  // given to the Mach-O loader, it is refused by name as well.
  std::string empty = dir.write("empty.p", "");
  std::string error;
  EXPECT_EQ(host::mapMachOBundle(empty, error), nullptr);
  EXPECT_EQ(error, empty + ": Mach-O bundle refused: the file is empty");
}

// The data segment's pointer to the text `text` (its first one) now leads 1 GiB past the
// image, as a damaged data byte or rebase can leave it: the loader's checks all pass.
void pointPastTheImage(Bytes &b, const std::string &text) {
  // Finds the text with its final NUL in __TEXT's bytes, turns its file offset into a linked
  // address, then looks through __DATA in steps of 8 for a pointer holding that address. In a
  // segment command +24 is the address, +40 the file offset and +48 the file size.
  size_t code = segment(b, "__TEXT"), data = segment(b, "__DATA");
  size_t at = find(b, std::string(text.c_str(), text.size() + 1), size_t(get64(b, code + 40)),
                   size_t(get64(b, code + 40) + get64(b, code + 48)));
  uint64_t address = get64(b, code + 24) + (at - get64(b, code + 40));
  size_t from = size_t(get64(b, data + 40)), to = from + size_t(get64(b, data + 48));
  for (size_t slot = from; slot + 8 <= to; slot += 8)
    if (get64(b, slot) == address) {
      // The value changes but the slot stays in the rebase table, so the loader still adjusts it
      // like its neighbours. Further pointers to the same text are left alone.
      put64(b, slot, address + (uint64_t(1) << 30));
      return;
    }
  throw std::runtime_error("no data pointer to \"" + text + "\"");
}

// A bundle whose data leads a text of the module (a label, a choice, a server's class name)
// outside its image is refused by name at the load or at its panel; the host never reads
// the text. Each row runs in a child process, so that a host that follows the pointer shows
// as a child ended by a signal.
TEST(MachOLoader, TextsOutsideTheImageAreRefusedNotRead) {
  SKIP_WITHOUT_BUNDLE();
  struct Row {
    const char *name;
    std::string text;      // the text whose pointer is damaged
    std::string expected;  // what the child reports, from its start
  } rows[] = {
      {"a control's label", "Offset",
       "panel: the tool's panel texts cannot be read: the label of control "},
      {"a choice of the type", "Wrap",
       "panel: the tool's panel texts cannot be read: the choice 1 of control "},
      {"the server's class name", "MeshEditTool",
       "load: a server's class name lies outside the module's image or has no end"},
  };
  TempDir dir;
  for (const Row &row : rows) {
    Bytes damaged = bundleBytes();
    ASSERT_NO_THROW(pointPastTheImage(damaged, row.text)) << row.name;
    std::string path = dir.write("damaged.p", std::string(damaged.begin(), damaged.end()));
    std::string report = dir.file("report.txt");
    // Removes the previous row's report, so that a child that dies early can't pass with it.
    std::filesystem::remove(report);
    pid_t child = fork();
    if (child == 0) {
      std::string said;
      {
        LoadedBundle bundle(path);
        host::ToolSession tool;
        std::string error;
        if (!bundle.loaded) {
          // Cuts the path and its ": " off the front, so the report starts with the reason.
          said = "load: " + bundle.error.substr(bundle.error.find(": ") + 2);
        } else if (!tool.activate(bundle.module, error) || !tool.openPanel(error)) {
          said = "panel: " + error;
        } else {
          // Reached when nothing was refused. The report then says whether "Wrap" was still among
          // the choices; neither form matches an expected text, so the row fails with a hint at
          // what happened.
          bool wrap = false;
          for (const host::RecordedHint &h : host::recordedPanel().hints)
            if (h.tag == XPTAG_STRLIST && !h.args.empty())
              for (const std::string &c : host::recordedPanel().choicesOf(uint32_t(h.args[0])))
                wrap = wrap || c == "Wrap";
          said = wrap ? "choices with Wrap" : "choices without Wrap";
        }
        // Ends the tool before the bundle's destructor, at the close of this block, unmaps its
        // code. The report is written after that, so a crash while unloading leaves none.
        if (bundle.loaded) tool.end();
      }
      std::ofstream(report) << said;
      // _exit leaves at once: the child must not go on with the remaining rows and tests or run
      // the destructors of its copies of the parent's objects, such as `dir`.
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << row.name << ": the host followed the pointer ("
                                   << (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "")
                                   << ")";
    std::string said = host_test::readAll(report);
    // Compared as a prefix, since the message goes on with the control's number.
    EXPECT_EQ(said.rfind(row.expected, 0), 0u) << row.name << ": " << said;
  }
}

}  // namespace
