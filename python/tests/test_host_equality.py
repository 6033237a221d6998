"""tautskin.shrink against tautskin-host on the end-to-end scenes: the same points bit for bit,
the same report, the same summary figures."""

import os

import numpy as np
import pytest

import tautskin
from conftest import LWO_MODELS, data, run_host, same_figures

DRAG = dict(offset=0.02, steps=30, step_pixels=3, pixel_size=0.004)
DRAG_ARGS = ["--offset", "0.02", "--steps", "30", "--step-pixels", "3", "--pixel-size", "0.004"]


def read_selection(name):
    with open(data(name)) as f:
        return [int(word) for line in f for word in line.split("#")[0].split()]


# name, host arguments, shrink's skin, bodies and keywords
SCENES = [
    ("normal on a box", ["--type", "normal", *DRAG_ARGS], "skin_sphere.obj", ["body_box.obj"],
     dict(type="normal", **DRAG)),
    ("wrap on a box", ["--type", "wrap", *DRAG_ARGS], "skin_sphere.obj", ["body_box.obj"],
     dict(type="wrap", **DRAG)),
    ("belt on a box", ["--type", "belt", *DRAG_ARGS], "skin_sphere.obj", ["body_box.obj"],
     dict(type="Belt", **DRAG)),
    ("stick on a box", ["--type", "stick", *DRAG_ARGS], "skin_sphere.obj", ["body_box.obj"],
     dict(type=3, **DRAG)),
    ("type 4 on a prism", ["--type", "4", *DRAG_ARGS], "skin_sphere.obj", ["body_prism.obj"],
     dict(type=4, **DRAG)),
    ("selected points, normal",
     ["--type", "normal", "--select", data("select_upper.txt"), *DRAG_ARGS], "skin_sphere.obj",
     ["body_box.obj"], dict(type="normal", select=read_selection("select_upper.txt"), **DRAG)),
    ("n-gon caps, wrap", ["--type", "wrap", "--offset", "0.02", "--steps", "40", "--step-pixels",
                          "3", "--pixel-size", "0.004"], "skin_ngon_prism.obj", ["body_box.obj"],
     dict(type="wrap", offset=0.02, steps=40, step_pixels=3, pixel_size=0.004)),
    ("n-gon caps, stick", ["--type", "stick", "--offset", "0.02", "--steps", "40",
                           "--step-pixels", "3", "--pixel-size", "0.004"], "skin_ngon_prism.obj",
     ["body_box.obj"], dict(type="stick", offset=0.02, steps=40, step_pixels=3, pixel_size=0.004)),
    ("the tool's own type and offset, the host's pixel size", ["--steps", "25"],
     "skin_sphere.obj", ["body_box.obj"], dict(steps=25)),
    ("until settled, the best move kept",
     ["--type", "wrap", "--offset", "0.02", "--steps", "100", "--until-settled"],
     "skin_sphere.obj", ["body_box.obj"], dict(type="wrap", offset=0.02, steps=100,
                                               until_settled=True)),
    ("two bodies", ["--type", "wrap", *DRAG_ARGS], "skin_sphere.obj",
     ["body_box.obj", "body_tiny_box.obj"], dict(type="wrap", **DRAG)),
]


@pytest.mark.parametrize("name,args,skin,bodies,keywords", SCENES, ids=[s[0] for s in SCENES])
def test_shrink_equals_the_host(tmp_path, name, args, skin, bodies, keywords):
    host_args = ["--skin", data(skin)] + [a for b in bodies for a in ("--body", data(b))] + args
    host = run_host(host_args, str(tmp_path))
    result = tautskin.shrink(tautskin.read_mesh(data(skin)),
                             [tautskin.read_mesh(data(b)) for b in bodies], **keywords)
    assert result.points.dtype == np.float64 and result.points.shape == host.points.shape
    assert result.points.tobytes() == host.points.tobytes()
    host.report["skin"].pop("layer")
    result.report["skin"].pop("layer")
    assert result.report == host.report
    host_figures, module_figures = same_figures(host.lines, result.summary)
    assert module_figures == host_figures and len(host_figures) >= 7


