"""Tautskin in Blender: shrink the active mesh onto the other selected meshes.

Install it from Edit > Preferences > Add-ons > Install... (this one file), or load it for one
session with ``blender --python tautskin_addon.py``. It runs the Tautskin plug-in module through
the tautskin Python package (the stand-in host's plug-in layer), found through the add-on's
preference "Package folder", else the TAUTSKIN_PYTHON environment variable (the folder that
holds the package, e.g. build/python of a build), else Blender's own Python path.

- Object > Tautskin Shrink (also in the sidebar's Tautskin tab): a plain drag of Steps moves,
  with Type, Offset and Steps in the operator's panel.
- Object > Tautskin Drag: a modal mode. Press the left button in the 3D viewport and drag: the
  pointer's offset in pixels and the viewport's size of a pixel at the skin go to the tool, one
  build per redraw. Release the button (or Enter) keeps the result; Esc or the right button
  restores the mesh as it was.

The meshes are handed over in world space (each object's transform applied, in double
precision) and the skin's new points are written back into its object's space.
"""

bl_info = {
    "name": "Tautskin",
    "description": "Shrink the active mesh onto the other selected meshes with the Tautskin tool",
    "blender": (3, 4, 0),
    "version": (1, 0, 0),
    "location": "View3D > Object > Tautskin Shrink / Tautskin Drag; View3D > Sidebar > Tautskin",
    "category": "Mesh",
}

import importlib
import os
import sys

import bpy
import numpy as np
from bpy_extras import view3d_utils

TYPES = [("NORMAL", "Normal", "Slide each point along its normal"),
         ("WRAP", "Wrap", "Relax the skin toward its edge lengths, in proportion"),
         ("BELT", "Belt", "Wrap with length differences instead of ratios"),
         ("STICK", "Stick", "Keep every polygon's shape")]

# The last result of the shrink operator and the events of the last drag, for scripts.
last_result = None
last_drag_events = []


def _preferences(context):
    addon = context.preferences.addons.get(__name__)
    return addon.preferences if addon else None


def import_tautskin(context):
    """The tautskin package, from the preference's folder, TAUTSKIN_PYTHON, or sys.path."""
    prefs = _preferences(context)
    folders = [prefs.package_folder if prefs else "", os.environ.get("TAUTSKIN_PYTHON", "")]
    for folder in folders:
        folder = bpy.path.abspath(folder) if folder else ""
        if folder and os.path.isdir(folder) and folder not in sys.path:
            sys.path.insert(0, folder)
    try:
        return importlib.import_module("tautskin")
    except ImportError as error:
        raise RuntimeError("the tautskin package was not found: set the add-on's Package "
                           f"folder or TAUTSKIN_PYTHON ({error})") from None


def module_file(context):
    prefs = _preferences(context)
    return prefs.module_file if prefs and prefs.module_file else None


def world_points(obj):
    """The mesh's points in world space, in double precision: matrix_world @ (co, 1)."""
    mesh = obj.data
    co = np.empty(len(mesh.vertices) * 3, dtype=np.float32)
    mesh.vertices.foreach_get("co", co)
    matrix = np.array(obj.matrix_world, dtype=np.float64)
    return co.astype(np.float64).reshape(-1, 3) @ matrix[:3, :3].T + matrix[:3, 3]


def polygons(obj):
    return [tuple(p.vertices) for p in obj.data.polygons]


def set_world_points(obj, points):
    """Writes world-space points back into the object's mesh (its own space)."""
    inverse = np.linalg.inv(np.array(obj.matrix_world, dtype=np.float64))
    local = points @ inverse[:3, :3].T + inverse[:3, 3]
    obj.data.vertices.foreach_set("co", local.astype(np.float32).ravel())
    obj.data.update()


def local_points(obj):
    co = np.empty(len(obj.data.vertices) * 3, dtype=np.float32)
    obj.data.vertices.foreach_get("co", co)
    return co


def restore_local_points(obj, co):
    obj.data.vertices.foreach_set("co", co)
    obj.data.update()


def skin_and_bodies(context):
    """The active mesh and the other selected meshes, or an error text."""
    skin = context.active_object
    if skin is None or skin.type != 'MESH':
        return None, None, "the active object must be a mesh (the skin)"
    bodies = [o for o in context.selected_objects if o is not skin and o.type == 'MESH']
    if not bodies:
        return None, None, "select the body meshes too (the active mesh is the skin)"
    return skin, bodies, None


def meshes(skin, bodies):
    return (world_points(skin), polygons(skin)), [(world_points(b), polygons(b)) for b in bodies]


def selected_indices(obj):
    flags = np.zeros(len(obj.data.vertices), dtype=bool)
    obj.data.vertices.foreach_get("select", flags)
    return np.flatnonzero(flags).tolist()


class TautskinSettings(bpy.types.PropertyGroup):
    type: bpy.props.EnumProperty(name="Type", items=TYPES, default='WRAP')
    offset: bpy.props.FloatProperty(name="Offset", default=0.01, min=0.0, max=1e6,
                                    precision=4, subtype='DISTANCE')
    steps: bpy.props.IntProperty(name="Steps", default=30, min=0, max=1000000)


