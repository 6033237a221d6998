#!/usr/bin/env python3
"""Makes the README's dense-mesh pictures, and checks that they and their figures are current:
a sphere skin of about 40,000 points wrapped onto the Stanford bunny by the built host.

    scripts/readme-pictures.py [BUILD_DIR]           make docs/bunny-wrap.png and .apng and
                                                     write the run's figures into README.md
    scripts/readme-pictures.py --check [BUILD_DIR]   run the drag again and fail unless the
                                                     picture and the README's figures are its own

BUILD_DIR defaults to build. Reads the bunny from .cache/ (scripts/fetch-bench-data.sh puts it
there), writes the scene as OBJ files into a temporary folder and runs BUILD_DIR/tautskin-host
on it: the picture with the move panel, and the drag's frames from a second run of the same
drag (not made again by --check). The figures are the summary's lines of the picture's run,
between the two marker lines in README.md. The picture is compared by its pixels, which needs
Python's imaging library (Debian's python3-pil). The bunny is scaled to height 1 and centred,
as the benchmarks do; the skin is a latitude-longitude sphere 15% wider than the bunny's reach."""
import math
import os
import re
import subprocess
import sys
import tempfile


ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUNNY = os.path.join(ROOT, ".cache", "npm", "node_modules", "bunny", "index.js")
RINGS, SEGMENTS = 200, 200  # 199 * 200 + 2 = 39,802 skin points
README = os.path.join(ROOT, "README.md")
DOCS = os.path.join(ROOT, "docs")
FIGURES_START = "<!-- the figures of the bunny's run: scripts/readme-pictures.py writes them -->"
FIGURES_END = "<!-- end of the bunny's figures -->"
# The summary's lines that tell the run's result (not its times, nor the temporary paths).
FIGURE_LINES = ("moved", "body ", "inside", "dist", "flips", "edges", "cross")
# Pixels that may differ between the committed picture and a fresh one (a later libpng or a
# compiler's rounding); a stale picture differs in many more.
MAX_DIFFERING_PIXELS = 0.001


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


def figure_lines(summary):
    return [line for line in summary.splitlines()
            if line.startswith(FIGURE_LINES) and not line.startswith("body   /")]


def readme_figures(text):
    start, end = text.find(FIGURES_START), text.find(FIGURES_END)
    if start < 0 or end < start:
        sys.exit("README.md has no figures block (%s ... %s)" % (FIGURES_START, FIGURES_END))
    block = text[start + len(FIGURES_START):end].strip("\n")
    return start, end, [l for l in block.splitlines() if not l.startswith("```")]


def differing_pixels(path_a, path_b):
    from PIL import Image, ImageChops
    a, b = Image.open(path_a).convert("RGB"), Image.open(path_b).convert("RGB")
    if a.size != b.size:
        return 1.0
    difference = ImageChops.difference(a, b).convert("L").point(lambda v: 255 if v else 0)
    return difference.histogram()[255] / float(a.size[0] * a.size[1])


def main():
    args = sys.argv[1:]
    check = "--check" in args
    args = [a for a in args if a != "--check"]
    build = args[0] if args else os.path.join(ROOT, "build")
    if not os.path.exists(BUNNY):
        sys.exit("no bunny at %s: run scripts/fetch-bench-data.sh" % BUNNY)
    bunny, triangles = read_bunny()
    skin, faces = sphere_around(bunny)
    with tempfile.TemporaryDirectory() as folder:
        write_obj(os.path.join(folder, "bunny.obj"), bunny, triangles)
        write_obj(os.path.join(folder, "sphere.obj"), skin, faces)
        out = folder if check else DOCS
        drag = [os.path.join(build, "tautskin-host"),
                "--skin", os.path.join(folder, "sphere.obj"),
                "--body", os.path.join(folder, "bunny.obj"),
                "--type", "wrap", "--offset", "0.004", "--steps", "200"]
        # The picture at its full size; the animation smaller, so that the file stays small.
        picture = os.path.join(out, "bunny-wrap.png")
        run = subprocess.run(drag + ["--png", picture, "--colour-by", "move"], check=True,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        figures = figure_lines(run.stdout)
        text = open(README).read()
        start, end, written = readme_figures(text)
        if check:
            problems = []
            if written != figures:
                problems.append("README.md's figures of the bunny's run are not this run's:\n"
                                "  README: %s\n  run:    %s" % ("\n          ".join(written),
                                                                "\n          ".join(figures)))
            share = differing_pixels(picture, os.path.join(DOCS, "bunny-wrap.png"))
            if share > MAX_DIFFERING_PIXELS:
                problems.append("docs/bunny-wrap.png is not this run's picture (%.2f%% of its "
                                "pixels differ)" % (100 * share))
            if problems:
                sys.exit("\n".join(problems) + "\nrun scripts/readme-pictures.py to make them again")
            print("readme-pictures: docs/bunny-wrap.png and the README's figures are current")
            return
        block = "\n```\n" + "\n".join(figures) + "\n```\n"
        open(README, "w").write(text[:start + len(FIGURES_START)] + block + text[end:])
        subprocess.run(drag + ["--apng", os.path.join(out, "bunny-wrap.apng"),
                               "--size", "400x350", "--frame-every", "10"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
