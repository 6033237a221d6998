"""What the add-on's tests in Blender share: installing the add-on as a user does, the scene of
a sphere and a shipped body, and the stand-in host's run on the same meshes."""

import os
import subprocess
import sys

import bpy
import numpy as np

ADDON = os.path.join(os.path.dirname(__file__), "..", "tautskin_addon.py")
DATA = os.environ["TAUTSKIN_TEST_DATA"]
HOST = os.environ["TAUTSKIN_HOST_PROGRAM"]
PACKAGE = os.environ["TAUTSKIN_PACKAGE_FOLDER"]
WORK = os.environ["TAUTSKIN_BLENDER_WORK"]


def install_addon():
    """Installs and enables the add-on through the preferences (into BLENDER_USER_SCRIPTS) and
    points its preference at the package folder; answers the add-on's Python module."""
    bpy.ops.preferences.addon_install(filepath=os.path.abspath(ADDON), overwrite=True)
    bpy.ops.preferences.addon_enable(module="tautskin_addon")
    prefs = bpy.context.preferences.addons["tautskin_addon"].preferences
    prefs.package_folder = PACKAGE
    return sys.modules["tautskin_addon"]


def empty_scene():
    bpy.ops.object.select_all(action='SELECT')
    bpy.ops.object.delete()


def mesh_object(name, points, polygons, location=(0, 0, 0), rotation=(0, 0, 0),
                scale=(1, 1, 1)):
    mesh = bpy.data.meshes.new(name)
    mesh.from_pydata([tuple(p) for p in points], [], [list(p) for p in polygons])
    obj = bpy.data.objects.new(name, mesh)
    bpy.context.collection.objects.link(obj)
    obj.location, obj.rotation_euler, obj.scale = location, rotation, scale
    return obj


def uv_sphere(radius=0.8, location=(0.03, -0.02, 0.01), rotation=(0.3, 0.2, 0.1),
              scale=(1.0, 1.1, 0.95)):
    bpy.ops.mesh.primitive_uv_sphere_add(segments=16, ring_count=8, radius=radius,
                                         location=location, rotation=rotation, scale=scale)
    return bpy.context.active_object


def shipped_body(addon, name, location=(0.0, 0.0, 0.0), rotation=(0.0, 0.0, 0.0)):
    tautskin = addon.import_tautskin(bpy.context)
    points, polygons = tautskin.read_mesh(os.path.join(DATA, name))
    return mesh_object(name, points, polygons, location, rotation)


def select_for_tool(skin, bodies):
    bpy.ops.object.select_all(action='DESELECT')
    for body in bodies:
        body.select_set(True)
    skin.select_set(True)
    bpy.context.view_layer.objects.active = skin
    bpy.context.view_layer.update()


def write_obj(path, points, polygons):
    """An OBJ file whose coordinates read back to the same doubles."""
    with open(path, "w") as f:
        for p in points:
            f.write("v %r %r %r\n" % tuple(float(c) for c in p))
        for polygon in polygons:
            f.write("f " + " ".join(str(i + 1) for i in polygon) + "\n")


def read_obj_points(path):
    with open(path) as f:
        return np.array([[float(w) for w in line.split()[1:4]] for line in f
                         if line.startswith("v ")])


def host_run(name, skin_mesh, body_meshes, args):
    """tautskin-host on the meshes as exported: its written skin points."""
    folder = os.path.join(WORK, name.replace(" ", "-"))
    os.makedirs(folder, exist_ok=True)
    command = [HOST]
    for role, i, mesh in [("--skin", 0, skin_mesh)] + [("--body", i + 1, m)
                                                       for i, m in enumerate(body_meshes)]:
        path = os.path.join(folder, f"mesh{i}.obj")
        write_obj(path, *mesh)
        command += [role, path]
    out = os.path.join(folder, "out.obj")
    subprocess.run(command + args + ["-o", out], check=True, capture_output=True)
    return read_obj_points(out)


def read_obj_mesh(path):
    """(points, polygons) of a plain OBJ file, read here without the package."""
    points, polygons = [], []
    with open(path) as f:
        for line in f:
            words = line.split()
            if words and words[0] == "v":
                points.append([float(w) for w in words[1:4]])
            elif words and words[0] == "f":
                polygons.append([int(w.split("/")[0]) - 1 for w in words[1:]])
    return points, polygons


def numpy_world_points(obj):
    """The object's points in world space in doubles, computed here as the add-on should."""
    co = np.array([tuple(v.co) for v in obj.data.vertices], dtype=np.float64)
    matrix = np.array(obj.matrix_world, dtype=np.float64)
    return co @ matrix[:3, :3].T + matrix[:3, 3]


def mathutils_world_points(obj):
    return np.array([tuple(obj.matrix_world @ v.co) for v in obj.data.vertices])
