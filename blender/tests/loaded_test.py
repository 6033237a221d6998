"""The add-on loaded for one session with --python, not installed: it registers itself, finds
the package through TAUTSKIN_PYTHON, and its operator moves the skin where tautskin.shrink does
on the same world-space meshes.

blender -b --factory-startup --python-exit-code 1 --python tautskin_addon.py --python loaded_test.py
"""

import os
import sys

import bpy
import numpy as np

sys.path.insert(0, os.path.dirname(__file__))
import blender_support as support  # noqa: E402

assert "tautskin_addon" not in bpy.context.preferences.addons, "the add-on is installed"
assert "tautskin" not in sys.modules
support.empty_scene()
skin = support.uv_sphere()
box = support.mesh_object("box", *support.read_obj_mesh(os.path.join(support.DATA,
                                                                     "body_box.obj")),
                          location=(0.02, 0.0, 0.01))
support.select_for_tool(skin, [box])
skin_mesh = (support.numpy_world_points(skin), [tuple(p.vertices) for p in skin.data.polygons])
box_mesh = (support.numpy_world_points(box), [tuple(p.vertices) for p in box.data.polygons])

assert bpy.ops.object.tautskin_shrink(type='BELT', offset=0.02, steps=25) == {'FINISHED'}
sys.path.insert(0, os.environ["TAUTSKIN_PYTHON"])
import tautskin  # noqa: E402  (the add-on imported it from TAUTSKIN_PYTHON)
assert os.path.dirname(os.path.dirname(tautskin.__file__)) == os.environ["TAUTSKIN_PYTHON"]
expected = tautskin.shrink(skin_mesh, box_mesh, "belt", float(np.float32(0.02)), 25).points
moved = support.numpy_world_points(skin)
assert np.abs(moved - expected).max() < 1e-5, np.abs(moved - expected).max()
assert np.abs(moved - skin_mesh[0]).max() > 0.1
print("PASS the add-on loaded with --python runs the tool")
