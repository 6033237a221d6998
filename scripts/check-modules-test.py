#!/usr/bin/env python3
"""Shows that check-modules.py rejects broken modules: each case damages a copy of a good
module file in one way and expects the checks to fail on the matching line.

    scripts/check-modules-test.py [--linux FILE] [--windows FILE] [--macos FILE]
                                  [--linux-2015 FILE] [--windows-2015 FILE] [--macos-2015 FILE]

Cases run for each platform whose file is given. Exits with 1 when a case passes a damaged
file, or when its damage could not be applied.
"""

import argparse
import importlib.util
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "check-modules.py")
spec = importlib.util.spec_from_file_location("check_modules", CHECKER)
check_modules = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_modules)


def replace_all(old, new):
    """Damage: every occurrence of the bytes old becomes new (same length)."""
    assert len(old) == len(new)

    def damage(data):
        if old not in data:
            raise ValueError("%r not in the file" % old)
        return data.replace(old, new)
    return damage


def descriptor_offset(platform, data):
    if platform == "linux":
        return check_modules.ElfFile(data).symbol_offset("_mod_descrip")
    if platform == "windows":
        return check_modules.PeFile(data).export_offset("_mod_descrip")
    macho = check_modules.MachOFile(data)
    return macho.address_offset(macho.exports()["__mod_descrip"])


def put_descriptor_word(platform, index, value):
    """Damage: the descriptor's 32-bit word number index becomes value."""
    def damage(data):
        offset = descriptor_offset(platform, data) + 4 * index
        return data[:offset] + struct.pack("<I", value) + data[offset + 4:]
    return damage


def fill_user_names(data):
    macho = check_modules.MachOFile(data)
    offset = macho.address_offset(macho.exports()["_UserNames"])
    return data[:offset + 15] + b"\x01" + data[offset + 16:]


# (platform, case name, damage, flag the file is checked as, expected failing check)
CASES = [
    ("linux", "descriptor with the Windows machine id", put_descriptor_word("linux", 2, 0x300),
     "linux", "descriptor machine id 0x500"),
    ("linux", "needs libstdc++", replace_all(b"libm.so.6\0", b"libstdc++\0"),
     "linux", "needs only"),
    ("linux", "exports a renamed descriptor", replace_all(b"_mod_descrip\0", b"_mod_descrix\0"),
     "linux", "exports exactly"),
    ("linux", "ELF file given as the Windows module", None, "windows", "readable"),
    ("windows", "descriptor with the macOS machine id", put_descriptor_word("windows", 2, 0x400),
     "windows", "descriptor machine id 0x300"),
    ("windows", "descriptor version 2", put_descriptor_word("windows", 1, 2),
     "windows", "descriptor version 3"),
    ("windows", "imports a libgcc DLL", replace_all(b"msvcrt.dll\0", b"libgcc.dll\0"),
     "windows", "imports only the C runtime"),
    ("windows", "exports a renamed descriptor", replace_all(b"_mod_descrip\0", b"_mod_descrix\0"),
     "windows", "exports exactly"),
    ("windows", "server of another class", replace_all(b"MeshEditTool\0", b"MeshEditTooL\0"),
     "windows", "server record"),
    ("windows", "descriptor whose server pointer is cut", put_descriptor_word("windows", 8, 0),
     "windows", "server record"),
    ("macos", "server of another class", replace_all(b"MeshEditTool\0", b"MeshEditTooL\0"),
     "macos", "server record"),
    ("macos", "broken synchronisation word", put_descriptor_word("macos", 0, 0x04121995),
     "macos", "synchronisation word"),
    ("macos", "descriptor with the Linux machine id", put_descriptor_word("macos", 2, 0x500),
     "macos", "descriptor machine id 0x400"),
    ("macos", "needs operator new", replace_all(b"_malloc\0", b"__Znwm\0\0"),
     "macos", "undefined symbols are all C runtime functions"),
    ("macos", "exports a renamed table", replace_all(b"UserNames\0", b"UserNamez\0"),
     "macos", "exports exactly"),
    ("macos", "UserNames not zero", fill_user_names, "macos", "UserNames holds 16 zero bytes"),
    # The two builds told apart by what they hold.
    ("windows-2015", "the module for 2015 and later given as the 9.x one", None, "windows",
     "labels of the build for 9.x"),
    ("macos", "the 9.x module given as the one for 2015 and later", None, "macos-2015",
     "labels of the build for 2015 and later"),
    ("macos-2015", "for 2015 and later without its UTF-8 labels",
     replace_all(check_modules.TYPE_LABEL_UTF8, b"x" * len(check_modules.TYPE_LABEL_UTF8)),
     "macos-2015", "labels of the build for 2015 and later"),
    ("linux-2015", "for 2015 and later without \"LWXPanel 3\"",
     replace_all(b"LWXPanel 3\0", b"LWXPanel 4\0"), "linux-2015",
     "labels of the build for 2015 and later"),
    ("windows-2015", "for 2015 and later without \"LWXPanel 2\"",
     replace_all(b"LWXPanel 2\0", b"LWXPanel 4\0"), "windows-2015",
     "labels of the build for 2015 and later"),
]


def run_case(workdir, source, case):
    platform, name, damage, flag, expected = case
    data = open(source, "rb").read()
    try:
        damaged = damage(data) if damage else data
    except (ValueError, KeyError) as error:
        return "damage not applied (%s)" % error
    if damage and damaged == data:
        return "damage changed nothing"
    path = os.path.join(workdir, "%s-%s" % (platform, os.path.basename(source)))
    with open(path, "wb") as out:
        out.write(damaged)
    result = subprocess.run([sys.executable, CHECKER, "--" + flag, path],
                            capture_output=True, text=True)
    failed = [line for line in result.stdout.splitlines() if line.startswith("FAIL ")]
    if result.returncode == 0:
        return "the checks passed it"
    if not any(expected in line for line in failed):
        return "no failing check mentions '%s'; failed: %s" % (expected, failed)
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    for platform in ("linux", "windows", "macos"):
        for suffix in ("", "-2015"):
            parser.add_argument("--" + platform + suffix, action="append", default=[],
                                metavar="FILE")
    args = parser.parse_args()
    failures = 0
    with tempfile.TemporaryDirectory() as workdir:
        for case in CASES:
            for source in getattr(args, case[0].replace("-", "_")):
                problem = run_case(workdir, source, case)
                print("%s rejects %s module: %s%s" % (
                    "FAIL" if problem else "PASS", case[0], case[1],
                    " (%s)" % problem if problem else ""), flush=True)
                failures += bool(problem)
    if failures:
        print("FAIL: %d damaged module(s) not rejected as expected" % failures)
        return 1
    print("PASS: the checks reject every damaged module")
    return 0


if __name__ == "__main__":
    sys.exit(main())
