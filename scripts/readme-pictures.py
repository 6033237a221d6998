#!/usr/bin/env python3
"""Makes the README's dense-mesh pictures: a sphere skin of about 40,000 points wrapped onto
the Stanford bunny by the built host.

    scripts/readme-pictures.py [BUILD_DIR] [OUT_DIR]

Reads the bunny from .cache/ (scripts/fetch-bench-data.sh puts it there), writes the scene as
OBJ files into a temporary folder, runs BUILD_DIR/tautskin-host (default: build) on it and
writes bunny-wrap.png (the picture with the move panel) and bunny-wrap.apng (the drag's
frames, from a second run of the same drag) into OUT_DIR (default: docs). The bunny is scaled to height 1 and centred, as the
benchmarks do; the skin is a latitude-longitude sphere 15% wider than the bunny's reach."""
import math
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUNNY = os.path.join(ROOT, ".cache", "npm", "node_modules", "bunny", "index.js")
RINGS, SEGMENTS = 200, 200  # 199 * 200 + 2 = 39,802 skin points


def read_bunny():
    text = open(BUNNY).read()
    positions, cells = text.index("positions="), text.index("cells=")
    numbers = lambda s: [float(v) for v in re.findall(r"-?\d+(?:\.\d+)?(?:e-?\d+)?", s)]
    xyz = numbers(text[positions:cells])
    corners = [int(v) for v in numbers(text[cells:])]
    points = [xyz[i:i + 3] for i in range(0, len(xyz) - 2, 3)]
    triangles = [corners[i:i + 3] for i in range(0, len(corners) - 2, 3)]
    low = [min(p[k] for p in points) for k in range(3)]
    high = [max(p[k] for p in points) for k in range(3)]
    scale = 1.0 / (high[1] - low[1])
    points = [[(p[k] - (low[k] + high[k]) / 2) * scale for k in range(3)] for p in points]
    volume = 0.0
    for a, b, c in triangles:
        pa, pb, pc = points[a], points[b], points[c]
        volume += (pa[0] * (pb[1] * pc[2] - pb[2] * pc[1]) - pa[1] * (pb[0] * pc[2] - pb[2] * pc[0])
                   + pa[2] * (pb[0] * pc[1] - pb[1] * pc[0]))
    if volume < 0:  # outward winding
        triangles = [[a, c, b] for a, b, c in triangles]
    return points, triangles


def sphere_around(points):
    radius = 1.15 * max(math.sqrt(sum(c * c for c in p)) for p in points)
    vertices = [[0.0, radius, 0.0]]
    for r in range(1, RINGS):
        theta = math.pi * r / RINGS
        for s in range(SEGMENTS):
            phi = 2 * math.pi * s / SEGMENTS
            vertices.append([radius * math.sin(theta) * math.cos(phi), radius * math.cos(theta),
                             -radius * math.sin(theta) * math.sin(phi)])
    vertices.append([0.0, -radius, 0.0])
    ring = lambda r, s: 1 + (r - 1) * SEGMENTS + s % SEGMENTS
    south = len(vertices) - 1
    faces = []
    for s in range(SEGMENTS):
        faces.append([0, ring(1, s), ring(1, s + 1)])
        for r in range(1, RINGS - 1):
            faces.append([ring(r, s), ring(r + 1, s), ring(r + 1, s + 1), ring(r, s + 1)])
        faces.append([south, ring(RINGS - 1, s + 1), ring(RINGS - 1, s)])
    return vertices, faces


def write_obj(path, points, faces):
    with open(path, "w") as f:
        for p in points:
            f.write("v %.9g %.9g %.9g\n" % tuple(p))
        for face in faces:
            f.write("f " + " ".join(str(i + 1) for i in face) + "\n")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "docs")
    if not os.path.exists(BUNNY):
        sys.exit("no bunny at %s: run scripts/fetch-bench-data.sh" % BUNNY)
    bunny, triangles = read_bunny()
    skin, faces = sphere_around(bunny)
    with tempfile.TemporaryDirectory() as folder:
        write_obj(os.path.join(folder, "bunny.obj"), bunny, triangles)
        write_obj(os.path.join(folder, "sphere.obj"), skin, faces)
        drag = [os.path.join(build, "tautskin-host"),
                "--skin", os.path.join(folder, "sphere.obj"),
                "--body", os.path.join(folder, "bunny.obj"),
                "--type", "wrap", "--offset", "0.004", "--steps", "200"]
        # The picture at its full size; the animation smaller, so that the file stays small.
        subprocess.run(drag + ["--png", os.path.join(out, "bunny-wrap.png"),
                               "--colour-by", "move"], check=True)
        subprocess.run(drag + ["--apng", os.path.join(out, "bunny-wrap.apng"),
                               "--size", "400x350", "--frame-every", "10"], check=True)


if __name__ == "__main__":
    main()
