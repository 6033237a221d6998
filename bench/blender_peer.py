"""Blender's shrinkwrap beside the tool's "Wrap" step, on the benchmarks' scenes.

Two roles in one file:

  python3 bench/blender_peer.py [--bodies bunny,bunny1M] [--skins 40k] [--repetitions 5] ...
      the driver (run by `scripts/bench.sh --blender`): for every scene it times the tool's
      RepeatBuild/Wrap/<body>/skin<size> with tautskin_bench, writes the scene as OBJ with
      tautskin_trace_inside --bench-scene, runs this file inside Blender on one thread and on
      all, and prints one table with the ratios ours / Blender.

  blender -b --factory-startup -t THREADS --python bench/blender_peer.py -- \\
          --skin SKIN.obj --body BODY.obj [--offset 0.002] [--repetitions 5] [--evaluations 10]
          [--nudge skin|offset]
      the peer: imports both meshes, puts a Shrinkwrap modifier (Project along the normals,
      inward, the step's offset) and a Corrective Smooth modifier on the skin, checks that the
      pair moves the skin onto the body, then times evaluations of the skin, each after a nudge
      of one skin point (or, with --nudge offset, of the shrinkwrap's offset, which leaves the
      smooth's rest shape as it was) so that Blender evaluates the whole stack again, as a drag
      would. It prints one line "RESULT {json}".
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

try:
    import bpy
except ImportError:
    bpy = None

RESULT = "RESULT "


# ---------------------------------------------------------------------------------------------
# Inside Blender


def blender_arguments():
    argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    parser = argparse.ArgumentParser(prog="blender_peer.py (in Blender)")
    parser.add_argument("--skin", required=True)
    parser.add_argument("--body", required=True)
    parser.add_argument("--offset", type=float, default=0.002)
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--evaluations", type=int, default=10)
    parser.add_argument("--nudge", choices=("skin", "offset"), default="skin")
    return parser.parse_args(argv)


def import_obj(path):
    """The mesh of an OBJ file as one object, with no change of axes."""
    before = set(bpy.data.objects)
    bpy.ops.wm.obj_import(filepath=path, forward_axis="Y", up_axis="Z")
    made = [o for o in bpy.data.objects if o not in before]
    if len(made) != 1 or made[0].type != "MESH":
        raise SystemExit(f"{path}: expected one mesh object, got {len(made)}")
    return made[0]


def distances_to(tree, points):
    return [tree.find_nearest(p)[3] for p in points]


def evaluated_points(obj, depsgraph):
    mesh = obj.evaluated_get(depsgraph).data
    return [v.co.copy() for v in mesh.vertices]


def check_the_stack(skin, body, smooth, offset, depsgraph):
    """Evidence that the modifiers run: the points the shrinkwrap alone moved (hits) and how
    near it put them to the body (at the offset along the ray, so never farther than the
    offset), and the points the whole stack moved, and nearer to the body."""
    from mathutils.bvhtree import BVHTree

    tree = BVHTree.FromObject(body, depsgraph)
    start = [v.co.copy() for v in skin.data.vertices]
    start_d = distances_to(tree, start)
    smooth.show_viewport = False
    depsgraph.update()
    projected = evaluated_points(skin, depsgraph)
    smooth.show_viewport = True
    depsgraph.update()
    final = evaluated_points(skin, depsgraph)
    final_d = distances_to(tree, final)
    hits = [i for i, (a, b) in enumerate(zip(start, projected)) if (a - b).length > 1e-9]
    hit_d = distances_to(tree, [projected[i] for i in hits])
    return {
        "points": len(start),
        "projected": len(hits),
        "projected_within_offset": sum(1 for d in hit_d if d <= offset * (1 + 1e-3)),
        "projected_distance_median": statistics.median(hit_d) if hit_d else None,
        "moved": sum(1 for a, b in zip(start, final) if (a - b).length > 1e-9),
        "nearer_to_body": sum(1 for a, b in zip(start_d, final_d) if b < a),
        "start_distance_median": statistics.median(start_d),
        "final_distance_median": statistics.median(final_d),
    }


def run_in_blender():
    args = blender_arguments()
    for obj in list(bpy.data.objects):
        bpy.data.objects.remove(obj, do_unlink=True)
    body = import_obj(args.body)
    skin = import_obj(args.skin)
    shrinkwrap = skin.modifiers.new("Shrinkwrap", "SHRINKWRAP")
    shrinkwrap.target = body
    shrinkwrap.wrap_method = "PROJECT"
    shrinkwrap.wrap_mode = "ON_SURFACE"
    # No axis chosen: each point is cast along its normal; inward only, as the step moves.
    shrinkwrap.use_project_x = shrinkwrap.use_project_y = shrinkwrap.use_project_z = False
    shrinkwrap.use_negative_direction = True
    shrinkwrap.use_positive_direction = False
    shrinkwrap.cull_face = "OFF"
    shrinkwrap.offset = args.offset
    smooth = skin.modifiers.new("CorrectiveSmooth", "CORRECTIVE_SMOOTH")  # defaults
    depsgraph = bpy.context.evaluated_depsgraph_get()
    depsgraph.update()  # the first evaluation builds the body's tree, as a drag's first build
    check = check_the_stack(skin, body, smooth, args.offset, depsgraph)

    # Every timed evaluation must be a real one: count the skin's geometry updates.
    updates = {"skin": 0}

    def count(scene, graph):
        for update in graph.updates:
            if update.id.original == skin and update.is_updated_geometry:
                updates["skin"] += 1

    bpy.app.handlers.depsgraph_update_post.append(count)
    point = skin.data.vertices[0]
    nudge = 1e-7
    repetitions = []
    for _ in range(args.repetitions):
        seconds = 0.0
        for _ in range(args.evaluations):
            nudge = -nudge
            # A small change, outside the time: one skin point, or the shrinkwrap's offset
            # (which leaves the corrective smooth's rest state as it was).
            if args.nudge == "skin":
                point.co.x += nudge
                skin.data.update_tag()
            else:
                shrinkwrap.offset = args.offset + nudge
            start = time.perf_counter()
            depsgraph.update()
            seconds += time.perf_counter() - start
        repetitions.append(seconds / args.evaluations * 1e3)
    bpy.app.handlers.depsgraph_update_post.remove(count)
    result = {
        "blender": bpy.app.version_string,
        "threads": bpy.context.scene.render.threads,
        "evaluations": args.repetitions * args.evaluations,
        "skin_updates": updates["skin"],
        "ms_per_evaluation": repetitions,
        "median_ms": statistics.median(repetitions),
        "body_polygons": len(body.data.polygons),
        "check": check,
    }
    print(RESULT + json.dumps(result), flush=True)


# ---------------------------------------------------------------------------------------------
# The driver


def driver_arguments():
    parser = argparse.ArgumentParser(
        prog="scripts/bench.sh --blender",
        description="The tool's Wrap step beside Blender's shrinkwrap and corrective smooth.")
    parser.add_argument("--bodies", default="bunny,bunny1M", help="comma-separated")
    parser.add_argument("--skins", default="40k", help="comma-separated: 2.5k,10k,40k,160k")
    parser.add_argument("--repetitions", type=int, default=5,
                        help="repetitions of each side, medians (default 5)")
    parser.add_argument("--evaluations", type=int, default=10,
                        help="Blender evaluations timed in each repetition (default 10)")
    parser.add_argument("--build", default="build-bench", help="the benchmarks' build folder")
    parser.add_argument("--blender", default="blender", help="the Blender program")
    parser.add_argument("--offset", type=float, default=0.002, help="the Wrap step's offset")
    return parser.parse_args()


def run(command):
    try:
        done = subprocess.run(command, capture_output=True, text=True)
    except FileNotFoundError:
        raise SystemExit(f"{command[0]}: not found (scripts/bench.sh --blender builds and "
                         "installs what this needs)")
    if done.returncode != 0:
        sys.stderr.write(done.stdout + done.stderr)
        raise SystemExit(f"failed ({done.returncode}): {' '.join(command)}")
    return done.stdout


def ours_ms(bench, body, skin, repetitions):
    """The median time of RepeatBuild/Wrap/<body>/skin<skin>, ms."""
    out = run([bench, f"--benchmark_filter=^RepeatBuild/Wrap/{body}/skin{skin}/",
               f"--benchmark_repetitions={repetitions}",
               "--benchmark_report_aggregates_only=true", "--benchmark_format=json"])
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    for b in json.loads(out)["benchmarks"]:
        # One repetition has no aggregates: its own line is the figure.
        if b.get("aggregate_name") == "median" or repetitions == 1:
            return b["real_time"] * scale[b["time_unit"]]
    raise SystemExit(f"no median of RepeatBuild/Wrap/{body}/skin{skin} in the benchmark's output")


def blender_run(args, threads, skin_obj, body_obj):
    out = run([args.blender, "-b", "--factory-startup", "-t", str(threads),
               "--python-exit-code", "1", "--python", os.path.abspath(__file__), "--",
               "--skin", skin_obj, "--body", body_obj, "--offset", str(args.offset),
               "--repetitions", str(args.repetitions), "--evaluations", str(args.evaluations)])
    lines = [line for line in out.splitlines() if line.startswith(RESULT)]
    if not lines:
        sys.stderr.write(out)
        raise SystemExit("Blender printed no result")
    result = json.loads(lines[-1][len(RESULT):])
    check = result["check"]
    # The stack must have run: every timed evaluation an update of the skin's geometry, and
    # the points moved onto the body.
    if (result["skin_updates"] != result["evaluations"] or check["projected"] == 0
            or check["projected_within_offset"] != check["projected"]
            or check["nearer_to_body"] < check["points"] * 0.9):
        raise SystemExit(f"Blender's stack did not run as expected: {json.dumps(result)}")
    return result


def run_driver():
    args = driver_arguments()
    bench = os.path.join(args.build, "bench", "tautskin_bench")
    exporter = os.path.join(args.build, "bench", "tautskin_trace_inside")
    version = run([args.blender, "--version"]).splitlines()[0]
    rows = []
    with tempfile.TemporaryDirectory(prefix="blender-peer-") as work:
        for body in args.bodies.split(","):
            for skin in args.skins.split(","):
                skin_obj = os.path.join(work, f"skin{skin}.obj")
                body_obj = os.path.join(work, f"{body}.obj")
                run([exporter, "--bench-scene", body, skin, skin_obj, body_obj])
                ours = ours_ms(bench, body, skin, args.repetitions)
                one = blender_run(args, 1, skin_obj, body_obj)
                every = blender_run(args, 0, skin_obj, body_obj)
                rows.append((body, skin, ours, one, every))
                check = one["check"]
                print(f"{body}/skin{skin}: ours {ours:.2f} ms; Blender {one['median_ms']:.2f} ms "
                      f"on 1 thread, {every['median_ms']:.2f} ms on {every['threads']} "
                      f"(body {one['body_polygons']} triangles); "
                      f"{check['projected']} of {check['points']} points projected, all within "
                      f"the offset; {check['nearer_to_body']} nearer to the body after the "
                      f"smooth (median distance {check['start_distance_median']:.3g} before, "
                      f"{check['final_distance_median']:.3g} after)", flush=True)
    threads = rows[0][4]["threads"] if rows else 0
    print(f"\n{version}, medians of {args.repetitions} repetitions "
          f"(Blender: {args.evaluations} evaluations each); load average "
          f"{os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    print(f"{'body':<8} {'skin':>5} {'ours ms':>9} {'blender 1t ms':>14} "
          f"{'blender ' + str(threads) + 't ms':>14} {'x_blender_1t':>13} {'x_blender_all':>14}")
    for body, skin, ours, one, every in rows:
        print(f"{body:<8} {skin:>5} {ours:>9.2f} {one['median_ms']:>14.2f} "
              f"{every['median_ms']:>14.2f} {ours / one['median_ms']:>13.2f} "
              f"{ours / every['median_ms']:>14.2f}")


if bpy is not None:
    run_in_blender()
elif __name__ == "__main__":
    run_driver()
