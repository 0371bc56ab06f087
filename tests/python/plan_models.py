"""Small models compiled through the builder, shared by the plan view tests."""

from kestavo_core import _core as k


def compile_builder(build):
    """Runs `build(builder)` inside a system scope and compiles the result."""
    b = k.PyIrBuilder()
    b.begin_system("demo")
    build(b)
    b.end_system()
    return k.PyCompiler.compile_from_builder(b)


def demo_model(b):
    """A system input, a gain with a parameter default, a plant with a
    Vector(2) state and a discrete state, and a system output."""
    u = k._ks_input("u", [1])
    b.begin_block("gain", "Gain")
    g_in = k._ks_input("in", [1])
    gk = k._ks_param("k", [1], default_value=2.5)
    g_y = k._ks_output("y", gk * g_in, [1])
    b.end_block()
    b.begin_block("plant", "Plant")
    v = k._ks_input("v", [1])
    x = k._ks_state("x", [2], default_value=[0.0, 1.0])
    n = k._ks_dstate("n", [1], default_value=3.0)
    k._ks_dynamics({x: x * v})
    k._ks_next_step({n: n + v})
    z = k._ks_output("z", x, [2])
    k._ks_output("w", v * 2.0, [1])
    b.end_block()
    k._ks_connect(u, g_in)
    k._ks_connect(g_y, v)
    k._ks_system_output("out", z, [2])


def demo_plan():
    return compile_builder(demo_model)


def mismatch_model(b):
    """A Vector(2) input connected to a Vector(3) input: a validation error."""
    u = k._ks_input("u", [2])
    b.begin_block("sink", "Sink")
    s = k._ks_input("s", [3])
    b.end_block()
    k._ks_connect(u, s)


def diagnostics_only_plan():
    return compile_builder(mismatch_model)
