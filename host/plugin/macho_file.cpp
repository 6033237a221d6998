// Reads and checks a macOS x86_64 bundle: the header, every load command, segments and
// sections, the rebase, bind and lazy bind opcodes of LC_DYLD_INFO_ONLY and the export trie.
// Every read of the file is bounds-checked; nothing here maps memory or runs code.
//
// The opcode tables follow the format dyld reads (mach-o/loader.h of Apple's open sources):
// a byte's high nibble is the opcode, its low nibble an immediate, and ULEB128 / SLEB128
// numbers follow. Addresses wrap modulo 2^64 as dyld's do; every slot is checked where it
// is written, and the number of fix-ups is capped, so no table can loop for long.
#include "macho_file.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "macho_imports.h"
#include "traps.h"

namespace host {
namespace {

// Magic numbers as the first four bytes read little-endian.
constexpr uint32_t kMagic64 = 0xFEEDFACF;
constexpr uint32_t kMagic32 = 0xFEEDFACE;
// Swapped values show a file of the other byte order: the bytes FE ED FA CF read little-endian
// give 0xCFFAEDFE.
constexpr uint32_t kMagic64BigEndian = 0xCFFAEDFE;
constexpr uint32_t kMagic32BigEndian = 0xCEFAEDFE;
// A universal header is stored big-endian, so its bytes CA FE BA BE arrive here reversed.
constexpr uint32_t kMagicUniversal = 0xBEBAFECA;
constexpr uint32_t kMagicUniversal64 = 0xBFBAFECA;

constexpr uint32_t kCpuX86_64 = 0x01000007;
constexpr uint32_t kCpuArm64 = 0x0100000C;
constexpr uint32_t kFileTypeBundle = 8;
constexpr uint32_t kFlagThreadLocal = 0x800000;  // MH_HAS_TLV_DESCRIPTORS
constexpr size_t kHeaderSize = 32;
constexpr size_t kPointerSize = 8;
// The module's bundle has about fifty; a table that asks for more is damaged.
constexpr size_t kMaxFixupCount = size_t(1) << 20;

// The kinds that readCommand tells apart. Several are listed only so that a refusal can say what
// the file asks for; a kind missing from this list is refused by number.
enum LoadCommand : uint32_t {
  kSegment32 = 0x1,
  kSymtab = 0x2,
  kDysymtab = 0xB,
  kLoadDylib = 0xC,
  kRoutines32 = 0x11,
  kSegment64 = 0x19,
  kRoutines64 = 0x1A,
  kUuid = 0x1B,
  kCodeSignature = 0x1D,
  kLazyLoadDylib = 0x20,
  kDyldInfo = 0x22,
  kVersionMinMacOS = 0x24,
  kFunctionStarts = 0x26,
  kDataInCode = 0x29,
  kSourceVersion = 0x2A,
  kBuildVersion = 0x32,
  kLoadWeakDylib = 0x80000018,
  kReexportDylib = 0x8000001F,
  kDyldInfoOnly = 0x80000022,
  kLoadUpwardDylib = 0x80000023,
  kDyldExportsTrie = 0x80000033,
  kDyldChainedFixups = 0x80000034,
};

// Section types (the low byte of a section's flags).
enum SectionType : uint32_t {
  kZeroFill = 0x1,
  kLazySymbolPointers = 0x7,
  kInitFunctionPointers = 0x9,
  kTermFunctionPointers = 0xA,
  kGigabyteZeroFill = 0xC,
  kInterposing = 0xD,
  kLazyDylibSymbolPointers = 0x10,
  kThreadLocalFirst = 0x11,  // thread-local data, variables, pointers and initialisers
  kThreadLocalLast = 0x15,
  kInitFunctionOffsets = 0x16,
};

// Each value has an empty low nibble, so it can be compared with byte & 0xF0. The byte 0x52, for
// example, is kRebaseDoRebaseImmTimes with the immediate 2.
enum RebaseOpcode : uint8_t {
  kRebaseDone = 0x00,
  kRebaseSetTypeImm = 0x10,
  kRebaseSetSegmentAndOffsetUleb = 0x20,
  kRebaseAddAddrUleb = 0x30,
  kRebaseAddAddrImmScaled = 0x40,
  kRebaseDoRebaseImmTimes = 0x50,
  kRebaseDoRebaseUlebTimes = 0x60,
  kRebaseDoRebaseAddAddrUleb = 0x70,
  kRebaseDoRebaseUlebTimesSkippingUleb = 0x80,
};

enum BindOpcode : uint8_t {
  kBindDone = 0x00,
  kBindSetDylibOrdinalImm = 0x10,
  kBindSetDylibOrdinalUleb = 0x20,
  kBindSetDylibSpecialImm = 0x30,
  kBindSetSymbolTrailingFlagsImm = 0x40,
  kBindSetTypeImm = 0x50,
  kBindSetAddendSleb = 0x60,
  kBindSetSegmentAndOffsetUleb = 0x70,
  kBindAddAddrUleb = 0x80,
  kBindDoBind = 0x90,
  kBindDoBindAddAddrUleb = 0xA0,
  kBindDoBindAddAddrImmScaled = 0xB0,
  kBindDoBindUlebTimesSkippingUleb = 0xC0,
};

constexpr uint8_t kPointerFixupType = 1;  // REBASE_TYPE_POINTER, BIND_TYPE_POINTER
// The starting segment of both decoders. It exceeds any real index, so a table that writes a slot
// before choosing a segment fails the range check in FixupList::add.
constexpr uint32_t kNoSegment = UINT32_MAX;

constexpr uint32_t kExportKindMask = 0x03;  // 0: a regular symbol at an image offset
constexpr uint32_t kExportReexport = 0x08;
constexpr uint32_t kExportStubAndResolver = 0x10;

// Little-endian reads inside a byte range. A read past the end, or a number longer than 64
// bits, fails: ok() turns false and every later read answers 0, so a caller checks once
// after a group of reads.
class ByteReader {
 public:
  ByteReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

