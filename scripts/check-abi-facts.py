#!/usr/bin/env python3
"""Compares the layout facts that the tests assert with the host's fact table.

    scripts/check-abi-facts.py [FACTS_HEADER] [FACT_TABLE]

FACTS_HEADER defaults to tests/hostapi/host_abi_facts.h, FACT_TABLE to the host-abi.md of
the shared folder beside the repository. Every FIELD(record, member, offset, size) line of
the header must match the table's row for that member, in both the Windows and the macOS
column. Exits 0 when all match, 1 on a mismatch, 77 (skipped) when the table is absent.
"""

import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Where each record's rows are in the table: the heading that starts its section and which
# table under that heading (0-based) lists the layout the host hands over.
SECTIONS = {
    "ModuleDescriptor": ("## 2.", 0),
    "ServerRecord": ("## 3.", 0),
    "ServerTagInfo": ("## 3.", 1),
    "LWXPanelFuncs": ("### 4.1", 0),
    "LWXPanelControl": ("### 4.2", 0),
    "LWXPanelDataDesc": ("### 4.2", 1),
    "LWToolEvent": ("### 5.1", 0),
    "LWWireDrawAccess": ("### 5.2", 0),
    "LWToolFuncs": ("## 6.", 0),
    "LWMeshEditTool": ("## 7.", 1),
    "MeshEditOp": ("## 8.", 0),
    "EDPointInfo": ("## 10.", 0),
    "EDPolygonInfo": ("## 11.", 0),
}

ROW = re.compile(r"^\|\s*`(\w+)`\s*\|[^|]*\|\s*(\d+)\s*\|\s*(\d+)\s*\|")
FIELD = re.compile(r"FIELD\((\w+),\s*(\w+),\s*(\d+),\s*(\d+)\)")
PROSE_SLOT = re.compile(r"`(\w+)`\s+(\d+)")


def read_tables(text):
    """{heading: [table rows {member: (win, mac)}]} and the prose of each heading."""
    tables, prose = {}, {}
    heading, in_table = None, False
    for line in text.splitlines():
        if line.startswith("#"):
            heading, in_table = line.strip(), False
            tables.setdefault(heading, [])
            prose.setdefault(heading, "")
            continue
        if heading is None:
            continue
        if line.startswith("|"):
            if not in_table:
                tables[heading].append({})
                in_table = True
            m = ROW.match(line)
            if m:
                tables[heading][-1][m.group(1)] = (int(m.group(2)), int(m.group(3)))
        else:
            in_table = False
            prose[heading] += line + "\n"
    return tables, prose


def section(tables, prefix):
    for heading in tables:
        if heading.lstrip("#").strip().startswith(prefix.lstrip("#").strip()):
            return heading
    return None


def main():
    facts_path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        ROOT, "tests", "hostapi", "host_abi_facts.h")
    table_path = sys.argv[2] if len(sys.argv) > 2 else os.path.join(
        os.path.dirname(ROOT), "shared", "host-abi.md")
    if not os.path.exists(table_path):
        print("SKIP: no fact table at %s" % table_path)
        return 77
    tables, prose = read_tables(open(table_path, encoding="utf-8").read())
    facts = FIELD.findall(open(facts_path, encoding="utf-8").read())
    if not facts:
        print("FAIL: no FIELD lines in %s" % facts_path)
        return 1
    failures = 0
    for record, member, offset, _size in facts:
        prefix, index = SECTIONS[record]
        heading = section(tables, prefix)
        rows = tables.get(heading, [])
        found = rows[index].get(member) if index < len(rows) else None
        if found is None and heading:
            # Slots the table lists in prose ("`pointEdges` 360, ...") rather than in rows.
            slots = dict((n, int(o)) for n, o in PROSE_SLOT.findall(prose[heading]))
            if member in slots:
                found = (slots[member], slots[member])
        expected = int(offset)
        if found is None:
            print("FAIL %s.%s: not in the fact table" % (record, member))
            failures += 1
        elif found != (expected, expected):
            print("FAIL %s.%s: facts say %d, the table says Win %d, Mac %d"
                  % (record, member, expected, found[0], found[1]))
            failures += 1
    print("%d passed, %d failed" % (len(facts) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
