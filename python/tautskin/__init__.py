"""Tautskin from Python: shrink a skin mesh onto body meshes with the Tautskin plug-in module.

The plug-in module file (the one the modeller loads) is hosted through the stand-in host's
plug-in layer, as ``tautskin-host`` hosts it, so the points, the summary lines and the quality
report are the program's for the same meshes, bit for bit.

Meshes are ``(points, polygons)``: points an (n, 3) array of numbers, polygons a sequence of
point index sequences of any length (or an (m, k) integer array); or any object with
``vertices`` and ``faces`` attributes of those kinds (a mesh library's mesh object).

The module file: the ``module`` argument, else the ``TAUTSKIN_MODULE`` environment variable,
else ``tautskin.so`` in this package's folder (the build and the install put a copy there).

The module and the host's services are one set per process: calls are not meant to run from
several threads at once (the extension keeps Python's lock while it runs).
"""

import json
import numbers
import os

from . import _tautskin
from ._tautskin import ModuleError

__all__ = ["shrink", "Session", "Result", "read_mesh", "demo", "module_path", "ModuleError", "TYPES"]

# The shrink types, in the order of the tool's Type choices.
TYPES = ("normal", "wrap", "belt", "stick")


def module_path(module=None):
    """The plug-in module file that shrink and Session load."""
    if module is None:
        module = os.environ.get("TAUTSKIN_MODULE") or os.path.join(
            os.path.dirname(os.path.abspath(__file__)), "tautskin.so")
    module = os.fspath(module)
    if not os.path.isfile(module):
        raise FileNotFoundError(f"module: no plug-in module file at {module!r} "
                                "(pass module=... or set TAUTSKIN_MODULE)")
    return module


def _mesh(mesh, name):
    """(points, polygons) of a mesh argument."""
    if hasattr(mesh, "vertices") and hasattr(mesh, "faces"):
        return mesh.vertices, mesh.faces
    if isinstance(mesh, (tuple, list)) and len(mesh) == 2:
        return mesh[0], mesh[1]
    raise ValueError(f"{name}: expects (points, polygons) or an object with vertices and faces")


def _is_mesh(value):
    if hasattr(value, "vertices") and hasattr(value, "faces"):
        return True
    if not isinstance(value, (tuple, list)) or len(value) != 2:
        return False
    # (points, polygons): the first item is the points, rows of 3 numbers, not a mesh.
    points = value[0]
    if hasattr(points, "shape"):
        return len(points.shape) == 2
    try:
        first = points[0]
        return len(first) == 3 and isinstance(first[0], numbers.Real)
    except (TypeError, IndexError, KeyError):
        return False


def _bodies(bodies):
    """The body meshes: one mesh, or a sequence of meshes."""
    if _is_mesh(bodies):
        bodies = [bodies]
    try:
        bodies = list(bodies)
    except TypeError:
        raise ValueError("bodies: expects a mesh or a sequence of meshes") from None
    return [tuple(_mesh(body, f"bodies[{i}]")) for i, body in enumerate(bodies)]


class Result:
    """What shrink did.

    points     the skin's points after the drag, an (n, 3) float64 array in the skin's order
    summary    the lines tautskin-host prints for the run (its quality report's among them)
    report     the quality report and the run's facts, as tautskin-host's --report writes them
    warnings   the host's warnings before the drag (without their "tautskin-host: warning: ")
    pixel_size the model units per pixel the drag ran with
    """

    def __init__(self, points, summary, report, warnings, pixel_size):
        self.points = points
        self.summary = summary
        self.report = report
        self.warnings = warnings
        self.pixel_size = pixel_size

    def __repr__(self):
        return f"<tautskin.Result: {len(self.points)} points, {self.report.get('builds')} builds>"


