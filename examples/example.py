"""Builds a small model with the authoring API and prints its description
as JSON: a subsystem, a state with dynamics, a parameter with a default, an
expression output, connections and a system output."""

import json

import kestavo_core._core as ks


def build_model():
    """Declares the model and returns its builder (closed, ready to finalise)."""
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
    v = ks._ks_state("v", [], default_value=0.0, unit="m/s")
    ks._ks_dynamics({v: f / m - 0.1 * v})
    ks._ks_output("speed", v * 1.0, [], unit="m/s")
    plant = b.end_block()

    # A temporary expression as source is lowered into a synthetic block.
    ks._ks_connect(force * 0.5, drive.cmd)
    drive.torque >> plant.f
    ks._ks_system_output("speed", plant.speed, [], unit="m/s")
    b.end_system()
    return b


if __name__ == "__main__":
    builder = build_model()
    print(json.dumps(json.loads(builder.to_json()), indent=2))
