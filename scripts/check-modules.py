#!/usr/bin/env python3
"""Checks built module files: format, exports, imports and the descriptor as stored.

    scripts/check-modules.py [--linux FILE] [--windows FILE] [--macos FILE]
                             [--linux-2015 FILE] [--windows-2015 FILE] [--macos-2015 FILE]

The plain options name modules built for the modeller's 9.x releases, the -2015 ones the
modules for 2015 and later; which build a file is shows in the panel service names and the
Japanese label texts it holds.

Each file is read by a small reader of its own format here (ELF, PE, Mach-O); the export
and import lists are also read with the LLVM tools (llvm-nm, llvm-objdump), and both
readers must agree. The descriptor is read from the file's bytes at the address of the
`_mod_descrip` symbol, so a build that picked the wrong machine id cannot pass.
Prints one PASS or FAIL line per check and exits with 1 when any check fails.
"""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys

MODULE_SYNC = 0x04121994
DESCRIPTOR_VERSION = 3
MACHINE_ID = {"linux": 0x500, "windows": 0x300, "macos": 0x400}

LINUX_EXPORTS = {"_mod_descrip"}
WINDOWS_EXPORTS = {"_mod_descrip"}
MACOS_EXPORTS = {"_mod_descrip", "ServerDesc", "Startup", "Shutdown", "UserNames"}

LINUX_LIBRARIES = {"libc.so.6", "libm.so.6"}

# What each build holds and lacks: the panel service names it asks for and the encodings of
# its Japanese label "収縮タイプ" (the Type control).
TYPE_LABEL_SHIFT_JIS = "収縮タイプ".encode("shift_jis") + b"\0"
TYPE_LABEL_UTF8 = "収縮タイプ".encode("utf-8") + b"\0"
PANEL_SERVICES = [b"LWXPanel\0", b"LWXPanel 2\0", b"LWXPanel 3\0"]
FAMILY_CONTENT = {
    "9": {"holds": [PANEL_SERVICES[0], TYPE_LABEL_SHIFT_JIS],
          "lacks": [PANEL_SERVICES[1], PANEL_SERVICES[2], TYPE_LABEL_UTF8]},
    "2015": {"holds": PANEL_SERVICES + [TYPE_LABEL_SHIFT_JIS, TYPE_LABEL_UTF8], "lacks": []},
}

# The C runtime a Windows module may import: the old msvcrt or the Universal CRT's api sets,
# and KERNEL32 (the mingw start-up code calls it).
def is_windows_runtime_dll(name):
    lower = name.lower()
    return lower in ("msvcrt.dll", "kernel32.dll") or (
        lower.startswith("api-ms-win-crt-") and lower.endswith(".dll"))

# The undefined symbols a macOS bundle may have: standard C functions the host process
# provides, __bzero and dyld_stub_binder. The stand-in host's Mach-O loader binds its imports
# from the same list.
MACOS_IMPORTS_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cmake",
                                  "module", "macos-imports.txt")


def read_macos_imports():
    """The first word of every line that is not blank or a # comment."""
    with open(MACOS_IMPORTS_FILE) as f:
        return {line.split()[0] for line in f if line.strip() and not line.startswith("#")}


MACOS_ALLOWED_UNDEFINED = read_macos_imports()


class Report:
    def __init__(self):
        self.failures = 0

    def check(self, label, ok, detail=""):
        line = ("PASS " if ok else "FAIL ") + label
        if detail and not ok:
            line += ": " + detail
        print(line, flush=True)
        if not ok:
            self.failures += 1
        return ok


def cstring(data, offset):
    end = data.index(b"\0", offset)
    return data[offset:end].decode("utf-8", "replace")


def names(items):
    return ", ".join(sorted(items)) or "(none)"


# ---------------------------------------------------------------------------------------
# LLVM tools

def find_tool(base):
    for suffix in ("", "-19", "-18", "-17", "-16", "-15", "-14"):
        path = shutil.which(base + suffix)
        if path:
            return path
    return None


