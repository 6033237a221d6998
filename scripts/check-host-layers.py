#!/usr/bin/env python3
"""Checks that the stand-in host's layers include only downward: host/plugin/ only hostapi/
and its own headers, host/files/ only its own, host/app/ and host/main.cpp the other two
layers and hostapi/; no host file includes a header of the module (shell/, mesh/, ...), whose
contract the host reads from the module's panel instead. Prints each wrong include and exits 1."""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ALLOWED = {
    "plugin": ("hostapi/",),
    "files": (),
    "app": ("hostapi/", "host/plugin/", "host/files/", "host/app/"),
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def layer_of(path):
    parts = os.path.relpath(path, os.path.join(ROOT, "host")).split(os.sep)
    return parts[0] if len(parts) > 1 else "app"  # main.cpp is the program


def main():
    faults = []
    for folder, _, names in os.walk(os.path.join(ROOT, "host")):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp", ".c.in")):
                continue
            path = os.path.join(folder, name)
            layer = layer_of(path)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for include in INCLUDE.findall(text):
                own = "/" not in include or include.startswith("host/%s/" % layer)
                if own or include.startswith(ALLOWED[layer]):
                    continue
                faults.append("%s: includes \"%s\"" % (os.path.relpath(path, ROOT), include))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
