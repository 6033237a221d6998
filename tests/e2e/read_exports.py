"""Reads the host's glTF and PLY files with nothing but Python's own modules (struct over the
PLY bytes, json and the buffer for glTF) and compares them with the same run's OBJ output (the
skin as moved, exact doubles), the skin's input OBJ (the positions before the drag) and the
run's JSON report.

    read_exports.py SKIN_IN.obj RESULT.obj REPORT.json RESULT.ply RESULT.glb RESULT.gltf

Prints one "checked ..." line for each comparison made and exits 1 at the first mismatch.
"""
import json
import math
import struct
import sys


def fail(message):
    print("mismatch: " + message)
    sys.exit(1)


def obj_skin(path):
    """The first object's "v" lines (as Python floats: doubles) and "f" lines (0-based corner
    lists) of an OBJ file: the skin."""
    points, faces = [], []
    with open(path) as f:
        for line in f:
            words = line.split()
            if words and words[0] == "o" and points:
                break
            if words and words[0] == "v":
                points.append(tuple(float(w) for w in words[1:4]))
            if words and words[0] == "f":
                faces.append([int(w.split("/")[0]) - 1 for w in words[1:]])
    return points, faces


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


PLY_TYPES = {"char": "b", "uchar": "B", "short": "h", "ushort": "H", "int": "i", "uint": "I",
             "float": "f", "double": "d"}


def read_ply(path):
    """Elements of a binary little-endian PLY: {name: [dict of property values]}."""
    data = open(path, "rb").read()
    end = data.index(b"end_header\n") + len(b"end_header\n")
    header = data[:end].decode("ascii").splitlines()
    if header[0] != "ply" or header[1] != "format binary_little_endian 1.0":
        fail(path + ": not a binary little-endian PLY")
    elements = []
    for line in header[2:]:
        words = line.split()
        if words[0] == "element":
            elements.append((words[1], int(words[2]), []))
        elif words[0] == "property":
            elements[-1][2].append(words[1:])
    at = end
    result = {}
    for name, count, properties in elements:
        rows = []
        for _ in range(count):
            row = {}
            for prop in properties:
                if prop[0] == "list":
                    (n,) = struct.unpack_from("<" + PLY_TYPES[prop[1]], data, at)
                    at += struct.calcsize(PLY_TYPES[prop[1]])
                    fmt = "<%d%s" % (n, PLY_TYPES[prop[2]])
                    row[prop[3]] = list(struct.unpack_from(fmt, data, at))
                    at += struct.calcsize(fmt)
                else:
                    fmt = "<" + PLY_TYPES[prop[0]]
                    (row[prop[1]],) = struct.unpack_from(fmt, data, at)
                    at += struct.calcsize(fmt)
            rows.append(row)
        result[name] = rows
    if at != len(data):
        fail("%s: %d bytes after the last element" % (path, len(data) - at))
    return result


def gltf_document(path):
    """The JSON and the binary buffer of a .glb, or of a .gltf and the .bin it names."""
    data = open(path, "rb").read()
    if path.endswith(".glb"):
        magic, version, length = struct.unpack_from("<4sII", data, 0)
        if magic != b"glTF" or version != 2 or length != len(data):
            fail(path + ": not a glTF 2 binary of its length")
        json_length, json_type = struct.unpack_from("<II", data, 12)
        if json_type != 0x4E4F534A:
            fail(path + ": the first chunk is not JSON")
        document = json.loads(data[20:20 + json_length])
        at = 20 + json_length
        bin_length, bin_type = struct.unpack_from("<II", data, at)
        if bin_type != 0x004E4942:
            fail(path + ": the second chunk is not BIN")
        return document, data[at + 8:at + 8 + bin_length]
    document = json.loads(data)
    folder = path[: path.rfind("/") + 1]
    buffer = open(folder + document["buffers"][0]["uri"], "rb").read()
    if len(buffer) != document["buffers"][0]["byteLength"]:
        fail(path + ": the .bin's length is not the buffer's")
    return document, buffer


def accessor(document, buffer, index):
    a = document["accessors"][index]
    view = document["bufferViews"][a["bufferView"]]
    width = {"SCALAR": 1, "VEC3": 3}[a["type"]]
    code = {5126: "f", 5125: "I"}[a["componentType"]]
    start = view.get("byteOffset", 0) + a.get("byteOffset", 0)
    values = struct.unpack_from("<%d%s" % (a["count"] * width, code), buffer, start)
    if width == 1:
        return list(values)
    return [tuple(values[i:i + 3]) for i in range(0, len(values), 3)]


def nearest_rank(values, q):
    """The value at rank ceil(q n) of the sorted values, as the report takes its figures."""
    ordered = sorted(values)
    return ordered[max(0, min(len(ordered) - 1, math.ceil(q * len(ordered)) - 1))]


