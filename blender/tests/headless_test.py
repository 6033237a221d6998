"""The add-on's shrink operator in headless Blender, against tautskin-host on the same meshes
exported from Blender (world space): the same points bit for bit.

blender -b --factory-startup --python-exit-code 1 --python headless_test.py
"""

import os
import sys

import bpy
import numpy as np

sys.path.insert(0, os.path.dirname(__file__))
import blender_support as support  # noqa: E402

# name, body file, its object transform, the operator's keywords
CASES = [
    ("sphere wraps the box", "body_box.obj", dict(location=(0.02, 0.01, -0.03)),
     dict(type='WRAP', offset=0.02, steps=30, step_pixels=3, pixel_size=0.004)),
    ("sphere slides onto the turned prism", "body_prism.obj",
     dict(location=(0.0, 0.05, 0.0), rotation=(0.0, 0.0, 0.4)),
     dict(type='NORMAL', offset=0.01, steps=40, step_pixels=4, pixel_size=0.003)),
    ("stick with the host's pixel size", "body_box.obj", dict(),
     dict(type='STICK', offset=0.02, steps=20)),
]


def single(value):
    """A value as a Blender float property holds it (single precision), as the host reads it."""
    return repr(float(np.float32(value)))


def host_args(keywords):
    args = ["--type", keywords["type"].lower(), "--offset", single(keywords["offset"]),
            "--steps", str(keywords["steps"]), "--step-pixels",
            str(keywords.get("step_pixels", 4))]
    if "pixel_size" in keywords:
        args += ["--pixel-size", single(keywords["pixel_size"])]
    return args


def run_case(addon, name, body_file, transform, keywords):
    support.empty_scene()
    skin = support.uv_sphere()
    body = support.shipped_body(addon, body_file, **transform)
    support.select_for_tool(skin, [body])
    # The meshes as the add-on hands them over: world space, the transforms applied in doubles.
    skin_world, body_world = addon.world_points(skin), addon.world_points(body)
    for obj, world in ((skin, skin_world), (body, body_world)):
        assert np.abs(world - support.mathutils_world_points(obj)).max() < 1e-6, name
    before = addon.local_points(skin).copy()
    host = support.host_run(name, (skin_world, addon.polygons(skin)),
                            [(body_world, addon.polygons(body))], host_args(keywords))

    assert bpy.ops.object.tautskin_shrink(**keywords) == {'FINISHED'}, name
    result = addon.last_result.points
    assert result.shape == host.shape and result.tobytes() == host.tobytes(), name
    # Written back into the skin's own space: at the host's points, as float32 allows.
    written = addon.world_points(skin)
    assert np.abs(written - host).max() < 1e-5, (name, np.abs(written - host).max())
    assert not np.array_equal(addon.local_points(skin), before), name
    # The body is left alone.
    assert addon.world_points(body).tobytes() == body_world.tobytes(), name
    print(f"PASS {name}: {len(result)} points equal the host's bit for bit")


def test_refusals(addon):
    """Without a body selected the operator does not run; a skin of no polygons is refused by
    name, and the mesh is left as it was."""
    support.empty_scene()
    skin = support.uv_sphere()
    support.select_for_tool(skin, [])
    assert not bpy.ops.object.tautskin_shrink.poll()
    body = support.shipped_body(addon, "body_box.obj")
    edge = support.mesh_object("edge", [(0, 0, 2), (1, 0, 2)], [])
    edge.data.edges.add(1)
    support.select_for_tool(edge, [body])
    try:
        bpy.ops.object.tautskin_shrink(type='WRAP', offset=0.02, steps=5)
    except RuntimeError as error:
        assert "skin: the mesh has no polygons" in str(error), error
    else:
        raise AssertionError("a skin without polygons was not refused")
    print("PASS refusals")


def main():
    # The package is found through the add-on's preference alone.
    assert "TAUTSKIN_PYTHON" not in os.environ and "tautskin" not in sys.modules
    addon = support.install_addon()
    for case in CASES:
        run_case(addon, *case)
    test_refusals(addon)


main()