def run_tool(args):
    result = subprocess.run(args, capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError("%s failed: %s" % (" ".join(args), result.stderr.strip()))
    return result.stdout


def nm_names(nm, args, path):
    found = set()
    for line in run_tool([nm] + args + [path]).splitlines():
        fields = line.split()
        if fields:
            found.add(fields[-1].split("@")[0])
    return found


# ---------------------------------------------------------------------------------------
# ELF (x86-64 shared object)

class ElfFile:
    def __init__(self, data):
        self.data = data
        if data[:4] != b"\x7fELF":
            raise ValueError("not an ELF file")
        self.is64 = data[4] == 2
        self.little = data[5] == 1
        if not (self.is64 and self.little):
            raise ValueError("not a 64-bit little-endian ELF file")
        (self.type, self.machine) = struct.unpack_from("<HH", data, 16)
        shoff = struct.unpack_from("<Q", data, 40)[0]
        shentsize, shnum = struct.unpack_from("<HH", data, 58)
        self.sections = []
        for i in range(shnum):
            (_, sh_type, flags, addr, offset, size, link, _, _, entsize) = struct.unpack_from(
                "<IIQQQQIIQQ", data, shoff + i * shentsize)
            self.sections.append(dict(type=sh_type, flags=flags, addr=addr, offset=offset,
                                      size=size, link=link, entsize=entsize))

    def loaded_bytes(self):
        """The contents of the sections that are loaded (SHF_ALLOC), without debug data."""
        return b"".join(self.data[s["offset"]:s["offset"] + s["size"]] for s in self.sections
                        if s["flags"] & 2 and s["type"] != 8)

    def section_of_type(self, sh_type):
        for section in self.sections:
            if section["type"] == sh_type:
                return section
        raise ValueError("no section of type %d" % sh_type)

    def dynamic_symbols(self):
        """(name, value, section index, bind, visibility) of every .dynsym entry."""
        dynsym = self.section_of_type(11)
        strtab = self.sections[dynsym["link"]]
        symbols = []
        for i in range(1, dynsym["size"] // dynsym["entsize"]):
            name, info, other, shndx, value, _ = struct.unpack_from(
                "<IBBHQQ", self.data, dynsym["offset"] + i * dynsym["entsize"])
            symbols.append((cstring(self.data, strtab["offset"] + name), value, shndx,
                            info >> 4, other & 3))
        return symbols

    def exports(self):
        return {name for (name, _, shndx, bind, visibility) in self.dynamic_symbols()
                if shndx != 0 and bind in (1, 2) and visibility in (0, 3)}

    def needed(self):
        dynamic = self.section_of_type(6)
        strtab = self.sections[dynamic["link"]]
        found = []
        for offset in range(dynamic["offset"], dynamic["offset"] + dynamic["size"], 16):
            tag, value = struct.unpack_from("<qQ", self.data, offset)
            if tag == 0:
                break
            if tag == 1:
                found.append(cstring(self.data, strtab["offset"] + value))
        return found

    def symbol_offset(self, symbol):
        """File offset of a defined dynamic symbol."""
        for (name, value, shndx, _, _) in self.dynamic_symbols():
            if name == symbol and shndx != 0:
                section = self.sections[shndx]
                return section["offset"] + value - section["addr"]
        raise ValueError("symbol %s not found" % symbol)


# ---------------------------------------------------------------------------------------
# PE32+ (Windows x64 DLL)

class PeFile:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("not a PE file (no MZ header)")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file (no PE signature)")
        (self.machine, nsections, _, _, _, optsize, self.characteristics) = struct.unpack_from(
            "<HHIIIHH", data, pe + 4)
        opt = pe + 24
        self.magic = struct.unpack_from("<H", data, opt)[0]
        if self.magic != 0x20B:
            raise ValueError("not PE32+ (optional header magic 0x%x)" % self.magic)
        self.image_base = struct.unpack_from("<Q", data, opt + 24)[0]
        count = struct.unpack_from("<I", data, opt + 108)[0]
        self.directories = [struct.unpack_from("<II", data, opt + 112 + 8 * i)
                            for i in range(count)]
        self.sections = []
        for i in range(nsections):
            (vsize, vaddr, rawsize, rawptr) = struct.unpack_from(
                "<IIII", data, opt + optsize + 40 * i + 8)
            self.sections.append((vaddr, max(vsize, rawsize), rawptr))

    def offset_of(self, rva):
        for (vaddr, size, rawptr) in self.sections:
            if vaddr <= rva < vaddr + size:
                return rawptr + rva - vaddr
        raise ValueError("RVA 0x%x is in no section" % rva)

    def exports(self):
        """{name: rva} of the export directory; unnamed exports are listed as '#ordinal'."""
        rva, size = self.directories[0]
        if size == 0:
            return {}
        d = self.offset_of(rva)
        (base, nfunctions, nnames, functions, names_rva, ordinals) = struct.unpack_from(
            "<IIIIII", self.data, d + 16)
        addresses = [struct.unpack_from("<I", self.data, self.offset_of(functions) + 4 * i)[0]
                     for i in range(nfunctions)]
        found = {}
        named = set()
        for i in range(nnames):
            name_rva = struct.unpack_from("<I", self.data, self.offset_of(names_rva) + 4 * i)[0]
            index = struct.unpack_from("<H", self.data, self.offset_of(ordinals) + 2 * i)[0]
            found[cstring(self.data, self.offset_of(name_rva))] = addresses[index]
            named.add(index)
        for index, address in enumerate(addresses):
            if index not in named and address != 0:
                found["#%d" % (base + index)] = address
        return found

    def imported_dlls(self):
        rva, size = self.directories[1]
        found = []
        offset = self.offset_of(rva) if size else None
        while offset is not None:
            entry = struct.unpack_from("<IIIII", self.data, offset)
            if entry == (0, 0, 0, 0, 0):
                break
            found.append(cstring(self.data, self.offset_of(entry[3])))
            offset += 20
        delay_rva, delay_size = self.directories[13] if len(self.directories) > 13 else (0, 0)
        if delay_size:
            found.append("(delay-load imports)")
        return found

    def export_offset(self, symbol):
        return self.offset_of(self.exports()[symbol])


# ---------------------------------------------------------------------------------------
# Mach-O (64-bit, x86_64)

LC_SEGMENT_64 = 0x19
LC_SYMTAB = 0x2
LC_DYLD_INFO = 0x22
LC_DYLD_INFO_ONLY = 0x80000022
LC_DYLD_EXPORTS_TRIE = 0x80000033
LC_LOAD_DYLIBS = {0xC: "LC_LOAD_DYLIB", 0x80000018: "LC_LOAD_WEAK_DYLIB",
                  0x8000001F: "LC_REEXPORT_DYLIB", 0x20: "LC_LAZY_LOAD_DYLIB",
                  0x80000023: "LC_LOAD_UPWARD_DYLIB"}


def read_uleb(data, offset):
    value = 0
    shift = 0
    while True:
        byte = data[offset]
        offset += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, offset


class MachOFile:
    def __init__(self, data):
        self.data = data
        (magic, self.cputype, _, self.filetype, ncmds, _, self.flags, _) = struct.unpack_from(
            "<IiiIIIII", data, 0)
        if magic != 0xFEEDFACF:
            raise ValueError("not a 64-bit little-endian Mach-O file")
        self.sections = []
        self.text_vmaddr = 0
        self.symtab = None
        self.export_trie = None
        self.dylib_commands = []
        offset = 32
        for _ in range(ncmds):
            cmd, cmdsize = struct.unpack_from("<II", data, offset)
            if cmd == LC_SEGMENT_64:
                segname = data[offset + 8:offset + 24].rstrip(b"\0").decode()
                vmaddr = struct.unpack_from("<Q", data, offset + 24)[0]
                nsects = struct.unpack_from("<I", data, offset + 64)[0]
                if segname == "__TEXT":
                    self.text_vmaddr = vmaddr
                for i in range(nsects):
                    s = offset + 72 + 80 * i
                    addr, size, fileoff = struct.unpack_from("<QQI", data, s + 32)
                    self.sections.append((addr, size, fileoff))
            elif cmd == LC_SYMTAB:
                self.symtab = struct.unpack_from("<IIII", data, offset + 8)
            elif cmd in (LC_DYLD_INFO, LC_DYLD_INFO_ONLY):
                export_off, export_size = struct.unpack_from("<II", data, offset + 40)
                self.export_trie = (export_off, export_size)
            elif cmd == LC_DYLD_EXPORTS_TRIE:
                self.export_trie = struct.unpack_from("<II", data, offset + 8)
            elif cmd in LC_LOAD_DYLIBS:
                self.dylib_commands.append(LC_LOAD_DYLIBS[cmd])
            offset += cmdsize

    def exports(self):
        """{name: address} from the export trie that dyld reads."""
        found = {}
        if not self.export_trie or self.export_trie[1] == 0:
            return found
        start = self.export_trie[0]
        pending = [(start, "")]
        while pending:
            node, prefix = pending.pop()
            terminal_size, p = read_uleb(self.data, node)
            if terminal_size:
                flags, q = read_uleb(self.data, p)
                if flags & 0x8:  # re-export: no address in this image
                    found[prefix] = None
                else:
                    found[prefix] = self.text_vmaddr + read_uleb(self.data, q)[0]
            p += terminal_size
            children = self.data[p]
            p += 1
            for _ in range(children):
                edge_end = self.data.index(b"\0", p)
                edge = self.data[p:edge_end].decode()
                child, p = read_uleb(self.data, edge_end + 1)
                pending.append((start + child, prefix + edge))
        return found

    def undefined(self):
        symoff, nsyms, stroff, _ = self.symtab
        found = set()
        for i in range(nsyms):
            strx, n_type, _, _, _ = struct.unpack_from("<IBBHQ", self.data, symoff + 16 * i)
            if n_type & 0xE0 == 0 and n_type & 0x0E == 0 and n_type & 0x01:
                found.add(cstring(self.data, stroff + strx))
        return found

    def address_offset(self, address):
        for (addr, length, fileoff) in self.sections:
            if addr <= address < addr + length:
                return fileoff + address - addr
        raise ValueError("address 0x%x is in no section" % address)

    def read_address(self, address, size):
        start = self.address_offset(address)
        return self.data[start:start + size]


# ---------------------------------------------------------------------------------------
# Checks per module

# The host's records as it reads them (64-bit, the same widths on Windows and macOS):
# the descriptor (three 4-byte words, 4 bytes of padding, three pointers), the server record
# (four pointers) and a tag entry (a pointer, a 4-byte tag word, 4 bytes of padding).
DESCRIPTOR = struct.Struct("<III4xQQQ")
SERVER_RECORD = struct.Struct("<QQQQ")
TAG_ENTRY = struct.Struct("<QI4x")
BUTTON_NAME_TAG = 0x10000


def check_family(report, tag, data, family):
    """The file holds the panel service names and label encodings of its build, no more."""
    content = FAMILY_CONTENT[family]
    missing = [text for text in content["holds"] if text not in data]
    extra = [text for text in content["lacks"] if text in data]
    report.check("%s: panel services and labels of the build for %s" % (
        tag, "9.x" if family == "9" else "2015 and later"), not missing and not extra,
        "missing %s; not expected %s" % (missing, extra))


def check_descriptor(report, tag, raw, platform):
    if not report.check("%s: descriptor readable at _mod_descrip (%d bytes)" % (tag, DESCRIPTOR.size),
                        raw is not None and len(raw) >= DESCRIPTOR.size):
        return
    sync, version, machine, _, _, _ = DESCRIPTOR.unpack_from(raw, 0)
    report.check("%s: descriptor synchronisation word 0x%08x" % (tag, MODULE_SYNC),
                 sync == MODULE_SYNC, "found 0x%08x" % sync)
    report.check("%s: descriptor version %d" % (tag, DESCRIPTOR_VERSION),
                 version == DESCRIPTOR_VERSION, "found %d" % version)
    report.check("%s: descriptor machine id 0x%x" % (tag, MACHINE_ID[platform]),
                 machine == MACHINE_ID[platform], "found 0x%x" % machine)


def check_server_table(report, tag, read, raw):
    """Follows the descriptor's server pointer as the host does: the tool's server record,
    its class, name and tag list. read(address, size) answers the stored bytes."""
    servers = DESCRIPTOR.unpack_from(raw, 0)[5]

    def text(address):
        data = read(address, 64)
        return data.split(b"\0", 1)[0].decode("latin-1") if data is not None else None

    try:
        class_name, name, activate, tags = SERVER_RECORD.unpack(read(servers, SERVER_RECORD.size))
        end = SERVER_RECORD.unpack(read(servers + SERVER_RECORD.size, SERVER_RECORD.size))
        first = TAG_ENTRY.unpack(read(tags, TAG_ENTRY.size))
        last = TAG_ENTRY.unpack(read(tags + TAG_ENTRY.size, TAG_ENTRY.size))
        found = (text(class_name), text(name), activate != 0, text(first[0]), first[1],
                 text(last[0]), last[1], end)
    except (ValueError, TypeError, struct.error) as error:
        found = "unreadable: %s" % error
    expected = ("MeshEditTool", "Orv_Tautskin", True, "Tautskin", BUTTON_NAME_TAG, "", 0,
                (0, 0, 0, 0))
    report.check("%s: server record MeshEditTool \"Orv_Tautskin\", button name \"Tautskin\"" % tag,
                 found == expected, "found %r" % (found,))


def check_linux(report, path, tools, family):
    tag = "linux " + os.path.basename(path)
    elf = ElfFile(open(path, "rb").read())
    report.check("%s: ELF 64-bit shared object for x86-64" % tag,
                 elf.type == 3 and elf.machine == 62,
                 "e_type %d, e_machine %d" % (elf.type, elf.machine))
    exports = elf.exports()
    report.check("%s: exports exactly %s" % (tag, names(LINUX_EXPORTS)),
                 exports == LINUX_EXPORTS, "found " + names(exports))
    needed = elf.needed()
    report.check("%s: needs only %s" % (tag, names(LINUX_LIBRARIES)),
                 set(needed) <= LINUX_LIBRARIES, "found " + names(needed))
    nm_exports = nm_names(tools["nm"], ["-D", "--defined-only"], path)
    report.check("%s: llvm-nm -D --defined-only agrees on the exports" % tag,
                 nm_exports == exports, "llvm-nm: " + names(nm_exports))
    tool_needed = re.findall(r"^\s*NEEDED\s+(\S+)", run_tool([tools["objdump"], "-p", path]),
                             re.MULTILINE)
    report.check("%s: llvm-objdump -p agrees on the needed libraries" % tag,
                 sorted(tool_needed) == sorted(needed), "llvm-objdump: " + names(tool_needed))
    start = elf.symbol_offset("_mod_descrip")
    check_descriptor(report, tag, elf.data[start:start + DESCRIPTOR.size], "linux")
    check_family(report, tag, elf.loaded_bytes(), family)


def check_windows(report, path, tools, family):
    tag = "windows " + os.path.basename(path)
    pe = PeFile(open(path, "rb").read())
    report.check("%s: PE32+ DLL for x86-64" % tag,
                 pe.machine == 0x8664 and pe.characteristics & 0x2000,
                 "machine 0x%x, characteristics 0x%x" % (pe.machine, pe.characteristics))
    exports = set(pe.exports())
    report.check("%s: exports exactly %s" % (tag, names(WINDOWS_EXPORTS)),
                 exports == WINDOWS_EXPORTS, "found " + names(exports))
    dlls = pe.imported_dlls()
    report.check("%s: imports only the C runtime and KERNEL32" % tag,
                 dlls and all(is_windows_runtime_dll(name) for name in dlls),
                 "found " + names(dlls))
    listing = run_tool([tools["objdump"], "-p", path])
    tool_dlls = re.findall(r"^\s*DLL Name:\s*(\S+)", listing, re.MULTILINE)
    report.check("%s: llvm-objdump -p agrees on the imported DLLs" % tag,
                 sorted(tool_dlls) == sorted(dlls), "llvm-objdump: " + names(tool_dlls))
    table = listing.split("Export Table:", 1)[1] if "Export Table:" in listing else ""
    tool_exports = set(re.findall(r"^\s*\d+\s+0x[0-9a-f]+\s+(\S+)", table, re.MULTILINE))
    report.check("%s: llvm-objdump -p agrees on the exports" % tag,
                 tool_exports == exports, "llvm-objdump: " + names(tool_exports))
    start = pe.export_offset("_mod_descrip") if "_mod_descrip" in exports else None
    raw = pe.data[start:start + DESCRIPTOR.size] if start is not None else None
    check_descriptor(report, tag, raw, "windows")
    if raw is not None and len(raw) == DESCRIPTOR.size:
        # Stored pointers are addresses at the preferred image base.
        def read(address, size):
            offset = pe.offset_of(address - pe.image_base)
            return pe.data[offset:offset + size]
        check_server_table(report, tag, read, raw)
    check_family(report, tag, pe.data, family)


def check_macos(report, path, tools, family):
    tag = "macos " + os.path.basename(path)
    macho = MachOFile(open(path, "rb").read())
    report.check("%s: Mach-O 64-bit bundle (MH_BUNDLE) for x86_64" % tag,
                 macho.cputype == 0x01000007 and macho.filetype == 8,
                 "cputype 0x%x, filetype %d" % (macho.cputype, macho.filetype))
    trie = macho.exports()
    exports = {name[1:] if name.startswith("_") else name for name in trie}
    report.check("%s: exports exactly %s" % (tag, names(MACOS_EXPORTS)),
                 exports == MACOS_EXPORTS, "found " + names(exports))
    report.check("%s: loads no library (symbols resolve in the host process)" % tag,
                 not macho.dylib_commands, "found " + names(macho.dylib_commands))
    undefined = macho.undefined()
    report.check("%s: undefined symbols are all C runtime functions" % tag,
                 undefined <= MACOS_ALLOWED_UNDEFINED,
                 "not allowed: " + names(undefined - MACOS_ALLOWED_UNDEFINED))
    tool_exports = set(re.findall(r"^0x[0-9A-Fa-f]+\s+(\S+)",
                                  run_tool([tools["objdump"], "--macho", "--exports-trie", path]),
                                  re.MULTILINE))
    report.check("%s: llvm-objdump --exports-trie agrees on the exports" % tag,
                 tool_exports == set(trie), "llvm-objdump: " + names(tool_exports))
    nm_undefined = nm_names(tools["nm"], ["--undefined-only"], path)
    report.check("%s: llvm-nm --undefined-only agrees on the undefined symbols" % tag,
                 nm_undefined == undefined, "llvm-nm: " + names(nm_undefined))

    descriptor = trie.get("__mod_descrip")
    raw = macho.read_address(descriptor, DESCRIPTOR.size) if descriptor is not None else None
    check_descriptor(report, tag, raw, "macos")
    if raw is not None and len(raw) == DESCRIPTOR.size:
        # Until dyld rebases them, the stored pointers are the unslid addresses of the targets.
        startup, shutdown, servers = DESCRIPTOR.unpack_from(raw, 0)[3:]
        expected = (trie.get("_Startup"), trie.get("_Shutdown"), trie.get("_ServerDesc"))
        report.check("%s: descriptor points at the exported Startup, Shutdown, ServerDesc" % tag,
                     (startup, shutdown, servers) == expected,
                     "stored 0x%x 0x%x 0x%x" % (startup, shutdown, servers))
        check_server_table(report, tag, macho.read_address, raw)
    user_names = trie.get("_UserNames")
    table = macho.read_address(user_names, 16) if user_names is not None else b""
    report.check("%s: UserNames holds 16 zero bytes" % tag, table == bytes(16),
                 "found " + table.hex())
    check_family(report, tag, macho.data, family)


PLATFORMS = ("linux", "windows", "macos")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    for platform in PLATFORMS:
        for suffix in ("", "-2015"):
            parser.add_argument("--" + platform + suffix, action="append", default=[],
                                metavar="FILE")
    args = parser.parse_args()
    files = [(platform, family, path) for platform in PLATFORMS for family in FAMILY_CONTENT
             for path in getattr(args, platform + ("" if family == "9" else "_2015"))]
    if not files:
        parser.error("name at least one module file")

    report = Report()
    tools = {"nm": find_tool("llvm-nm"), "objdump": find_tool("llvm-objdump")}
    if not report.check("llvm-nm and llvm-objdump found", all(tools.values()),
                        "install Debian's llvm package (scripts/install-deps.sh cross)"):
        return 1
    checkers = {"linux": check_linux, "windows": check_windows, "macos": check_macos}
    for platform, family, path in files:
        if not report.check("%s %s: file exists" % (platform, path), os.path.isfile(path)):
            continue
        try:
            checkers[platform](report, path, tools, family)
        except (ValueError, RuntimeError, IndexError, KeyError, struct.error) as error:
            report.check("%s %s: readable" % (platform, path), False, str(error))
    if report.failures:
        print("FAIL: %d module check(s) failed" % report.failures)
        return 1
    print("PASS: all module checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