  bool ok() const { return ok_; }
  bool atEnd() const { return at_ >= size_; }
  size_t position() const { return at_; }
  // Seeking to the very end is allowed and beyond it fails. The position is clamped either way, so
  // at_ <= size_ holds and size_ - at_ elsewhere cannot wrap.
  void seek(size_t at) {
    if (at > size_) ok_ = false;
    at_ = std::min(at, size_);
  }
  // The count is compared with what is left before anything is added, so a huge count cannot wrap
  // round to a valid position; size_ + 1 makes seek fail.
  void skip(size_t count) { seek(count > size_ - at_ ? size_ + 1 : at_ + count); }

  uint8_t u8() { return uint8_t(little(1)); }
  uint32_t u32() { return uint32_t(little(4)); }
  uint64_t u64() { return little(8); }

  // Seven bits per byte, lowest group first, and the top bit says that more follow: 0x80 0x01
  // gives 0 + (1 << 7) = 128.
  uint64_t uleb() {
    uint64_t value = 0;
    for (unsigned shift = 0;; shift += 7) {
      uint8_t byte = u8();
      if (!ok_) return 0;
      // The tenth byte starts at bit 63 and has room for one bit, so its other value bits must be
      // clear. An eleventh byte is refused outright.
      if (shift >= 64 || (shift == 63 && (byte & 0x7E))) {
        ok_ = false;
        return 0;
      }
      value |= uint64_t(byte & 0x7F) << shift;
      if (!(byte & 0x80)) return value;
    }
  }

  // Reads like uleb, then extends the sign from bit 6 of the last byte: the single byte 0x78 has
  // that bit set, so ones fill the value from bit 7 upwards and the result is -8.
  int64_t sleb() {
    uint64_t value = 0;
    unsigned shift = 0;
    uint8_t byte;
    do {
      byte = u8();
      if (!ok_ || shift >= 64) {
        ok_ = false;
        return 0;
      }
      value |= uint64_t(byte & 0x7F) << shift;
      shift += 7;
    } while (byte & 0x80);
    // When the groups have already filled all 64 bits there is nothing to extend, and shifting by
    // 64 or more would be undefined.
    if (shift < 64 && (byte & 0x40)) value |= ~uint64_t(0) << shift;
    return int64_t(value);
  }

  // A zero-ended string; the zero must lie inside the range.
  std::string cstring() {
    // The search stops at the end of the range, so a string without its zero is a failure and not
    // a read past the table.
    const void *zero = ok_ && at_ < size_ ? std::memchr(data_ + at_, 0, size_ - at_) : nullptr;
    if (!zero) {
      ok_ = false;
      return {};
    }
    size_t length = size_t(static_cast<const uint8_t *>(zero) - (data_ + at_));
    std::string text(reinterpret_cast<const char *>(data_ + at_), length);
    // Steps over the zero too, so the next read starts at the field behind the string.
    at_ += length + 1;
    return text;
  }

  // A name in a fixed 16-byte field, zero-padded unless it fills the field.
  std::string fixedName() {
    if (!ok_ || size_ - at_ < 16) {
      ok_ = false;
      return {};
    }
    const char *name = reinterpret_cast<const char *>(data_ + at_);
    // Advances by the whole field, however short the name is, to keep the following fields in
    // step.
    at_ += 16;
    return std::string(name, strnlen(name, 16));
  }

 private:
  uint64_t little(size_t count) {
    if (!ok_ || size_ - at_ < count) {
      ok_ = false;
      return 0;
    }
    uint64_t value = 0;
    // Assembled byte by byte, so neither the alignment of the data nor the byte order of the host
    // matters.
    for (size_t i = 0; i < count; ++i) value |= uint64_t(data_[at_ + i]) << (8 * i);
    at_ += count;
    return value;
  }

