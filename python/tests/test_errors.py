"""Bad input to tautskin raises an exception that names the argument and the index; nothing
crashes, and the inputs are left as they were."""

import os

import numpy as np
import pytest

import tautskin
from conftest import data

SKIN = tautskin.read_mesh(data("skin_sphere.obj"))
BODY = tautskin.read_mesh(data("body_box.obj"))
TRIANGLE = ([[0, 0, 0], [1, 0, 0], [0, 1, 0]], [[0, 1, 2]])

# name, shrink's arguments, the exception, what its message says
CASES = [
    ("skin corner past the points", dict(skin=(SKIN[0], [[0, 1, 2], [0, 1, 99]])),
     ValueError, r"skin: polygon 1, corner 2 is 99, not a point of the mesh \(it has 56 points\)"),
    ("negative corner", dict(bodies=[TRIANGLE, (TRIANGLE[0], [[0, -1, 2]])]),
     ValueError, r"bodies\[1\]: polygon 0, corner 1 is -1"),
    ("corner not an integer", dict(skin=(SKIN[0], [[0, 1.5, 2]])),
     ValueError, r"skin: polygon 0, corner 1 is not an integer"),
    ("polygon not a sequence", dict(skin=(SKIN[0], [[0, 1, 2], 7])),
     ValueError, r"skin: polygon 1 is not a sequence"),
    ("polygons not a sequence", dict(skin=(SKIN[0], 7)), ValueError, r"skin: polygons must be"),
    ("points of two coordinates", dict(bodies=[BODY, (np.zeros((4, 2)), [[0, 1, 2]])]),
     ValueError, r"bodies\[1\]: points must be an \(n, 3\) array"),
    ("points not numbers", dict(skin=([["a", "b", "c"]] * 3, [[0, 1, 2]])),
     ValueError, r"skin: points must be"),
    ("no polygon of 3 corners", dict(skin=(SKIN[0], [[0, 1], [2]])),
     ValueError, r"skin: the mesh has no polygons"),
    ("a polygon of 1024 corners",
     dict(skin=(np.zeros((1024, 3)), [list(range(1024))])),
     ValueError, r"skin: polygon 0 has 1024 corners, more than the 1023"),
    ("not a mesh", dict(skin="skin.obj"), ValueError, r"skin: expects \(points, polygons\)"),
    ("no bodies", dict(bodies=[]), ValueError, r"bodies: give at least one body"),
    ("a selection past the points", dict(select=[0, 3, 56]), ValueError,
     r"select\[2\] is 56, not a point of the mesh \(it has 56 points\)"),
    ("an unknown type", dict(type="squash"), ValueError,
     r"type: expects normal, wrap, belt, stick or an integer, got \"squash\""),
    ("a NaN offset", dict(offset=float("nan")), ValueError, r"offset: expects a finite number"),
    ("negative steps", dict(steps=-1), ValueError, r"steps: expects an integer from 0"),
    ("steps not an integer", dict(steps=2.5), ValueError, r"steps: expects an integer"),
    ("zero pixel size", dict(pixel_size=0.0), ValueError, r"pixel_size: expects a positive"),
    ("amount and pixel size", dict(amount=1.0, pixel_size=0.01), ValueError, r"amount: give"),
    ("an amount without steps", dict(amount=1.0, steps=0), ValueError, r"amount: a drag of 0"),
    ("a negative settle distance", dict(until_settled=-1.0), ValueError, r"until_settled"),
    ("an unknown keep", dict(until_settled=True, settle_keep="first"), ValueError,
     r"settle_keep"),
    ("no module file", dict(module="/nonexistent/tautskin.so"), FileNotFoundError,
     r"module: no plug-in module file"),
    ("not a plug-in module", dict(module=data("skin_sphere.obj")), tautskin.ModuleError,
     r"skin_sphere\.obj"),
]


@pytest.mark.parametrize("name,changes,error,message", CASES, ids=[c[0] for c in CASES])
def test_bad_input_is_named(name, changes, error, message):
    arguments = dict(skin=SKIN, bodies=[BODY], type="wrap", offset=0.02, steps=5)
    arguments.update(changes)
    skin_before = np.array(SKIN[0])
    with pytest.raises(error, match=message):
        tautskin.shrink(**arguments)
    assert np.array_equal(SKIN[0], skin_before)
    # The session takes its meshes and panel values through the same checks.
    if not {"steps", "pixel_size", "amount", "select", "until_settled"} & changes.keys():
        session = dict(skin=arguments["skin"], bodies=arguments["bodies"],
                       type=arguments["type"], offset=arguments["offset"],
                       module=arguments.get("module"))
        with pytest.raises(error, match=message):
            tautskin.Session(**session)


def test_the_module_file_comes_from_the_environment(monkeypatch, tmp_path):
    monkeypatch.setenv("TAUTSKIN_MODULE", str(tmp_path / "missing.so"))
    with pytest.raises(FileNotFoundError, match="missing.so"):
        tautskin.shrink(SKIN, BODY, "wrap", 0.02, 5)
    monkeypatch.delenv("TAUTSKIN_MODULE")
    assert os.path.samefile(os.path.dirname(tautskin.module_path()),
                            os.path.dirname(tautskin.__file__))


def test_non_finite_points_are_left_where_they_are():
    """As the host takes them from a file: the tool never moves a point without a position."""
    points = np.array(SKIN[0])
    points[5] = [np.nan, 0.0, np.inf]
    result = tautskin.shrink((points, SKIN[1]), BODY, "wrap", 0.02, 10, pixel_size=0.004)
    assert np.isnan(result.points[5, 0]) and np.isinf(result.points[5, 2])
    assert result.report["skin"]["withoutPosition"] == 1
    assert np.isfinite(np.delete(result.points, 5, axis=0)).all()
