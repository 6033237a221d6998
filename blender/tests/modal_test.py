"""The add-on's modal drag in a Blender window (under Xvfb), driven by simulated events: a drag
moves the skin, one build per redraw, and the viewport shows it (screenshots); Esc restores the
mesh bit for bit; a release keeps what the same events give in a tautskin.Session.

xvfb-run blender --factory-startup --enable-event-simulate --python modal_test.py
"""

import os
import sys
import traceback

import bpy
import numpy as np

sys.path.insert(0, os.path.dirname(__file__))
import blender_support as support  # noqa: E402


def viewport():
    window = bpy.context.window_manager.windows[0]
    area = max((a for a in window.screen.areas if a.type == 'VIEW_3D'),
               key=lambda a: a.width * a.height)
    region = next(r for r in area.regions if r.type == 'WINDOW')
    return window, area, region


def screenshot(name):
    window, area, region = viewport()
    path = os.path.join(support.WORK, name)
    with bpy.context.temp_override(window=window, area=area, region=region):
        bpy.ops.screen.screenshot_area(filepath=path)
    from PIL import Image
    return path, np.asarray(Image.open(path).convert("RGB"), dtype=np.int16)


def steps():
    """The test, one simulated step per yield; the timer lets Blender redraw in between."""
    os.makedirs(support.WORK, exist_ok=True)
    window, area, region = viewport()
    # Esc closes the splash screen over the viewport; views change at once, not animated.
    window.event_simulate(type='ESC', value='PRESS', x=10, y=10)
    window.event_simulate(type='ESC', value='RELEASE', x=10, y=10)
    bpy.context.preferences.view.smooth_view = 0
    yield
    addon = support.install_addon()
    tautskin = addon.import_tautskin(bpy.context)
    support.empty_scene()
    skin = support.uv_sphere(location=(0, 0, 0), rotation=(0, 0, 0), scale=(1, 1, 1))
    body = support.shipped_body(addon, "body_box.obj")
    support.select_for_tool(skin, [body])
    with bpy.context.temp_override(window=window, area=area, region=region):
        bpy.ops.view3d.view_axis(type='FRONT')
        bpy.ops.view3d.view_all()
    skin_mesh, body_meshes = addon.meshes(skin, [body])
    original = addon.local_points(skin).copy()
    x0, y0 = region.x + region.width // 2, region.y + region.height // 2
    yield
    _, before_picture = screenshot("before-drag.png")

    def start_drag():
        with bpy.context.temp_override(window=window, area=area, region=region):
            assert bpy.ops.object.tautskin_drag('INVOKE_DEFAULT', type='WRAP',
                                               offset=0.02) == {'RUNNING_MODAL'}
        window.event_simulate(type='MOUSEMOVE', value='NOTHING', x=x0, y=y0)
        window.event_simulate(type='LEFTMOUSE', value='PRESS', x=x0, y=y0)

    # A drag, then Esc: the mesh as before, bit for bit.
    start_drag()
    yield
    for k in range(1, 13):
        window.event_simulate(type='MOUSEMOVE', value='NOTHING', x=x0 + 6 * k, y=y0)
        yield
    moved = addon.local_points(skin)
    assert not np.array_equal(moved, original), "the drag did not move the skin"
    drags = [e for e in addon.last_drag_events if e[0] == "drag"]
    assert len(drags) == 12, addon.last_drag_events
    path, during_picture = screenshot("during-drag.png")
    changed = np.abs(during_picture - before_picture).max(axis=2) > 40
    assert changed.mean() > 0.005, ("the viewport does not show the drag", changed.mean())
    print(f"PASS drag: the skin moved; {path}: {changed.mean():.1%} of the viewport changed")
    window.event_simulate(type='ESC', value='PRESS', x=x0 + 72, y=y0)
    yield
    assert addon.last_drag_events[-1] == ("cancel",)
    assert addon.local_points(skin).tobytes() == original.tobytes(), "Esc did not restore"
    print("PASS Esc restores the mesh bit for bit")

    # A drag with bursts of moves between redraws, then a release: one build per redraw, the
    # last build at the last pointer position, and the result a Session's for those events.
    start_drag()
    yield
    moves = 0
    for k in range(1, 9):
        for j in range(3):
            moves += 1
            window.event_simulate(type='MOUSEMOVE', value='NOTHING', x=x0 + 3 * moves,
                                  y=y0 - moves)
        yield
        yield
    window.event_simulate(type='LEFTMOUSE', value='RELEASE', x=x0 + 3 * moves, y=y0 - moves)
    yield
    events = list(addon.last_drag_events)
    assert events[0][0] == "press" and events[-1] == ("release",), events
    drags = [e for e in events if e[0] == "drag"]
    assert 8 <= len(drags) < moves, (len(drags), moves)
    assert drags[-1][1:3] == (3 * moves, -moves), drags[-1]
    session = tautskin.Session(skin_mesh, body_meshes, "wrap", float(np.float32(0.02)))
    session.press(events[0][1])
    for _, dx, dy, pixel_size in drags:
        session.drag(dx, dy, pixel_size)
    session.release()
    kept = addon.world_points(skin)
    assert np.abs(kept - session.points).max() < 1e-5, np.abs(kept - session.points).max()
    assert not np.array_equal(addon.local_points(skin), original)
    yield
    path, _ = screenshot("after-drag.png")
    print(f"PASS release keeps the drag: {len(drags)} builds for {moves} moves, "
          f"as a Session gives them; {path}")


def main():
    sequence = steps()
    state = {"ticks": 0}

    def tick():
        state["ticks"] += 1
        try:
            if state["ticks"] > 400:
                raise AssertionError("the event sequence did not finish")
            next(sequence)
        except StopIteration:
            print("PASS all")
            sys.stdout.flush()
            os._exit(0)
        except Exception:
            traceback.print_exc()
            sys.stdout.flush()
            os._exit(1)
        return 0.1

    bpy.app.timers.register(tick, first_interval=0.5)


main()