  const uint8_t *data_;
  size_t size_;
  size_t at_ = 0;
  bool ok_ = true;
};

// Answers false in every case, so a check can set the message and give up in one return statement.
// The attribute lets the compiler check the arguments against the format.
bool fail(std::string &error, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The message, one line whatever bytes the file's names hold.
bool fail(std::string &error, const char *format, ...) {
  // A longer message is cut to 255 characters, which bounds what names from the file can add to
  // it.
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  error = text;
  for (char &c : error)
    if (uint8_t(c) < 0x20 || uint8_t(c) >= 0x7F) c = '?';
  return false;
}

// Written with a subtraction so that a large offset plus size cannot wrap. In a file of 100 bytes,
// offset 90 with size 20 fails because only 10 bytes are left.
bool inFile(uint64_t offset, uint64_t size, size_t fileSize) {
  return offset <= fileSize && size <= fileSize - offset;
}

using ull = unsigned long long;

struct Section {
  std::string name;      // "__DATA,__la_symbol_ptr"
  uint64_t address = 0;  // linked address until the image's start is known
  uint64_t size = 0;
};

// The default is an empty range at offset 0, so a table that no command mentions reads as empty
// and needs no flag of its own.
struct FileRange {
  uint64_t offset = 0;
  uint64_t size = 0;
};

// What the load commands say, with the linked addresses of segments and sections.
struct LoadCommands {
  uint32_t count = 0;
  uint32_t size = 0;
  std::vector<MachOSegment> segments;  // in command order: fix-ups name them by index
  std::vector<Section> zeroFill;
  std::vector<Section> lazyPointers;
  bool hasDyldInfo = false;
  FileRange rebase, bind, lazyBind, exportTrie;
};

// The magic is judged before the length, so that a short file of another kind is named for what it
// is. On success commands.count and commands.size are set, and the load commands are known to lie
// inside the file.
bool checkHeader(const std::vector<uint8_t> &file, LoadCommands &commands, std::string &error) {
  if (file.empty()) return fail(error, "the file is empty");
  ByteReader header(file.data(), file.size());
  uint32_t magic = header.u32();
  if (magic == kMagic32 || magic == kMagic32BigEndian)
    return fail(error, "a 32-bit Mach-O file; the host runs x86_64 bundles only");
  if (magic == kMagicUniversal || magic == kMagicUniversal64)
    return fail(error, "a universal (fat) file; give the host the x86_64 bundle alone");
  if (magic == kMagic64BigEndian) return fail(error, "a big-endian Mach-O file");
  // With fewer than four bytes the magic could not be read; such a file falls through to the
  // message about being cut short.
  if (header.ok() && magic != kMagic64) return fail(error, "not a Mach-O file");
  if (file.size() < kHeaderSize)
    return fail(error, "the file is cut short (%zu bytes; a Mach-O header takes %zu)", file.size(),
                kHeaderSize);
  uint32_t cpuType = header.u32();
  // Fields that are not needed are still read, since each read moves the reader to the next field.
  header.u32();  // CPU subtype
  uint32_t fileType = header.u32();
  commands.count = header.u32();
  commands.size = header.u32();
  uint32_t flags = header.u32();
  if (cpuType == kCpuArm64)
    return fail(error, "built for arm64; the host runs x86_64 bundles only");
  if (cpuType != kCpuX86_64) return fail(error, "built for CPU type 0x%X, not x86_64", cpuType);
  if (fileType != kFileTypeBundle)
    return fail(error, "a Mach-O file of type %u, not a bundle (MH_BUNDLE, type 8)", fileType);
  // ld64.lld sets MH_NOUNDEFS although the bundle leaves its imports undefined: not read.
  if (flags & kFlagThreadLocal) return fail(error, "thread-local data (MH_HAS_TLV_DESCRIPTORS)");
  // The length check above guarantees a full header, so this subtraction cannot wrap.
  if (commands.size > file.size() - kHeaderSize)
    return fail(error, "the file is cut short: its load commands take %u bytes, %zu are left",
                commands.size, file.size() - kHeaderSize);
  return true;
}

// Takes over the reader where the segment's fields or the previous section ended, and must consume
// exactly the 80 bytes of one section record: 48 for names, address and size, 20 for five words,
// and 12 skipped. Otherwise the next section would be read out of step.
bool readSection(ByteReader &command, const MachOSegment &segment, LoadCommands &commands,
                 std::string &error) {
  std::string name = command.fixedName();
  std::string segmentName = command.fixedName();
  uint64_t address = command.u64(), size = command.u64();
  command.u32();  // file offset: the segment's bytes are copied whole
  command.u32();  // alignment
  command.u32();  // relocations' offset
  uint32_t relocationCount = command.u32();
  uint32_t type = command.u32() & 0xFF;
  command.skip(12);  // reserved words
  // One test covers all the reads above, because a failed read makes the later ones answer 0.
  if (!command.ok()) return fail(error, "the segment command of %s is cut", segment.name.c_str());
  Section section{segmentName + "," + name, address, size};
  const char *what = section.name.c_str();
  // Features that the host would have to act on are refused here, since loading the bundle without
  // them would leave it silently incomplete.
  if (relocationCount != 0) return fail(error, "classic relocations (section %s)", what);
  if (type >= kThreadLocalFirst && type <= kThreadLocalLast)
    return fail(error, "thread-local data (section %s)", what);
  if (type == kInitFunctionPointers || type == kInitFunctionOffsets ||
      type == kTermFunctionPointers)
    return fail(error, "initialisers or terminators (section %s)", what);
  if (type == kInterposing) return fail(error, "interposing (section %s)", what);
  if (type > kInitFunctionOffsets)
    return fail(error, "section %s of unknown type 0x%X", what, type);
  // Each comparison is made on what remains, so no sum can wrap. In a segment at 0x4000 of 0x1000
  // bytes, a section at 0x4F00 starts 0xF00 in and may take at most 0x100 bytes.
  if (address < segment.address || address - segment.address > segment.memorySize ||
      size > segment.memorySize - (address - segment.address))
    return fail(error, "section %s lies outside its segment %s", what, segment.name.c_str());
  // Remembered because placeMachOImage has to clear these ranges after copying the segment's file
  // bytes.
  if (type == kZeroFill || type == kGigabyteZeroFill) commands.zeroFill.push_back(section);
  if (type == kLazySymbolPointers || type == kLazyDylibSymbolPointers) {
    // checkLazySlotsBound walks the section in steps of one pointer and relies on a whole number
    // of slots.
    if (size % kPointerSize) return fail(error, "lazy pointers of section %s are cut", what);
    commands.lazyPointers.push_back(section);
  }
  return true;
}

// Checks the segment's own limits before its sections, because readSection measures each section
// against the address and memory size read here.
bool readSegment(ByteReader &command, size_t fileSize, LoadCommands &commands, std::string &error) {
  MachOSegment segment;
  segment.name = command.fixedName();
  segment.address = command.u64();
  segment.memorySize = command.u64();
  segment.fileOffset = command.u64();
  segment.fileSize = command.u64();
  command.u32();  // maximum protection: the host never changes a segment's protection
  segment.protection = command.u32();
  uint32_t sectionCount = command.u32();
  command.u32();  // flags
  if (!command.ok()) return fail(error, "a segment command is cut");
  const char *name = segment.name.c_str();
  if (segment.protection & ~(kMachOProtRead | kMachOProtWrite | kMachOProtExecute))
    return fail(error, "segment %s has unknown protection bits 0x%X", name, segment.protection);
  if ((segment.protection & kMachOProtWrite) && (segment.protection & kMachOProtExecute))
    return fail(error, "segment %s is both writable and executable", name);
  // Bounding each segment here keeps the later rounding and the sum in placeSegments far from
  // overflow.
  if (segment.memorySize > kMachOMaxImageSize)
    return fail(error, "segment %s takes 0x%llx bytes, more than the host maps", name,
                ull(segment.memorySize));
  // placeMachOImage copies fileSize bytes into the room reserved for memorySize, so the copy must
  // not be the larger.
  if (segment.fileSize > segment.memorySize)
    return fail(error, "segment %s holds more file bytes than memory", name);
  if (!inFile(segment.fileOffset, segment.fileSize, fileSize))
    return fail(
        error, "segment %s lies beyond the end of the file (bytes 0x%llx to 0x%llx of 0x%zx)", name,
        ull(segment.fileOffset), ull(segment.fileOffset + segment.fileSize), fileSize);
  if (segment.address % kMachOPageSize) return fail(error, "segment %s is not page-aligned", name);
  // A false section count cannot run for long: the reader covers this command alone, and the first
  // section beyond its end fails.
  for (uint32_t i = 0; i < sectionCount; ++i)
    if (!readSection(command, segment, commands, error)) return false;
  // Appended in command order and not sorted, because the fix-up tables name a segment by its
  // index in this order.
  commands.segments.push_back(segment);
  return true;
}

// Both numbers are 32 bits wide in the file and are widened before the check. The failed-read test
// also catches failures of reads the caller made before this one.
bool readFileRange(ByteReader &command, size_t fileSize, const char *what, FileRange &range,
                   std::string &error) {
  range.offset = command.u32();
  range.size = command.u32();
  if (!command.ok()) return fail(error, "the command holding the %s is cut", what);
  if (!inFile(range.offset, range.size, fileSize))
    return fail(error, "the %s lies beyond the end of the file", what);
  return true;
}

bool readDyldInfo(ByteReader &command, size_t fileSize, LoadCommands &commands,
                  std::string &error) {
  // A second command would overwrite the ranges of the first, so some of its tables would go
  // unread.
  if (commands.hasDyldInfo) return fail(error, "two LC_DYLD_INFO commands");
  commands.hasDyldInfo = true;
  FileRange weakBind;
  // The five pairs lie one after another in the command, and the && chain reads them in that
  // order; moving a line would assign the wrong ranges. A weak bind table is still bounds-checked
  // before a non-empty one is refused.
  return readFileRange(command, fileSize, "rebase table", commands.rebase, error) &&
         readFileRange(command, fileSize, "bind table", commands.bind, error) &&
         readFileRange(command, fileSize, "weak bind table", weakBind, error) &&
         readFileRange(command, fileSize, "lazy bind table", commands.lazyBind, error) &&
         readFileRange(command, fileSize, "export trie", commands.exportTrie, error) &&
         (weakBind.size == 0 || fail(error, "weak binds, which the host does not resolve"));
}

bool readSymbolTables(ByteReader &command, size_t fileSize, std::string &error) {
  // Read in file order, offset first. A cut here is reported by readFileRange below, since the
  // reader stays failed.
  uint64_t symbolsOffset = command.u32(), symbolCount = command.u32();
  FileRange strings;
  return readFileRange(command, fileSize, "string table", strings, error) &&
         (inFile(symbolsOffset, symbolCount * 16, fileSize) ||
          fail(error, "the symbol table lies beyond the end of the file"));
}

// Takes the 18 words behind the command's head. Only the two relocation counts matter to loading;
// the rest are indices and offsets that the host does not use.
bool readDynamicSymbols(ByteReader &command, std::string &error) {
  uint32_t words[18];
  for (uint32_t &word : words) word = command.u32();
  if (!command.ok()) return fail(error, "the LC_DYSYMTAB command is cut");
  const uint32_t externalRelocations = words[15], localRelocations = words[17];
  if (externalRelocations || localRelocations)
    return fail(error, "classic relocations (%u external, %u local)", externalRelocations,
                localRelocations);
  return true;
}

// Answers null for a kind that loads no library, which readCommand uses to separate a library
// request from an unknown command.
const char *libraryCommandName(uint32_t command) {
  switch (command) {
    case kLoadDylib: return "LC_LOAD_DYLIB";
    case kLoadWeakDylib: return "LC_LOAD_WEAK_DYLIB";
    case kReexportDylib: return "LC_REEXPORT_DYLIB";
    case kLazyLoadDylib: return "LC_LAZY_LOAD_DYLIB";
    case kLoadUpwardDylib: return "LC_LOAD_UPWARD_DYLIB";
    default: return nullptr;
  }
}

// Expects the reader just behind the command's kind and size. Unknown kinds are refused, not
// skipped, so the host does not run a bundle with a requirement it failed to notice.
bool readCommand(uint32_t kind, ByteReader &command, size_t fileSize, LoadCommands &commands,
                 std::string &error) {
  FileRange unused;
  switch (kind) {
    case kSegment64: return readSegment(command, fileSize, commands, error);
    case kDyldInfo:
    case kDyldInfoOnly: return readDyldInfo(command, fileSize, commands, error);
    case kSymtab: return readSymbolTables(command, fileSize, error);
    case kDysymtab: return readDynamicSymbols(command, error);
    // Fills the same range as the export entry of the LC_DYLD_INFO command.
    case kDyldExportsTrie:
      return readFileRange(command, fileSize, "export trie", commands.exportTrie, error);
    case kFunctionStarts:
    case kDataInCode:
    // Only the bounds are checked; the range itself is dropped.
    case kCodeSignature: return readFileRange(command, fileSize, "link-edit data", unused, error);
    case kUuid:
    case kVersionMinMacOS:
    case kSourceVersion:
    case kBuildVersion: return true;  // notes for tools; nothing to load
    case kDyldChainedFixups:
      return fail(error, "chained fix-ups (LC_DYLD_CHAINED_FIXUPS), which the host does not apply");
    case kSegment32: return fail(error, "a 32-bit segment command (LC_SEGMENT)");
    case kRoutines32:
    case kRoutines64: return fail(error, "an initialiser (LC_ROUTINES)");
    default:
      if (const char *library = libraryCommandName(kind))
        return fail(error, "names a library to load (%s); the host binds imports by name only",
                    library);
      return fail(error, "an unknown load command 0x%X", kind);
  }
}

bool readLoadCommands(const std::vector<uint8_t> &file, LoadCommands &commands,
                      std::string &error) {
  // checkHeader has made sure that end lies within the file, so both readers in the loop stay
  // inside it.
  size_t at = kHeaderSize, end = kHeaderSize + commands.size;
  for (uint32_t i = 0; i < commands.count; ++i) {
    ByteReader head(file.data() + at, end - at);
    uint32_t kind = head.u32(), size = head.u32();
    // A size of at least 8 makes each pass advance past the command's head, and the comparison
    // with end - at keeps the next start inside the load commands.
    if (!head.ok() || size < 8 || size % 8 || size > end - at)
      return fail(error, "load command %u of %u runs past the load commands (%zu bytes)", i + 1,
                  commands.count, size_t(commands.size));
    // The reader ends with this command, so a count inside it that is too large cannot pull in
    // bytes of the next one.
    ByteReader command(file.data() + at, size);
    command.skip(8);
    if (!readCommand(kind, command, file.size(), commands, error)) return false;
    at += size;
  }
  if (!commands.hasDyldInfo) return fail(error, "no LC_DYLD_INFO_ONLY command (fix-up opcodes)");
  if (commands.segments.empty()) return fail(error, "no segments");
  return true;
}

// Makes every address relative to the header's segment, which must come first, and checks
// that the page-rounded segments do not overlap and fit the host's limit.
bool placeSegments(LoadCommands &commands, MachOBundle &bundle, std::string &error) {
  // Sorts a copy. The original order has to survive for the fix-up tables.
  std::vector<MachOSegment> byAddress = commands.segments;
  std::sort(byAddress.begin(), byAddress.end(),
            [](const MachOSegment &a, const MachOSegment &b) { return a.address < b.address; });
  const MachOSegment &first = byAddress.front();
  // The image starts at the lowest address, so the header and the load commands must be the first
  // bytes there. This also ties linkedAddress to the start of the file.
  if (first.fileOffset != 0 || first.fileSize < kHeaderSize + commands.size)
    return fail(error, "the lowest segment %s does not hold the Mach-O header", first.name.c_str());
  bundle.linkedAddress = first.address;
  for (size_t i = 1; i < byAddress.size(); ++i) {
    const MachOSegment &before = byAddress[i - 1], &next = byAddress[i];
    // Once sorted, comparing neighbours is enough. The size is rounded up because protection
    // applies to whole pages, and two segments sharing a page could not each have their own.
    if (next.address - before.address < roundToMachOPage(before.memorySize))
      return fail(error, "segments %s and %s overlap", before.name.c_str(), next.name.c_str());
  }
  const MachOSegment &last = byAddress.back();
  // Tested before the addition below, so the distance and the last segment's size are both within
  // the limit when they are summed.
  if (last.address - first.address > kMachOMaxImageSize)
    return fail(error, "the segments span more than the host maps (%llu MiB)",
                ull(kMachOMaxImageSize >> 20));
  bundle.imageSize = roundToMachOPage(last.address - first.address + last.memorySize);
  if (bundle.imageSize > kMachOMaxImageSize)
    return fail(error, "the segments span more than the host maps (%llu MiB)",
                ull(kMachOMaxImageSize >> 20));
  bundle.segments = commands.segments;
  // From here on addresses are offsets from the start of the image. Sections must shift along with
  // the segments, since checkLazySlotsBound compares their slots with fix-up addresses.
  for (MachOSegment &segment : bundle.segments) segment.address -= bundle.linkedAddress;
  for (std::vector<Section> *sections : {&commands.zeroFill, &commands.lazyPointers})
    for (Section &section : *sections) section.address -= bundle.linkedAddress;
  for (const Section &section : commands.zeroFill)
    bundle.zeroFill.push_back({section.address, section.size});
  return true;
}

// Collects fix-ups, each checked against the segments as it is made.
class FixupList {
 public:
  FixupList(MachOBundle &bundle, std::string &error) : bundle_(bundle), error_(error) {}

  // The slot at `offset` of segment number `segment` (command order) gets the fix-up.
  bool add(const char *what, uint32_t segment, uint64_t offset, bool bind, uint64_t value) {
    // Also catches kNoSegment, the value in force until a table chooses a segment.
    if (segment >= bundle_.segments.size())
      return fail(error_, "a %s in segment %u; the bundle has %zu", what, segment,
                  bundle_.segments.size());
    const MachOSegment &s = bundle_.segments[segment];
    // The whole pointer has to fit: in a segment of 0x1000 bytes the last valid offset is 0xFF8.
    // Testing the size first keeps the subtraction from wrapping.
    if (s.memorySize < kPointerSize || offset > s.memorySize - kPointerSize)
      return fail(error_, "a %s at offset 0x%llx lies outside segment %s (0x%llx bytes)", what,
                  ull(offset), s.name.c_str(), ull(s.memorySize));
    if (!(s.protection & kMachOProtWrite))
      return fail(error_, "a %s at offset 0x%llx lies in the read-only segment %s", what,
                  ull(offset), s.name.c_str());
    // The one bound on a table that keeps returning to the same slot, which the range check alone
    // would accept without end.
    if (bundle_.fixups.size() == kMaxFixupCount)
      return fail(error_, "more than %zu fix-ups", kMaxFixupCount);
    // Stored relative to the image, so placeMachOImage can add it to whatever memory it is given.
    bundle_.fixups.push_back({s.address + offset, bind, value});
    return true;
  }

 private:
  MachOBundle &bundle_;
  std::string &error_;
};

// The range must have passed readFileRange, as no check is made here.
ByteReader tableReader(const std::vector<uint8_t> &file, const FileRange &range) {
  return ByteReader(file.data() + range.offset, size_t(range.size));
}

// Runs the table as a small state machine: type, segment and offset persist between opcodes. The
// bytes 0x11, 0x22 0x10, 0x52 choose pointers, go to offset 0x10 of segment 2, and rebase the
// slots at 0x10 and 0x18, leaving the offset at 0x20.
bool decodeRebases(ByteReader table, FixupList &fixups, std::string &error) {
  uint32_t type = 0, segment = kNoSegment;
  uint64_t offset = 0;
  while (!table.atEnd()) {
    size_t at = table.position();
    uint8_t byte = table.u8();
    uint8_t immediate = byte & 0x0F;
    // Reset for each opcode, so one that only changes the state leaves the count at 0 and writes
    // nothing.
    uint64_t count = 0, skip = 0;
    switch (byte & 0xF0) {
      case kRebaseDone: return true;
      case kRebaseSetTypeImm: type = immediate; break;
      case kRebaseSetSegmentAndOffsetUleb:
        segment = immediate;
        offset = table.uleb();
        break;
      case kRebaseAddAddrUleb: offset += table.uleb(); break;
      // The immediate counts pointers, not bytes: 0x43 moves on by 3 * 8 = 24.
      case kRebaseAddAddrImmScaled: offset += immediate * kPointerSize; break;
      case kRebaseDoRebaseImmTimes: count = immediate; break;
      case kRebaseDoRebaseUlebTimes: count = table.uleb(); break;
      case kRebaseDoRebaseAddAddrUleb:
        count = 1;
        skip = table.uleb();
        break;
      case kRebaseDoRebaseUlebTimesSkippingUleb:
        // The count precedes the skip in the table, so these two reads must keep their order.
        count = table.uleb();
        skip = table.uleb();
        break;
      default: return fail(error, "an unknown rebase opcode 0x%02X at byte %zu", byte, at);
    }
    // Tested before the values are used, because a failed read answers 0 and would pass for a
    // valid number.
    if (!table.ok()) return fail(error, "the rebase table is cut or malformed at byte %zu", at);
    if (count > 0 && type != kPointerFixupType)
      return fail(error, "a rebase of type %u at byte %zu; only pointers are rebased", type, at);
    // A huge count stops at the first slot that add refuses. A skip that wraps to -8 would stay on
    // one slot, and there the cap on fix-ups ends the loop.
    for (uint64_t i = 0; i < count; ++i) {
      if (!fixups.add("rebase", segment, offset, false, 0)) return false;
      // The skip comes on top of the slot just written: a skip of 8 touches every second pointer.
      offset += skip + kPointerSize;
    }
  }
  return fail(error, "the rebase table does not end with its done opcode");
}

// An import listed without a host function is bound to a trap carrying its name, so a bundle that
// merely mentions it can still load.
uint64_t importAddress(const MachOImport &import) {
  if (import.function) return uint64_t(reinterpret_cast<uintptr_t>(import.function));
  return uint64_t(reinterpret_cast<uintptr_t>(trapFor(import.name)));
}

// The whole name must match the table's spelling. Null means that the import is not listed at all,
// which decodeBinds treats as an error, unlike a listed import without a function.
const MachOImport *findImport(const std::string &name) {
  for (size_t i = 0; i < kMachOImportCount; ++i)
    if (name == kMachOImports[i].name) return &kMachOImports[i];
  return nullptr;
}

// The bind table ends at its first done opcode; the lazy one holds one entry per lazy slot,
// each ended by a done opcode.
bool decodeBinds(ByteReader table, bool lazy, FixupList &fixups, std::string &error) {
  const char *what = lazy ? "lazy bind" : "bind";
  // A lazy table starts out with the pointer type, so its entries need not set one; an ordinary
  // bind table has to set it before its first bind.
  uint32_t type = lazy ? kPointerFixupType : 0, segment = kNoSegment;
  uint64_t offset = 0;
  int64_t addend = 0;
  std::string symbol;
  // entryOpen tells whether opcodes have followed the last done, which decides if a lazy table may
  // end here. symbolSet stays true once a name is read, so later binds can reuse it.
  bool symbolSet = false, entryOpen = false;
  while (!table.atEnd()) {
    size_t at = table.position();
    uint8_t byte = table.u8();
    uint8_t immediate = byte & 0x0F;
    uint64_t count = 0, skip = 0;
    // Set for every opcode and taken back by a lazy done, so further done bytes used as padding
    // leave the table closed.
    entryOpen = true;
    switch (byte & 0xF0) {
      case kBindDone:
        if (!lazy) return true;
        entryOpen = false;
        break;
      // Every import comes from the host process by name, whatever library the linker named.
      case kBindSetDylibOrdinalImm:
      case kBindSetDylibSpecialImm: break;
      // The ordinal is ignored but has to be read, or its bytes would be taken for opcodes.
      case kBindSetDylibOrdinalUleb: table.uleb(); break;
      // The flags in the immediate are not looked at, so an import marked as optional must be
      // provided like any other.
      case kBindSetSymbolTrailingFlagsImm:
        symbol = table.cstring();
        symbolSet = true;
        break;
      case kBindSetTypeImm: type = immediate; break;
      case kBindSetAddendSleb: addend = table.sleb(); break;
      case kBindSetSegmentAndOffsetUleb:
        segment = immediate;
        offset = table.uleb();
        break;
      case kBindAddAddrUleb: offset += table.uleb(); break;
      case kBindDoBind: count = 1; break;
      case kBindDoBindAddAddrUleb:
        count = 1;
        skip = table.uleb();
        break;
      case kBindDoBindAddAddrImmScaled:
        count = 1;
        // As in the rebase table the immediate counts pointers: 0xB2 binds one slot and moves on
        // by 2 * 8 + 8 = 24 bytes.
        skip = immediate * kPointerSize;
        break;
      case kBindDoBindUlebTimesSkippingUleb:
        count = table.uleb();
        skip = table.uleb();
        break;
      default: return fail(error, "an unknown %s opcode 0x%02X at byte %zu", what, byte, at);
    }
    if (!table.ok()) return fail(error, "the %s table is cut or malformed at byte %zu", what, at);
    // Opcodes that bind nothing stop here, so the checks on type and symbol apply only when a slot
    // is about to be written.
    if (count == 0) continue;
    if (type != kPointerFixupType)
      return fail(error, "a %s of type %u at byte %zu; only pointers are bound", what, type, at);
    if (!symbolSet) return fail(error, "a %s at byte %zu names no symbol", what, at);
    const MachOImport *import = findImport(symbol);
    if (!import)
      return fail(error, "imports %.100s, which the host does not provide", symbol.c_str());
    // The addition wraps modulo 2^64, so an addend of -8 gives the address 8 bytes before the
    // import.
    uint64_t value = importAddress(*import) + uint64_t(addend);
    for (uint64_t i = 0; i < count; ++i) {
      if (!fixups.add(what, segment, offset, true, value)) return false;
      offset += skip + kPointerSize;
    }
  }
  // A lazy table may simply run out after a finished entry, whereas an ordinary one returns from
  // its done opcode inside the loop.
  if (lazy && !entryOpen) return true;
  return fail(error, "the %s table does not end with its done opcode", what);
}

// dyld would bind a lazy slot on its first call, through dyld_stub_binder; the host binds
// them all at load, so a slot that no lazy bind names would call into nothing.
bool checkLazySlotsBound(const std::vector<Section> &lazyPointers, size_t lazyFrom,
                         const MachOBundle &bundle, std::string &error) {
  // Only fix-ups from lazyFrom onwards are gathered: a rebase or an ordinary bind of the same slot
  // does not count as its lazy bind.
  std::vector<uint64_t> bound;
  for (size_t i = lazyFrom; i < bundle.fixups.size(); ++i)
    bound.push_back(bundle.fixups[i].address);
  // Sorted for the binary search below, since the table may bind the slots in any order.
  std::sort(bound.begin(), bound.end());
  // Every pointer of each section is looked up; a section of 0x18 bytes has three slots, and one
  // missing slot refuses the bundle.
  for (const Section &section : lazyPointers)
    for (uint64_t slot = section.address; slot < section.address + section.size;
         slot += kPointerSize)
      if (!std::binary_search(bound.begin(), bound.end(), slot))
        return fail(error, "the lazy slot at 0x%llx (%s) is bound by no lazy bind",
                    ull(slot + bundle.linkedAddress), section.name.c_str());
  return true;
}

// The list keeps the order rebase, bind, lazy bind, and placeMachOImage applies it in that order.
// A slot that is both rebased and bound therefore ends up with the import's address and not the
// adjusted pointer.
bool decodeFixups(const std::vector<uint8_t> &file, const LoadCommands &commands,
                  MachOBundle &bundle, std::string &error) {
  FixupList fixups(bundle, error);
  if (commands.rebase.size && !decodeRebases(tableReader(file, commands.rebase), fixups, error))
    return false;
  if (commands.bind.size && !decodeBinds(tableReader(file, commands.bind), false, fixups, error))
    return false;
  // Marks where the lazy fix-ups begin, so it has to be taken between the two bind tables.
  size_t lazyFrom = bundle.fixups.size();
  if (commands.lazyBind.size &&
      !decodeBinds(tableReader(file, commands.lazyBind), true, fixups, error))
    return false;
  return checkLazySlotsBound(commands.lazyPointers, lazyFrom, bundle, error);
}

}  // namespace

// A cheap test of the first four bytes. It also accepts the kinds that readMachOBundle goes on to
// refuse, such as universal files, so that they can be reported as Mach-O with a precise reason.
bool startsLikeMachO(const uint8_t *bytes, size_t size) {
  if (size < 4) return false;
  uint32_t magic = ByteReader(bytes, size).u32();
  for (uint32_t known : {kMagic64, kMagic32, kMagic64BigEndian, kMagic32BigEndian, kMagicUniversal,
                         kMagicUniversal64})
    if (magic == known) return true;
  return false;
}

// Each stage relies on the one before: the header bounds the load commands, these give the ranges
// and segments, and fix-ups need the segments already placed. On failure the bundle may be partly
// filled and only the error is meaningful.
bool readMachOBundle(const std::vector<uint8_t> &file, MachOBundle &bundle, std::string &error) {
  bundle = MachOBundle();
  LoadCommands commands;
  if (!checkHeader(file, commands, error) || !readLoadCommands(file, commands, error) ||
      !placeSegments(commands, bundle, error) || !decodeFixups(file, commands, bundle, error))
    return false;
  // The trie is copied, so findMachOExport works without the file. Without a trie both numbers are
  // 0 and the copy is empty.
  const uint8_t *trie = file.data() + commands.exportTrie.offset;
  bundle.exportTrie.assign(trie, trie + commands.exportTrie.size);
  return true;
}

// Walks from the root node along edges that spell the name: _foo may be reached through the edges
// _f and oo. The address is an offset into the image, and it may have been overwritten even when
// the answer is false.
bool findMachOExport(const MachOBundle &bundle, const std::string &name, uint64_t &address) {
  ByteReader trie(bundle.exportTrie.data(), bundle.exportTrie.size());
  size_t matched = 0;
  // Every edge takes at least one character of the name, so the walk ends.
  while (trie.ok() && !trie.atEnd()) {
    uint64_t terminalSize = trie.uleb();
    // The children start behind the node's terminal data, whose length comes from the table.
    // Clamping it keeps the sum from wrapping, and a position beyond the trie makes the seek below
    // fail.
    size_t children = trie.position() + size_t(std::min<uint64_t>(terminalSize, SIZE_MAX / 2));
    // The name is used up, so this node decides. A terminal size of 0 means that the name is only
    // a prefix of other exports; re-exports and resolver stubs are refused because their data is
    // no plain offset.
    if (matched == name.size()) {
      uint64_t flags = trie.uleb();
      address = trie.uleb();
      return trie.ok() && terminalSize > 0 && (flags & kExportKindMask) == 0 &&
             !(flags & (kExportReexport | kExportStubAndResolver));
    }
    trie.seek(children);
    uint8_t childCount = trie.u8();
    bool descended = false;
    // Name and child offset are read for each edge, matching or not, because only reading them
    // leads to the next edge.
    for (uint8_t i = 0; i < childCount && trie.ok() && !descended; ++i) {
      std::string edge = trie.cstring();
      uint64_t child = trie.uleb();
      // An edge longer than the rest of the name cannot match, as compare sees fewer characters.
      // An empty edge is passed over, since following it would not bring the walk closer to its
      // end.
      if (!edge.empty() && name.compare(matched, edge.size(), edge) == 0) {
        matched += edge.size();
        // Child offsets count from the start of the trie and may point backwards. One past the end
        // fails the reader, which ends the walk.
        trie.seek(size_t(std::min<uint64_t>(child, SIZE_MAX / 2)));
        descended = true;
      }
    }
    if (!descended) return false;
  }
  return false;
}

// The memory must hold imageSize writable bytes, and the file must be the one the bundle was read
// from, as its checks are not repeated. Bytes between a segment's file bytes and its memory size
// keep what the caller put there, unless a zero-fill section covers them.
void placeMachOImage(const std::vector<uint8_t> &file, const MachOBundle &bundle, uint8_t *memory) {
  for (const MachOSegment &segment : bundle.segments)
    if (segment.fileSize)
      std::memcpy(memory + segment.address, file.data() + segment.fileOffset, segment.fileSize);
  // The linker gives zero-fill sections file bytes inside the data segment; what they hold
  // there is not the sections' content.
  for (const MachORange &range : bundle.zeroFill)
    std::memset(memory + range.address, 0, range.size);
  // The distance between where the bundle was linked and where it now lies, modulo 2^64. Linked at
  // 0x1000 and placed at 0x7000 the slide is 0x6000, and a stored pointer 0x1234 becomes 0x7234.
  uint64_t slide = uint64_t(reinterpret_cast<uintptr_t>(memory)) - bundle.linkedAddress;
  // Comes after copying and clearing, either of which would overwrite the finished pointers.
  for (const MachOFixup &fixup : bundle.fixups) {
    uint64_t slot;
    // Copied through a local variable because a slot's address is not checked for alignment.
    std::memcpy(&slot, memory + fixup.address, sizeof slot);
    // A bind replaces the slot's content, while a rebase adjusts the linked address already stored
    // there; applying the same rebase twice would add the slide twice.
    slot = fixup.bind ? fixup.value : slot + slide;
    std::memcpy(memory + fixup.address, &slot, sizeof slot);
  }
}

}  // namespace host