def main():
    skin_in, result_obj, report_path, ply_path, glb_path, gltf_path = sys.argv[1:7]
    before, polygons = obj_skin(skin_in)
    after = obj_skin(result_obj)[0]
    report = json.load(open(report_path))
    quality = report["quality"]
    if len(after) != report["skin"]["points"] or len(before) != len(after):
        fail("the OBJ files' points are not the report's")

    # PLY: the doubles bit for bit, the figures as the report counts them.
    ply = read_ply(ply_path)
    vertices = ply["vertex"]
    if [(v["x"], v["y"], v["z"]) for v in vertices] != after:
        fail("the PLY's positions are not the OBJ's doubles")
    if [(v["before_x"], v["before_y"], v["before_z"]) for v in vertices] != before:
        fail("the PLY's positions before the drag are not the input's")
    print("checked PLY positions of %d points bit for bit, after and before" % len(vertices))
    for v, a, b in zip(vertices, after, before):
        if abs(v["move"] - math.dist(a, b)) > 1e-15 * max(1.0, math.dist(a, b)):
            fail("a PLY move is not the distance from before to after")
    distances = [v["distance"] for v in vertices if not math.isnan(v["distance"])]
    spread = quality["distance"]
    if len(distances) != spread["points"]:
        fail("PLY distances: %d, the report's %d" % (len(distances), spread["points"]))
    for key, q in (("min", 0), ("median", 0.5), ("p95", 0.95), ("max", 1)):
        got = min(distances) if q == 0 else nearest_rank(distances, q)
        if got != spread[key]:
            fail("PLY distance %s %r, the report's %r" % (key, got, spread[key]))
    print("checked PLY distances against the report's min, median, 95%, max")
    if sum(v["inside"] for v in vertices) != quality["inside"]["points"]:
        fail("PLY inside points are not the report's")
    faces = ply["face"]
    if len(faces) != report["skin"]["polygons"]:
        fail("PLY faces: %d, the report's polygons %d" % (len(faces), report["skin"]["polygons"]))
    if [f["vertex_indices"] for f in faces] != polygons:
        fail("the PLY's faces are not the input's polygons")
    if sum(f["flipped"] for f in faces) != quality["flipped"]["polygons"]:
        fail("PLY flipped faces are not the report's")
    if sum(f["cuts_body"] for f in faces) != quality["cuttingPolygons"]:
        fail("PLY faces that cut the body are not the report's")
    if (sum(f["crosses_skin"] for f in faces) > 0) != (quality["crossingPairs"] > 0):
        fail("PLY crossing faces disagree with the report's crossing pairs")
    corners_on_flipped = {c for f in faces if f["flipped"] for c in f["vertex_indices"]}
    if {i for i, v in enumerate(vertices) if v["flipped"]} != corners_on_flipped:
        fail("PLY points on flipped polygons are not the flipped faces' corners")
    print("checked PLY inside %d, faces %d, flipped %d, cutting %d against the report"
          % (quality["inside"]["points"], len(faces), quality["flipped"]["polygons"],
             quality["cuttingPolygons"]))
    if "body_vertex" in ply:
        print("checked PLY body: %d points, %d faces" % (len(ply["body_vertex"]), len(ply["body_face"])))

    # glTF: the positions as floats, the target as before minus after, the figures as PLY's.
    for path in (glb_path, gltf_path):
        document, buffer = gltf_document(path)
        skin = next(m for m in document["meshes"] if m["name"] == "skin")
        primitive = skin["primitives"][0]
        positions = accessor(document, buffer, primitive["attributes"]["POSITION"])
        if positions != [tuple(f32(c) for c in p) for p in after]:
            fail(path + ": positions are not the OBJ's as floats")
        shift = accessor(document, buffer, primitive["targets"][0]["POSITION"])
        for p, s, b in zip(positions, shift, before):
            for k in range(3):
                if abs(p[k] + s[k] - b[k]) > 1e-6 * max(1.0, abs(b[k])):
                    fail(path + ": the morph target does not lead back to the input")
        for name in ("move", "distance", "stretch", "inside", "flipped"):
            values = accessor(document, buffer, primitive["attributes"]["_" + name.upper()])
            # glTF allows no NaN in an accessor: -1 stands for no value.
            if not all(g == (-1.0 if math.isnan(v[name]) else f32(v[name]))
                       for g, v in zip(values, vertices)):
                fail(path + ": _%s is not the PLY's %s as floats" % (name.upper(), name))
        indices = accessor(document, buffer, primitive["indices"])
        expected = sum(len(f["vertex_indices"]) - 2 for f in faces)
        if len(indices) != 3 * expected:
            fail(path + ": %d triangles, the faces' fans have %d" % (len(indices) // 3, expected))
        print("checked %s: %d positions as floats, the morph target, 5 figures, %d triangles"
              % (path.rsplit("/", 1)[-1], len(positions), expected))


main()
