"""The native core end to end: a small model declared with the authoring API
(a subsystem, two states with dynamics, parameters with defaults, expression
outputs, connections and system outputs), summarised and its description
written as JSON, compiled, its main views printed, then saved as an artifact
file, restored, and the restored views compared with the originals. A second
model with a shape mismatch shows a plan that holds only diagnostics.

Usage: example.py [OUT_DIR]; the description and the artifact are written to
OUT_DIR, by default build/example/ in the project's root."""

import json
import os
import sys

import kestavo_core._core as ks


def build_model():
    """Declares the model and returns its builder (closed, ready to compile)."""
    b = ks.PyIrBuilder()
    b.begin_system("cart")
    force = ks._ks_input("force", [], unit="N", description="applied force")

    b.begin_subsystem("drive")
    cmd = ks._ks_input("cmd", [], unit="N")
    b.begin_block("motor", "Gain")
    u = ks._ks_input("u", [])
    k = ks._ks_param("k", [], default_value=2.5, description="gain")
    ks._ks_output("y", u * k, [], unit="N")
    motor = b.end_block()
    ks._ks_connect(cmd, motor.u)
    ks._ks_system_output("torque", motor.y, [], unit="N")
    drive = b.end_subsystem()

    b.begin_block("plant", "Mass")
    f = ks._ks_input("f", [], unit="N")
    m = ks._ks_param("m", [], default_value=4.0, unit="kg")
    x = ks._ks_state("x", [], default_value=0.0, unit="m")
    v = ks._ks_state("v", [], default_value=0.0, unit="m/s")
    ks._ks_dynamics({x: v, v: f / m - 0.1 * v})
    ks._ks_output("speed", v * 1.0, [], unit="m/s")
    ks._ks_output("position", x * 1.0, [], unit="m")
    plant = b.end_block()

    # A temporary expression as source is lowered into a synthetic block.
    ks._ks_connect(force * 0.5, drive.cmd)
    drive.torque >> plant.f
    ks._ks_system_output("speed", plant.speed, [], unit="m/s")
    ks._ks_system_output("position", plant.position, [], unit="m")
    b.end_system()
    return b


def build_mismatched_model():
    """A Vector(2) input wired into a Vector(3) input: validation refuses it."""
    b = ks.PyIrBuilder()
    b.begin_system("broken")
    b.begin_block("source", "Source")
    ks._ks_output("y", ks._ks_input("u", [2]) * 1.0, [2])
    source = b.end_block()
    b.begin_block("sink", "Sink")
    ks._ks_input("u", [3])
    sink = b.end_block()
    ks._ks_connect(source.y, sink.u)
    b.end_system()
    return b


def plan_views(plan):
    """The views the example prints, as plain Python data for comparison."""
    layout = plan.layout
    return {
        "repr": repr(plan),
        "execution_order": plan.execution_order,
        "layout": repr(layout),
        "states": layout.continuous_states.dump(),
        "parameters": layout.parameters.dump(),
        "inputs": layout.inputs.dump(),
        "outputs": layout.outputs.dump(),
        "routing": plan.routing.dump(),
        "param_defaults": plan.param_defaults,
        "state_defaults": plan.state_defaults,
        "x_plan": [(r.name, r.start, r.size, r.default_value) for r in plan.x_plan.refs],
        "p_plan": [(r.name, r.start, r.size, r.default_value) for r in plan.p_plan.refs],
        "diagnostics": [repr(d) for d in plan.diagnostics_list],
    }


PORT_GROUPS = ("inputs", "outputs", "states", "discrete_states", "params")


def summary(system):
    """Systems, blocks, ports and connections of a description, subsystems included."""
    counts = {"systems": 1, "blocks": len(system["blocks"]),
              "ports": len(system["system_inputs"]) + len(system["system_outputs"]),
              "connections": len(system["connections"])}
    for block in system["blocks"].values():
        counts["ports"] += sum(len(block[group]) for group in PORT_GROUPS)
    for sub in system["subsystems"].values():
        for key, n in summary(sub).items():
            counts[key] += n
    return counts


def show(views):
    print(views["repr"])
    print("  execution order:", ", ".join(views["execution_order"]))
    print("  layout:", views["layout"])
    for key in ("states", "parameters", "inputs", "outputs"):
        entries = ", ".join(f"{path} @{start}+{size}" for path, (start, size, _) in views[key].items())
        print(f"  {key}: {entries}")
    print("  parameter defaults:", views["param_defaults"])
    print("  state variables:", views["x_plan"])
    print("  routes:", views["routing"])
    print("  diagnostics:", views["diagnostics"] or "none")


def main():
    default_dir = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "example")
    out_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else default_dir)
    if out_dir.startswith(os.getcwd() + os.sep):  # shown relative to where it ran
        out_dir = os.path.relpath(out_dir)
    os.makedirs(out_dir, exist_ok=True)

    builder = build_model()
    description = json.loads(builder.to_json())
    json_path = os.path.join(out_dir, f"{builder.name}.json")
    with open(json_path, "w") as f:
        f.write(json.dumps(description, indent=1) + "\n")
    counts = ", ".join(f"{n} {key}" for key, n in summary(description).items())
    print(f"description of {builder.name!r}: {counts}")
    print(f"  the whole description ({os.path.getsize(json_path)} bytes of JSON) is in {json_path}\n")

    plan = ks.PyCompiler.compile_from_builder(builder)
    print("compiled:")
    views = plan_views(plan)
    show(views)

    broken = ks.PyCompiler.compile_from_builder(build_mismatched_model())
    print("\ncompiled a model with a shape mismatch:")
    print(broken, "has_errors =", broken.has_errors, "layout =", broken.layout)
    for d in broken.diagnostics_list:
        print(f"  {d.level} {d.code}: {d.message} ({d.location})")

    path = os.path.join(out_dir, f"{builder.name}.kplan")
    with open(path, "wb") as f:
        f.write(plan.to_artifact_bytes())
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        data = f.read()
    restored = ks.PyCompiledPlan.from_artifact_bytes(data)
    same = plan_views(restored) == views
    print(f"\nsaved the artifact ({size} bytes) to {path} and restored it:", restored)
    print("  restored views equal the compiled ones:", same)
    print("  rewriting the restored plan gives the same bytes:", restored.to_artifact_bytes() == data)
    if not same:
        raise SystemExit("restored views differ")


if __name__ == "__main__":
    main()
