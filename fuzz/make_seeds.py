#!/usr/bin/env python3
"""Writes seed inputs for the fuzz targets into a corpus folder per target.

    fuzz/make_seeds.py OUT_DIR

fuzz_tool, fuzz_scene and fuzz_ngon read their input through libFuzzer's
FuzzedDataProvider, which takes integers from the end of the input, one byte per 256 values
of the range, most significant byte first. The Seed class below writes values the same way,
so each seed here is a known scene and drag: the test scenes (spheres, boxes, a cylinder, the
dumbbell) dragged with every shrink type, a few spoiled ones, and large scenes at scales from
1e-150 to 1e150. The reader targets are seeded with small files: the
committed ones beside this script, the drag scripts of the tests, the small OBJ and
LightWave objects of Debian's assimp test models when they are installed, and files made
here that a reader must refuse or read past (a byte order mark, a keyword past ASCII,
polygons without corners). fuzz_app takes a mesh file behind three bytes (format and role,
offset, moves); its seeds are those hostile files, PLY headers claiming more than their bytes
hold, faces naming missing vertices, non-finite and far coordinates, and assimp's small PLY
and STL models. The Mach-O reader gets a small bundle made here and the macOS module's
bundle when it is built.
"""
import hashlib
import os
import shutil
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


class Seed:
    def __init__(self):
        self.tail = []  # bytes in the order the provider consumes them from the end

    def int_in(self, lo, hi, value):
        assert lo <= value <= hi
        span, x, count = hi - lo, value - lo, 0
        while count < 8 and (span >> (8 * count)) > 0:
            count += 1
        for k in reversed(range(count)):
            self.tail.append((x >> (8 * k)) & 0xFF)
        return self

    def bool(self, value):
        return self.int_in(0, 255, 1 if value else 0)

    def int32(self, value):
        return self.int_in(-(2**31), 2**31 - 1, value)

    def data(self):
        return bytes(reversed(self.tail))


# --- fuzz_tool: mirrors the order in which fuzz_tool.cpp consumes its input ---

SHAPES = {  # name: (index, extra ranged ints)
    "quadsphere": (0, [(1, 4, 2)]),
    "uvsphere": (1, [(2, 6, 4), (3, 8, 6)]),
    "box": (2, [(1, 3, 2)]),
    "cylinder": (3, [(3, 8, 6), (1, 3, 2)]),
    "dumbbell": (4, []),
}


def shape(seed, name):
    index, extras = SHAPES[name]
    seed.int_in(0, 4, index)
    for lo, hi, value in extras:
        seed.int_in(lo, hi, value)


def move(seed, dx, step):
    # event 0: x += dx; distance = current + 0.05 * step (choice 0 of pickDistance)
    seed.int_in(0, 15, 0).int_in(-3, 12, dx).int_in(0, 9, 0).int_in(-4, 16, step)
    seed.int_in(-2, 2, 0)


def tool_seed(skin, body, method, moves, finish="done", offset_steps=1):
    seed = Seed()
    seed.bool(True)  # code-made scene
    shape(seed, skin)
    shape(seed, body)
    seed.int_in(0, 8, 0)  # no spoiling edits
    seed.int_in(0, 3, 1)  # no allocation failure
    events = 4 + moves + 1
    seed.int_in(0, 48, events)
    seed.int_in(0, 15, 10).bool(True).int_in(0, 4, method)  # type
    seed.int_in(0, 15, 11).bool(True).int_in(0, 10, offset_steps)  # offset
    seed.int_in(0, 15, 12).int_in(0, 7, 0).int_in(0, 20, 2)  # pixel size 0.02
    seed.int_in(0, 15, 5).int_in(-1000000, 1000000, 0).int_in(-1000000, 1000000, 0)  # down
    for _ in range(moves):
        move(seed, 4, 4)
    seed.int_in(0, 15, {"done": 8, "end": 9, "drop": 7}[finish])
    return seed.data()