def _settings_poll(context):
    return context.mode == 'OBJECT' and skin_and_bodies(context)[2] is None


class TAUTSKIN_OT_shrink(bpy.types.Operator):
    """Shrink the active mesh onto the other selected meshes (a plain drag of Steps moves)"""
    bl_idname = "object.tautskin_shrink"
    bl_label = "Tautskin Shrink"
    bl_options = {'REGISTER', 'UNDO'}

    type: bpy.props.EnumProperty(name="Type", items=TYPES, default='WRAP')
    offset: bpy.props.FloatProperty(name="Offset", default=0.01, min=0.0, max=1e6,
                                    precision=4, subtype='DISTANCE')
    steps: bpy.props.IntProperty(name="Steps", default=30, min=0, max=1000000)
    step_pixels: bpy.props.IntProperty(name="Step Pixels", default=4, min=1, max=10000)
    pixel_size: bpy.props.FloatProperty(
        name="Pixel Size", default=0.0, min=0.0, precision=6,
        description="Model units per pixel; 0: 1/500 of the bodies' diagonal, as the host takes it")
    selected_only: bpy.props.BoolProperty(
        name="Selected Points", default=False,
        description="Move only the skin's selected points (for Normal)")
    until_settled: bpy.props.BoolProperty(
        name="Until Settled", default=False,
        description="Stop once the skin has settled, keeping the best move")

    @classmethod
    def poll(cls, context):
        return _settings_poll(context)

    def invoke(self, context, event):
        settings = context.scene.tautskin
        self.type, self.offset, self.steps = settings.type, settings.offset, settings.steps
        return self.execute(context)

    def execute(self, context):
        global last_result
        skin, bodies, error = skin_and_bodies(context)
        if error:
            self.report({'ERROR'}, error)
            return {'CANCELLED'}
        try:
            tautskin = import_tautskin(context)
            skin_mesh, body_meshes = meshes(skin, bodies)
            result = tautskin.shrink(
                skin_mesh, body_meshes, self.type.lower(), self.offset, self.steps,
                step_pixels=self.step_pixels, pixel_size=self.pixel_size or None,
                select=selected_indices(skin) if self.selected_only else None,
                until_settled=True if self.until_settled else None,
                module=module_file(context))
        except (RuntimeError, ValueError, OSError) as error:
            self.report({'ERROR'}, f"Tautskin: {error}")
            return {'CANCELLED'}
        set_world_points(skin, result.points)
        last_result = result
        for line in result.warnings:
            self.report({'WARNING'}, line)
        self.report({'INFO'}, next((l for l in result.summary if l.startswith("dist ")), "done"))
        return {'FINISHED'}


def pixel_size_at(region, rv3d, point):
    """Model units per pixel in the viewport at the depth of a world-space point."""
    centre = view3d_utils.location_3d_to_region_2d(region, rv3d, point)
    if centre is None:
        centre = (region.width / 2, region.height / 2)
    a = view3d_utils.region_2d_to_location_3d(region, rv3d, centre, point)
    b = view3d_utils.region_2d_to_location_3d(region, rv3d, (centre[0] + 1, centre[1]), point)
    return float((b - a).length) or 1e-3