def shrink(skin, bodies, type=None, offset=None, steps=10, *, step_pixels=4, pixel_size=None,
           amount=None, select=None, until_settled=None, settle_patience=2, settle_keep="best",
           module=None):
    """Shrinks the skin onto the bodies: tautskin-host's plain drag.

    The drag is ``steps`` moves of ``step_pixels`` pixels, each pixel ``pixel_size`` model
    units (by default 1/500 of the bodies' bounding-box diagonal, as the host takes it), or
    ``amount`` model units in all (``pixel_size = amount / (steps * step_pixels)``).
    ``type`` is "normal", "wrap", "belt", "stick" (any case) or a choice number; ``type`` and
    ``offset`` left at None keep the tool's own (a freshly loaded module: Stick at 0.0001).
    ``select``: skin point indices to move (all points without it). ``until_settled``: True,
    or a distance, ends the drag once the skin has settled or its figures stay worse than their
    best for more than ``settle_patience`` checks (None: never for its figures), keeping the
    best move (``settle_keep="last"``: the last), as the host's --until-settled does.
    """
    points, polygons = _mesh(skin, "skin")
    done = _tautskin.shrink(points, polygons, _bodies(bodies), module_path(module), type,
                            offset, steps, step_pixels, pixel_size, amount, select,
                            until_settled, settle_patience, settle_keep)
    return Result(done["points"], done["summary"], json.loads(done["report"]),
                  done["warnings"], done["pixel_size"])


class Session:
    """The tool's drag cycle, as a modeller's viewport drives it.

    ``press(pixel_size)``, with the viewport's model units per pixel at the press (the tool
    takes the drag's scale from it; without it the press hands the previous one, or a zero
    vector before any); ``drag(dx, dy, pixel_size)`` for every move of the pointer, (dx, dy) its
    offset in pixels from where it was pressed and pixel_size the viewport's model units per
    pixel (one build per accepted move; answers whether it built); ``release()`` ends the drag
    and the edit, as the host ends its run. ``points`` is the skin as it stands, ``report()``
    the host's quality report of it (a dict, as --report writes it) and ``summary()`` the
    host's summary lines. Press, drag and release again to drag on.

    ``Session(skin, bodies, type, offset)`` with ``press(S); drag(k * P, 0, S) for k = 1..N;
    release()`` moves the skin exactly as ``shrink(skin, bodies, type, offset, steps=N,
    step_pixels=P, pixel_size=S)`` does.
    """

    def __init__(self, skin, bodies, type=None, offset=None, *, module=None):
        points, polygons = _mesh(skin, "skin")
        self._session = _tautskin.Session(points, polygons, _bodies(bodies),
                                          module_path(module), type, offset)
        self._dx = self._dy = 0

    def press(self, pixel_size=None):
        self._dx = self._dy = 0
        return self._session.press(pixel_size)

    def drag(self, dx, dy, pixel_size):
        built = self._session.drag(dx, dy, pixel_size)
        self._dx, self._dy = dx, dy
        return built

    def release(self):
        self._session.release(self._dx, self._dy)

    def close(self):
        """Ends the edit and unloads the module; the session is of no more use."""
        self._session.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    @property
    def points(self):
        return self._session.points

    @property
    def builds(self):
        return self._session.builds

    @property
    def pressed(self):
        return self._session.pressed

    def report(self):
        return json.loads(self._session.report()[0])

    def summary(self):
        return self._session.report()[1]


def read_mesh(path, layer=""):
    """(points, polygons) of a mesh file's layer as tautskin-host reads it (OBJ, LightWave,
    and what assimp reads); ``layer`` is a layer's number as the modeller shows it, or its name
    (default: the first layer with polygons)."""
    return _tautskin.read_mesh(os.fspath(path), str(layer))


def demo():
    """The built-in demo of tautskin-host: {"skin": mesh, "body": mesh} and its drag (type,
    offset, steps, step_pixels, pixel_size), ready for shrink(demo["skin"], demo["body"], ...)."""
    return _tautskin.demo()