def test_lightwave_layers_equal_the_host(tmp_path):
    """A skin layer of a multi-layer LightWave object on two other layers, as the host picks them."""
    model = os.path.join(LWO_MODELS, "hierarchy.lwo")
    if not os.path.exists(model):
        pytest.skip("assimp's test models are not installed")
    # The plain OBJ the host writes holds every layer in file order, the skin's first.
    host = run_host(["--skin", model + ":2", "--body", model + ":3", "--body", model + ":4",
                     "--type", "belt", *DRAG_ARGS], str(tmp_path))
    result = tautskin.shrink(tautskin.read_mesh(model, 2),
                             [tautskin.read_mesh(model, 3), tautskin.read_mesh(model, 4)],
                             type="belt", **DRAG)
    assert result.points.tobytes() == host.points.tobytes()
    assert result.report["quality"] == host.report["quality"]


def test_the_demo_meshes_equal_the_host_demo(tmp_path):
    """The demo's meshes, shrunk from Python, end where the host's demo writes them."""
    import subprocess
    from conftest import HOST
    if not HOST:
        pytest.skip("TAUTSKIN_HOST_PROGRAM is not set")
    subprocess.run([HOST], cwd=tmp_path, capture_output=True, check=True)
    written, _ = tautskin.read_mesh(str(tmp_path / "tautskin-demo.obj"))
    demo = tautskin.demo()
    result = tautskin.shrink(demo["skin"], demo["body"], demo["type"], demo["offset"],
                             demo["steps"], step_pixels=demo["step_pixels"],
                             pixel_size=demo["pixel_size"])
    assert result.points.tobytes() == written[:len(result.points)].tobytes()
    assert not np.array_equal(result.points, np.asarray(demo["skin"][0]))


def test_mesh_objects_and_arrays_are_taken_as_lists_are():
    """An object with vertices and faces (a mesh library's), integer face arrays and plain
    lists give the same bits."""
    skin = tautskin.read_mesh(data("skin_sphere.obj"))
    body = tautskin.read_mesh(data("body_box.obj"))

    class Mesh:
        def __init__(self, vertices, faces):
            self.vertices, self.faces = vertices, faces

    # The box's faces are all quads: an (m, 4) array; the sphere's are lists of any length.
    body_faces = np.array(body[1], dtype=np.int32)
    assert body_faces.shape == (len(body[1]), 4)
    as_lists = tautskin.shrink((skin[0].tolist(), [list(p) for p in skin[1]]),
                               (body[0].tolist(), [list(p) for p in body[1]]), "wrap", 0.02, 20)
    as_objects = tautskin.shrink(Mesh(skin[0], skin[1]), [Mesh(body[0], body_faces)], "wrap",
                                 0.02, 20)
    assert as_objects.points.tobytes() == as_lists.points.tobytes()
    # The input is not changed by the run.
    assert not np.array_equal(as_lists.points, skin[0])


def test_amount_is_the_whole_drag():
    skin = tautskin.read_mesh(data("skin_sphere.obj"))
    body = tautskin.read_mesh(data("body_box.obj"))
    by_amount = tautskin.shrink(skin, body, "normal", 0.02, 30, step_pixels=3, amount=0.36)
    assert by_amount.pixel_size == 0.36 / 90
    by_pixel = tautskin.shrink(skin, body, "normal", 0.02, 30, step_pixels=3,
                               pixel_size=0.36 / 90)
    assert by_amount.points.tobytes() == by_pixel.points.tobytes()
    short = tautskin.shrink(skin, body, "normal", 0.02, 30, step_pixels=3, amount=0.036)
    assert not np.array_equal(short.points, by_amount.points)