class TAUTSKIN_OT_drag(bpy.types.Operator):
    """Drag the Tautskin tool in the viewport: press and drag the left button; release or
    Enter keeps, Esc restores"""
    bl_idname = "object.tautskin_drag"
    bl_label = "Tautskin Drag"
    bl_options = {'REGISTER', 'UNDO', 'BLOCKING'}

    type: bpy.props.EnumProperty(name="Type", items=TYPES, default='WRAP')
    offset: bpy.props.FloatProperty(name="Offset", default=0.01, min=0.0, max=1e6,
                                    precision=4, subtype='DISTANCE')

    @classmethod
    def poll(cls, context):
        return _settings_poll(context) and context.area is not None \
            and context.area.type == 'VIEW_3D'

    def invoke(self, context, event):
        global last_drag_events
        skin, bodies, error = skin_and_bodies(context)
        if error:
            self.report({'ERROR'}, error)
            return {'CANCELLED'}
        if not self.properties.is_property_set("type"):
            self.type = context.scene.tautskin.type
        if not self.properties.is_property_set("offset"):
            self.offset = context.scene.tautskin.offset
        try:
            tautskin = import_tautskin(context)
            skin_mesh, body_meshes = meshes(skin, bodies)
            self._session = tautskin.Session(skin_mesh, body_meshes, self.type.lower(),
                                             self.offset, module=module_file(context))
        except (RuntimeError, ValueError, OSError) as error:
            self.report({'ERROR'}, f"Tautskin: {error}")
            return {'CANCELLED'}
        self._skin = skin
        self._original = local_points(skin)
        self._centre = world_points(skin).mean(axis=0)
        # The viewport's own region, also when the operator runs from the sidebar or a menu.
        self._region = next(r for r in context.area.regions if r.type == 'WINDOW')
        self._rv3d = context.area.spaces.active.region_3d
        self._press = None
        self._pending = None
        self._drawn = True
        last_drag_events = []
        self._draw_handler = bpy.types.SpaceView3D.draw_handler_add(
            self._after_draw, (), 'WINDOW', 'POST_PIXEL')
        self._timer = context.window_manager.event_timer_add(1 / 60, window=context.window)
        context.window_manager.modal_handler_add(self)
        context.area.header_text_set("Tautskin: drag with the left button; release or Enter "
                                     "keeps, Esc restores")
        return {'RUNNING_MODAL'}

    def _after_draw(self):
        # The viewport has shown the last build: the next one may run.
        self._drawn = True

    def _pixel_size(self):
        return pixel_size_at(self._region, self._rv3d, self._centre)

    def _build(self, context):
        """One build for the latest pointer position, written into the mesh and redrawn."""
        dx, dy, pixel_size = self._pending
        self._pending = None
        self._session.drag(dx, dy, pixel_size)
        last_drag_events.append(("drag", dx, dy, pixel_size))
        set_world_points(self._skin, self._session.points)
        self._drawn = False
        context.area.tag_redraw()

    def modal(self, context, event):
        if event.type in {'ESC', 'RIGHTMOUSE'} and event.value == 'PRESS':
            restore_local_points(self._skin, self._original)
            last_drag_events.append(("cancel",))
            return self._finish(context, {'CANCELLED'})
        if event.type in {'RET', 'NUMPAD_ENTER'} and event.value == 'PRESS':
            return self._keep(context)
        if event.type == 'LEFTMOUSE' and event.value == 'PRESS' and self._press is None:
            self._press = (event.mouse_x, event.mouse_y)
            pixel_size = self._pixel_size()
            self._session.press(pixel_size)
            last_drag_events.append(("press", pixel_size))
            set_world_points(self._skin, self._session.points)
            self._drawn = False
            context.area.tag_redraw()
            return {'RUNNING_MODAL'}
        if event.type == 'LEFTMOUSE' and event.value == 'RELEASE' and self._press is not None:
            return self._keep(context)
        if event.type in {'MOUSEMOVE', 'INBETWEEN_MOUSEMOVE'} and self._press is not None:
            self._pending = (event.mouse_x - self._press[0], event.mouse_y - self._press[1],
                             self._pixel_size())
        if self._pending is not None and self._drawn:
            self._build(context)
        if event.type in {'MOUSEMOVE', 'INBETWEEN_MOUSEMOVE', 'TIMER'}:
            return {'RUNNING_MODAL'}
        return {'RUNNING_MODAL'} if self._press is not None else {'PASS_THROUGH'}

    def _keep(self, context):
        if self._pending is not None:
            self._build(context)
        if self._press is not None:
            self._session.release()
            last_drag_events.append(("release",))
            set_world_points(self._skin, self._session.points)
        return self._finish(context, {'FINISHED'})

    def _finish(self, context, status):
        self._session.close()
        context.window_manager.event_timer_remove(self._timer)
        bpy.types.SpaceView3D.draw_handler_remove(self._draw_handler, 'WINDOW')
        context.area.header_text_set(None)
        context.area.tag_redraw()
        return status


class TAUTSKIN_PT_panel(bpy.types.Panel):
    bl_label = "Tautskin"
    bl_space_type = 'VIEW_3D'
    bl_region_type = 'UI'
    bl_category = "Tautskin"

    def draw(self, context):
        layout = self.layout
        settings = context.scene.tautskin
        layout.prop(settings, "type")
        layout.prop(settings, "offset")
        layout.prop(settings, "steps")
        layout.operator(TAUTSKIN_OT_shrink.bl_idname, text="Shrink")
        layout.operator(TAUTSKIN_OT_drag.bl_idname, text="Drag")


class TautskinPreferences(bpy.types.AddonPreferences):
    bl_idname = __name__

    package_folder: bpy.props.StringProperty(
        name="Package folder", subtype='DIR_PATH',
        description="The folder that holds the tautskin Python package (e.g. build/python)")
    module_file: bpy.props.StringProperty(
        name="Module file", subtype='FILE_PATH',
        description="The Tautskin plug-in module to load (default: the package's own)")

    def draw(self, context):
        self.layout.prop(self, "package_folder")
        self.layout.prop(self, "module_file")


def _menu(self, context):
    self.layout.operator(TAUTSKIN_OT_shrink.bl_idname)
    self.layout.operator(TAUTSKIN_OT_drag.bl_idname)


CLASSES = (TautskinSettings, TAUTSKIN_OT_shrink, TAUTSKIN_OT_drag, TAUTSKIN_PT_panel,
           TautskinPreferences)


def register():
    for cls in CLASSES:
        bpy.utils.register_class(cls)
    bpy.types.Scene.tautskin = bpy.props.PointerProperty(type=TautskinSettings)
    bpy.types.VIEW3D_MT_object.append(_menu)


def unregister():
    bpy.types.VIEW3D_MT_object.remove(_menu)
    del bpy.types.Scene.tautskin
    for cls in reversed(CLASSES):
        bpy.utils.unregister_class(cls)


if __name__ == "__main__":
    register()