def spoiled_seed(method):
    """A quad sphere skin with a point at 1e300 and a crossing 12-gon, around a box."""
    seed = Seed()
    seed.bool(True)
    shape(seed, "quadsphere")
    shape(seed, "box")
    seed.int_in(0, 8, 2)
    # edit 1 on the skin: point 3's x becomes +-1e300 (pickCoordinate choice 13)
    seed.bool(True).int_in(0, 65535, 3).int_in(0, 65535, 0).int_in(0, 8, 0)
    seed.int_in(0, 2, 0).int_in(0, 15, 13).bool(True)
    # edit 2 on the body: a 12-gon over points 0, 5, 10, ...
    seed.bool(False).int_in(0, 65535, 0).int_in(0, 65535, 0).int_in(0, 8, 1)
    seed.int_in(5, 64, 12)
    for k in range(12):
        seed.int_in(0, 65535, 5 * k)
    seed.int_in(0, 7, 0)  # FACE
    seed.int_in(0, 3, 1)
    seed.int_in(0, 48, 8)
    seed.int_in(0, 15, 10).bool(True).int_in(0, 4, method)
    seed.int_in(0, 15, 12).int_in(0, 7, 0).int_in(0, 20, 2)
    seed.int_in(0, 15, 5).int_in(-1000000, 1000000, 0).int_in(-1000000, 1000000, 0)
    for _ in range(4):
        move(seed, 5, 6)
    seed.int_in(0, 15, 9)
    return seed.data()


