"""What the tests of the tautskin package share: the stand-in host's own runs to compare with."""

import json
import os
import subprocess

import pytest

DATA = os.environ.get("TAUTSKIN_TEST_DATA") or os.path.join(
    os.path.dirname(__file__), "..", "..", "tests", "data")
HOST = os.environ.get("TAUTSKIN_HOST_PROGRAM", "")
LWO_MODELS = "/usr/share/assimp/models/LWO/LWO2"


def data(name):
    return os.path.join(DATA, name)


class HostRun:
    """tautskin-host run with -o and --report: its stdout lines, report and written points."""

    def __init__(self, lines, report, points):
        self.lines = lines
        self.report = report
        self.points = points


def run_host(args, folder, output="out.obj", skin_offset=0):
    """Runs the program in `folder`; `skin_offset` is where the skin's points start in the
    written OBJ file (a plain OBJ holds every layer, in file order)."""
    import tautskin

    if not HOST or not os.access(HOST, os.X_OK):
        pytest.skip("TAUTSKIN_HOST_PROGRAM does not name the built tautskin-host")
    out, report = os.path.join(folder, output), os.path.join(folder, "report.json")
    done = subprocess.run([HOST, *args, "-o", out, "--report", report], cwd=folder,
                          capture_output=True, text=True, check=True)
    with open(report) as f:
        report_data = json.load(f)
    points, _ = tautskin.read_mesh(out)
    count = report_data["skin"]["points"]
    return HostRun(done.stdout.splitlines(), report_data, points[skin_offset:skin_offset + count])


def same_figures(host_lines, module_lines):
    """The summary lines that hold no file names and no times, of both."""
    def figures(lines):
        return [line for line in lines
                if not line.startswith(("skin ", "body  ", "builds ", "wrote ", "pixel size "))
                or line.startswith("body   ") and " of " in line and "skin points" in line]
    return figures(host_lines), figures(module_lines)