def random_layers_seed():
    """Two layers on a lattice, skin and body, with triangles, quads and a pentagon."""
    seed = Seed()
    seed.bool(False)
    seed.int_in(0, 4, 2)
    for role, z in ((1, 2), (2, -2)):
        seed.int_in(0, 3, role)
        seed.int_in(0, 40, 9)
        for i in range(9):
            seed.int_in(0, 15, 0).int_in(-6, 6, i % 3 * 2 - 2).int_in(0, 7, 1)
            seed.int_in(0, 15, 0).int_in(-6, 6, i // 3 * 2 - 2).int_in(0, 7, 1)
            seed.int_in(0, 15, 0).int_in(-6, 6, z).int_in(0, 7, 1)
            seed.int_in(0, 3, 1)
        polygons = [[0, 1, 4, 3], [1, 2, 5, 4], [3, 4, 7], [3, 7, 6], [4, 5, 8, 7, 7]]
        seed.int_in(0, 40, len(polygons))
        for corners in polygons:
            if len(corners) == 3:
                seed.int_in(0, 9, 0).bool(True)
            elif len(corners) == 4:
                seed.int_in(0, 9, 0).bool(False)
            else:
                seed.int_in(0, 9, 7).int_in(5, 9, len(corners))
            for c in corners:
                seed.int_in(0, 255, c)
            seed.int_in(0, 7, 0)
    seed.int_in(0, 3, 1)
    seed.int_in(0, 48, 6)
    seed.int_in(0, 15, 10).bool(True).int_in(0, 4, 1)
    seed.int_in(0, 15, 5).int_in(-1000000, 1000000, 0).int_in(-1000000, 1000000, 0)
    for _ in range(3):
        move(seed, 3, 5)
    seed.int_in(0, 15, 8)
    return seed.data()


def tool_seeds():
    seeds = []
    pairs = [("quadsphere", "quadsphere"), ("uvsphere", "dumbbell"), ("box", "cylinder"),
             ("cylinder", "box"), ("quadsphere", "dumbbell")]
    for i, (skin, body) in enumerate(pairs):
        for method in range(4):
            seeds.append(tool_seed(skin, body, method, 6, ("done", "end", "drop")[(i + method) % 3]))
    seeds += [spoiled_seed(m) for m in range(4)]
    seeds.append(random_layers_seed())
    return seeds


# --- fuzz_scene: mirrors the order in which fuzz_scene.cpp consumes its input ---

def scene_shape(seed, kind, *params):
    """kind: quadsphere n | uvsphere rings segments | box n | cylinder segments rings caps
    (caps: "fans", "ngons" or "none") | dumbbell."""
    index = {"quadsphere": 0, "uvsphere": 1, "box": 2, "cylinder": 3, "dumbbell": 5}[kind]
    seed.int_in(0, 6, index)
    if kind == "quadsphere":
        seed.int_in(1, 24, params[0])
    elif kind == "uvsphere":
        seed.int_in(2, 48, params[0]).int_in(3, 64, params[1])
    elif kind == "box":
        seed.int_in(1, 20, params[0])
    elif kind == "cylinder":
        segments, rings, caps = params
        seed.int_in(3, 192, segments).int_in(1, 20, rings)
        seed.bool(caps == "ngons")
        if caps != "ngons":
            seed.bool(caps == "none")


def scene_seed(exponent, skin, bodies, method, moves, doubled=False, hair=False):
    seed = Seed()
    seed.int_in(-150, 150, exponent)
    scene_shape(seed, *skin)
    seed.int_in(0, 3, 0 if doubled else 1).bool(not hair)
    seed.int_in(1, 4, len(bodies))
    for shift, radius, shape in bodies:
        seed.int_in(-4, 4, shift).int_in(1, 4, radius)
        scene_shape(seed, *shape)
        seed.int_in(0, 3, 1).bool(True)
    seed.int_in(0, 3, method).int_in(0, 10, 1).int_in(1, 10, 2)
    seed.int_in(1, 12, moves)
    for _ in range(moves):
        seed.int_in(1, 8, 3)
    seed.bool(True)
    return seed.data()


def scene_seeds():
    return [
        scene_seed(0, ("quadsphere", 24), [(0, 4, ("dumbbell",))], 1, 8),
        scene_seed(150, ("uvsphere", 48, 64),
                   [(-2, 2, ("cylinder", 192, 20, "ngons")), (2, 2, ("box", 20))], 2, 6),
        scene_seed(-150, ("cylinder", 96, 12, "none"),
                   [(0, 1, ("quadsphere", 8)), (-4, 1, ("box", 3)), (4, 1, ("uvsphere", 12, 16)),
                    (0, 3, ("cylinder", 64, 4, "fans"))], 3, 5),
        scene_seed(77, ("box", 10), [(0, 2, ("quadsphere", 6))], 0, 4),
        scene_seed(-5, ("quadsphere", 12), [(0, 3, ("uvsphere", 24, 32))], 1, 6, doubled=True,
                   hair=True),
    ]


# --- fuzz_ngon ---

def ngon_seed(points, convex_steps=None):
    seed = Seed()
    seed.int_in(1, 3, 1)
    n = len(points) if convex_steps is None else len(convex_steps)
    seed.int_in(3, 96, n)
    if convex_steps is not None:
        seed.int_in(0, 3, 0)
        seed.int_in(-4, 4, 0).int_in(-4, 4, 1).int_in(-4, 4, 2)
        for s in convex_steps:
            seed.int_in(1, 4, s)
        return seed.data()
    seed.int_in(0, 3, 1)  # not the convex form
    for k, (x, y) in enumerate(points):
        if k > 0:
            seed.int_in(0, 9, 1)  # not a repeated point
        seed.int_in(0, 19, 0).int_in(-8, 8, x)
        seed.int_in(0, 19, 0).int_in(-8, 8, y)
        seed.int_in(0, 3, 1)  # z = 0
    return seed.data()


def ngon_seeds():
    comb = [(-8, -8), (8, -8), (8, 8), (6, 8), (6, -4), (4, -4), (4, 8), (2, 8), (2, -4),
            (0, -4), (0, 8), (-8, 8)]
    spiral = [(0, 0), (4, 0), (4, 4), (-4, 4), (-4, -4), (6, -4), (6, 6), (-6, 6), (-6, -6),
              (8, -6), (8, 8), (-8, 8), (-8, -8), (8, -8), (8, -7), (-7, -7), (-7, 7), (7, 7),
              (7, -5), (-5, -5), (-5, 5), (5, 5), (5, -1), (0, -1)]
    star = [(0, 8), (2, 2), (8, 2), (3, -1), (5, -8), (0, -3), (-5, -8), (-3, -1), (-8, 2),
            (-2, 2)]
    return [ngon_seed(comb), ngon_seed(spiral), ngon_seed(star),
            ngon_seed(None, [1, 2, 1, 3, 1, 1, 4, 2]), ngon_seed(None, [1] * 40)]


# --- fuzz_macho: a small bundle laid out as ld64.lld lays out the module's ---

def uleb(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        out.append(byte | (0x80 if value else 0))
        if not value:
            return bytes(out)


def macho_seed():
    """Three segments (text r-x, data rw-, link-edit r--); a GOT slot bound to
    dyld_stub_binder, a lazy slot bound to _malloc, zero-fill over file bytes that are not
    zero, rebased descriptor pointers and an export trie that names __mod_descrip."""
    def segment(name, address, file_offset, file_size, protection, sections):
        command = struct.pack("<II16sQQQQiiII", 0x19, 72 + 80 * len(sections), name, address,
                              0x1000, file_offset, file_size, protection, protection,
                              len(sections), 0)
        for (sect, addr, size, offset, kind) in sections:
            command += struct.pack("<16s16sQQIIIIIIII", sect, name, addr, size, offset, 3, 0, 0,
                                   kind, 0, 0, 0)
        return command

    code_at = 0x300  # after the header and load commands
    code = bytes([0xB8, 0x04, 0, 0, 0, 0xC3])  # mov eax, 4; ret: a Startup answering 4
    data_at = code_at + len(code)
    data = struct.pack("<QQ", 0, code_at)  # GOT slot; lazy slot, as the stub helper's address
    data += struct.pack("<IIIIQQQ", 0x04121994, 3, 0x400, 0, code_at, 0, 0)  # descriptor
    data += b"\xAA" * 16  # zero-fill in the file's bytes
    rebase = bytes([0x11, 0x21, 0x08, 0x51, 0x21, 0x20, 0x51, 0x00])
    bind = b"\x40dyld_stub_binder\x00" + bytes([0x51, 0x3E, 0x71, 0x00, 0x90, 0x00])
    lazy = bytes([0x71, 0x08, 0x3E]) + b"\x40_malloc\x00" + bytes([0x90, 0x00])
    edge = b"__mod_descrip\x00"
    trie = bytes([0x00, 0x01]) + edge + uleb(3 + len(edge))
    trie += bytes([0x03, 0x00]) + uleb(0x1010) + bytes([0x00])
    linkedit_at = data_at + len(data)
    tables, at = [], linkedit_at
    for table in (rebase, bind, b"", lazy, trie):  # the weak bind table is empty
        tables.append((at if table else 0, len(table)))
        at += len(table)
    linkedit = rebase + bind + lazy + trie
    commands = segment(b"__TEXT", 0, 0, data_at, 5, [(b"__text", code_at, len(code), code_at, 0)])
    commands += segment(b"__DATA", 0x1000, data_at, len(data), 3, [
        (b"__got", 0x1000, 8, data_at, 6), (b"__la_symbol_ptr", 0x1008, 8, data_at + 8, 7),
        (b"__data", 0x1010, 40, data_at + 16, 0), (b"__bss", 0x1038, 16, 0, 1)])
    commands += segment(b"__LINKEDIT", 0x2000, linkedit_at, len(linkedit), 1, [])
    commands += struct.pack("<II", 0x80000022, 48) + b"".join(
        struct.pack("<II", offset, size) for offset, size in tables)
    header = struct.pack("<IiiIIIII", 0xFEEDFACF, 0x01000007, 3, 8, 4, len(commands), 0x85, 0)
    head = header + commands
    assert len(head) <= code_at
    return head + bytes(code_at - len(head)) + code + data + linkedit


# --- hostile files for the readers and fuzz_app ---

def lwo_file(points, polygons, zero_corner_polygons=0):
    """LWO2 bytes: one PNTS chunk and one POLS chunk of FACE polygons."""
    def chunk(name, data):
        return name + struct.pack(">I", len(data)) + data + (b"\0" if len(data) % 2 else b"")
    pnts = b"".join(struct.pack(">fff", *p) for p in points)
    pols = b"FACE" + b"\0\0" * zero_corner_polygons + b"".join(
        struct.pack(">H", len(p)) + b"".join(struct.pack(">H", i) for i in p) for p in polygons)
    body = b"LWO2" + chunk(b"PNTS", pnts) + chunk(b"POLS", pols)
    return b"FORM" + struct.pack(">I", len(body)) + body


PLY_HEAD = ("ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
            "property float z\nelement face 1\nproperty list uchar int vertex_indices\n"
            "end_header\n")
TRIANGLE_OBJ = b"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
HOSTILE_OBJ = [
    b"\xef\xbb\xbf" + TRIANGLE_OBJ,                          # a byte order mark: read past
    b"v 0 0 0\n\xef\xbb\xbfv 1 0 0\nv 0 1 0\nf 1 2 3\n",       # one past the start: refused
    b"v 0 0 0\nv 1 0 0\nv 0 1 0\n\xc3\xa9 1\nf 1 2 3\n",         # a keyword past ASCII
]
HOSTILE_LWO = [lwo_file([(0, 0, 0), (1, 0, 0), (0, 1, 0)], [[0, 1, 2]], 2000)]


def app_seeds():
    """(control, offset, moves) + file: control bits 0-1 the format (PLY, STL, OBJ, LWO),
    bit 2 the body role, bits 3-4 the layer named."""
    def seed(fmt, body, data, layer=0, offset=0, moves=0):
        return bytes([fmt | (4 if body else 0) | (layer << 3), offset, moves]) + data
    ply = lambda text: text.encode()
    seeds = [
        seed(0, False, ply("ply\nformat ascii 1.0\nelement vertex 2000000000\nproperty float x\n"
                           "property float y\nproperty float z\nend_header\n")),
        seed(0, False, ply(PLY_HEAD.replace("face 1", "face 1000000")) + b"0 0 0\n1 0 0\n0 1 0\n"),
        seed(0, True, ply(PLY_HEAD + "0 0 0\n1 0 0\n0 1 0\n3 0 1 100000000\n")),
        seed(0, False, ply(PLY_HEAD + "0 0 0\n1 0 0\n0 1 0\n3 0 1 2"), offset=5, moves=1),
        seed(1, False, b"solid s\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n"
                       b"   vertex 1 0 0\n   vertex nan 1 0\n  endloop\n endfacet\n"
                       b" facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n"
                       b"   vertex 1 0 inf\n   vertex 0 1 0\n  endloop\n endfacet\nendsolid s\n"),
        seed(2, True, b"v 1e308 0 0\nv 1e308 1 0\nv 1e308 0 1\nv -1e308 0 0\nv -1e308 1 0\n"
                      b"v -1e308 0 1\nf 1 2 3\nf 4 5 6\n", offset=3, moves=3),
        seed(2, False, b"v 1e-300 0 0\nv 0 1e-300 0\nv 0 0 1e-300\nf 1 2 3\n", offset=2, moves=2),
        seed(3, False, HOSTILE_LWO[0], layer=1),
    ]
    seeds += [seed(2, k % 2 == 1, data, moves=k) for k, data in enumerate(HOSTILE_OBJ)]
    assimp = "/usr/share/assimp/models"
    for fmt, folder, ext in ((0, "PLY", ".ply"), (1, "STL", ".stl")):
        for k, path in enumerate(files_under(os.path.join(assimp, folder), (ext,))):
            if os.path.getsize(path) <= 65536:
                with open(path, "rb") as f:
                    seeds.append(seed(fmt, k % 2 == 1, f.read(), offset=k % 8, moves=k))
    return seeds


def write(folder, contents):
    os.makedirs(folder, exist_ok=True)
    for data in contents:
        name = hashlib.sha1(data).hexdigest()
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def copy_files(folder, paths, limit=65536):
    os.makedirs(folder, exist_ok=True)
    for path in paths:
        if os.path.isfile(path) and os.path.getsize(path) <= limit:
            with open(path, "rb") as f:
                write(folder, [f.read()])


def files_under(root, extensions):
    found = []
    for base, _, names in os.walk(root):
        found += [os.path.join(base, n) for n in sorted(names) if n.lower().endswith(extensions)]
    return sorted(found)


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    out = sys.argv[1]
    write(os.path.join(out, "tool"), tool_seeds())
    write(os.path.join(out, "scene"), scene_seeds())
    write(os.path.join(out, "ngon"), ngon_seeds())
    assimp = "/usr/share/assimp/models"
    committed = os.path.join(HERE, "corpus")
    copy_files(os.path.join(out, "obj"),
               files_under(os.path.join(committed, "obj"), ("",)) + files_under(assimp, (".obj",)))
    write(os.path.join(out, "obj"), HOSTILE_OBJ)
    copy_files(os.path.join(out, "lwo"),
               files_under(os.path.join(committed, "lwo"), ("",)) + files_under(assimp, (".lwo",)))
    write(os.path.join(out, "lwo"), HOSTILE_LWO)
    write(os.path.join(out, "app"), app_seeds())
    copy_files(os.path.join(out, "app"), files_under(os.path.join(committed, "app"), ("",)))
    write(os.path.join(out, "macho"), [macho_seed()])
    copy_files(os.path.join(out, "macho"),
               [os.path.join(ROOT, "build-macos", "tautskin.p")], limit=1 << 20)
    copy_files(os.path.join(out, "dragscript"),
               files_under(os.path.join(committed, "dragscript"), ("",)) +
               files_under(os.path.join(ROOT, "tests", "data"), (".txt",)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
