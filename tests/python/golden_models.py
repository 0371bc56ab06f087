"""The models of the golden tests (test_golden.py), each declared in a fresh
interpreter by golden_capture.py so that expression ids are pinned too.

Together they use every feature of the authoring API, the compiler and the
plan views: the example, the generated chains and trees of the benchmarks,
rotations in both storage forms, discrete states, every kind of default,
resources and resource calls, block and system effects, constraints,
next-step updates, Jacobian queries, nested subsystems with their inputs
and outputs, connections and exports lowered through temporary
expressions, keyword arguments, index and slice expressions, distinct units
and descriptions, and plans that hold only diagnostics. The artifacts of
the fuzz corpus (compiled by the C++ side) are restored and viewed too.

A builder model is a function returning (builder, named authoring objects
whose views are pinned too).
"""

import importlib.util
import pathlib

from kestavo_core import _core as ks

ROOT = pathlib.Path(__file__).resolve().parents[2]
V3 = [3]


def _load(relative, name):
    spec = importlib.util.spec_from_file_location(name, ROOT / relative)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


# --- models of the example and the benchmarks ---------------------------------------------------

def example():
    return _load("examples/example.py", "golden_example").build_model(), {}


def example_mismatch():
    return _load("examples/example.py", "golden_example").build_mismatched_model(), {}


def bench_chain():
    return _load("bench/plan_models.py", "golden_plan_models").chain(9), {}


def bench_tree():
    return _load("bench/plan_models.py", "golden_plan_models").tree(13, 3), {}


def bench_chain_jac():
    scale = _load("bench/compile_scale.py", "golden_compile_scale")
    return scale.build_chain(ks, 100, True)[0], {}


def bench_wide_tree():
    scale = _load("bench/compile_scale.py", "golden_compile_scale")
    return scale.build_tree(ks, 23)[0], {}


# --- models written for the golden tests --------------------------------------------------------

def rig():
    """Rotations in both storage forms, discrete states, constraints,
    next-step updates, effects in a block and at the root, a resource call,
    index, slice, keyword, transpose, matmul, power and comparison
    expressions, a connection and an export through temporary expressions,
    and Jacobian queries over Euclidean and rotation signals."""
    b = ks.PyIrBuilder()
    b.begin_system("rig")
    lut = ks._ks_resource("Root.lut", "lut", "interpolator",
                          data={"grid_points": [[0.0, 0.5, 1.0]], "values": [2.0, 3.0, 5.0], "extra": None},
                          input_dims=[[]], output_dim=[], value_shape=[3], grid_shape=[3], method="cubic",
                          n_out=1, output_shape=[])
    bare = ks._ks_resource("Root.bare", "bare", "interpolator")
    u = ks._ks_input("u", V3, unit="N", description="drive force")
    gate = ks._ks_input("gate", [], dtype="Bool", unit="flag", description="enable")
    b.begin_block("body", "Body")
    w = ks._ks_input("w", V3, unit="rad/s", description="body rate")
    q = ks._ks_state("q", [4], manifold="SO3", default_value=[1.0, 0.0, 0.0, 0.0], unit="quat",
                     description="attitude quaternion")
    r = ks._ks_state("R", [3, 3], manifold="SO3", default_value=[[1, 0, 0], [0, 1, 0], [0, 0, 1]], unit="dcm",
                     description="attitude matrix")
    x = ks._ks_state("x", [2], default_value=[0.25, -0.5], unit="m", description="position")
    n = ks._ks_dstate("n", [2], default_value=[1.5, 2.5], unit="count", description="tally")
    on = ks._ks_dstate("on", [], default_value=True, dtype="Bool", unit="bit", description="latch")
    k = ks._ks_param("k", [], default_value=3, unit="1/s", description="rate gain")
    m = ks._ks_param("M", [3, 3], default_value=[[2.0, 0, 0], [0, 2.0, 0], [0, 0, 2.0]], unit="kg m2",
                     description="inertia")
    ks._ks_dynamics({q: w, r: w * 2.0, x: x[0:2] * -k + lut(k)})
    ks._ks_next_step({n: n + ks.expr("sum", w, axis=0), on: on})
    ks._ks_constrain({x: x ** 2 - 1.0})
    ks._ks_effects({"torque": (m @ w) / 2.0, "spin": -w[1]})
    y = ks._ks_output("y", w * k, V3, unit="N m", description="torque out")
    ks._ks_output("tilt", r.T[0, ::2], [2], unit="rad", description="tilt pair")
    ks._ks_output("fast", w[2] > k, [], dtype="Bool", unit="bool", description="over speed")
    ks._ks_output("qv", q[1:4] * 1.0, V3, unit="qv", description="vector part")
    body = b.end_block()
    ks._ks_connect(u * 2.0 + 1.0, body.w)
    ks._ks_effects({"drag": u * 3.0})
    ks._ks_system_output("torque", body.y, V3, unit="N m", description="exported torque")
    sum_out = ks._ks_system_output("total", u[0] + u[1], [], unit="N", description="sum of two")
    ks._ks_jacobian(body.y, u, name="dy_du")
    ks._ks_jacobian(body.qv, q, name="qv_of_q")
    jr = ks._ks_jacobian(body.tilt, r)
    b.end_system()
    return b, {"lut": lut, "bare": bare, "u": u, "gate": gate, "w": w, "q": q, "R": r, "x": x, "n": n, "on": on,
               "k": k, "M": m, "y": y, "sum_out": sum_out, "jr": jr, "body": body}


def defaults():
    """Parameters with every kind of default, resources with every field,
    and a block with no ports at all."""
    b = ks.PyIrBuilder()
    b.begin_system("defaults")
    b.begin_block("p", "Params")
    values = {
        "none": None, "int": 7, "neg": -3, "big": 2**63 - 1, "above": 2**63, "float": 0.1, "tiny": 5e-324,
        "flag": False, "list": [1, 2.5, -3], "nested": [[1.0, 2.0], [3.0, 4.0]], "mixed": [[None, [True]], []],
        "text": "t\u00e9xt", "obj": {"b": 1, "a": [None, {"z": -1}], "B": {}},
    }
    for i, (name, value) in enumerate(values.items()):
        ks._ks_param(name, [], default_value=value, unit=f"u{i}", description=f"default {name}")
    ks._ks_param("vec", [3], default_value=[1, 2, 3], unit="vu", description="vector default")
    ks._ks_param("mat", [2, 2], default_value=[[1, 2], [3, 4]], unit="mu", description="matrix default")
    ks._ks_param("bool", [], dtype="Bool", default_value=True, unit="bu", description="bool default")
    b.end_block()
    b.begin_block("empty", "Nothing")
    b.end_block()
    ks._ks_resource("Root.tab", "tab", "interpolator", method="cubic", n_out=3, output_shape=(3,),
                    data={"grid_points": [[0.0, 1.0], [2, 3]], "values": [1, -2], "extra": None})
    ks._ks_resource("Root.list", "list", "interpolator", data=["grid_points", "values"])
    ks._ks_resource("Root.full", "full", "interpolator", data={"values": [0.5]}, input_dims=[[], [1], [2, 3]],
                    output_dim=[3], value_shape=[4, 5], grid_shape=[6], method="linear", n_out=300,
                    output_shape=[])
    b.end_system()
    return b, {}


def _stage(b, name, gain):
    """A subsystem with an input, a block, a nested subsystem and an output
    exported through a temporary expression, and a system-level effect."""
    b.begin_subsystem(name)
    u = ks._ks_input("u", V3, unit=f"{name}.u", description=f"input of {name}")
    b.begin_subsystem("inner")
    iu = ks._ks_input("iu", V3, unit=f"{name}.iu", description=f"inner input of {name}")
    b.begin_block("amp", "Amp")
    a = ks._ks_input("a", V3, unit=f"{name}.a", description=f"amp input of {name}")
    g = ks._ks_param("g", [], default_value=gain, unit=f"{name}.g", description=f"gain of {name}")
    ks._ks_output("o", a * g, V3, unit=f"{name}.o", description=f"amp output of {name}")
    amp = b.end_block()
    ks._ks_connect(iu, amp.a)
    ks._ks_system_output("io", amp.o * 0.5, V3, unit=f"{name}.io", description=f"inner output of {name}")
    ks._ks_effects({"leak": iu * 0.01})
    inner = b.end_subsystem()
    u >> inner.iu
    b.begin_block("lag", "Lag")
    li = ks._ks_input("li", V3, unit=f"{name}.li", description=f"lag input of {name}")
    s = ks._ks_state("s", V3, default_value=[0.0, 0.0, 1.0], unit=f"{name}.s", description=f"lag state of {name}")
    ks._ks_dynamics({s: li - s})
    ks._ks_output("lo", s, V3, unit=f"{name}.lo", description=f"lag output of {name}")
    lag = b.end_block()
    ks._ks_connect(inner.io + u, lag.li)
    ks._ks_system_output("y", lag.lo, V3, unit=f"{name}.y", description=f"output of {name}")
    return b.end_subsystem()


def hierarchy():
    """Two stages of nested subsystems in series, wired through subsystem
    ports and temporary expressions at every level, and a query across
    them."""
    b = ks.PyIrBuilder()
    b.begin_system("hierarchy")
    u = ks._ks_input("u", V3, unit="root.u", description="root input")
    first = _stage(b, "first", 1.5)
    second = _stage(b, "second", -2)
    ks._ks_connect(u, first.u)
    ks._ks_connect(first.y * 2.0, second.u)
    b.begin_block("mix", "Mix")
    mi = ks._ks_input("mi", V3, unit="mix.i", description="mix input")
    ks._ks_output("mo", mi * 3.0, V3, unit="mix.o", description="mix output")
    mix = b.end_block()
    ks._ks_connect(second.y, mix.mi)
    ks._ks_system_output("y", mix.mo, V3, unit="root.y", description="root output")
    ks._ks_jacobian(mix.mo, second.y, name="through_mix")
    b.end_system()
    return b, {"first": first, "second": second, "first.y": first.y, "second.u": second["u"]}


def _system(name):
    b = ks.PyIrBuilder()
    b.begin_system(name)
    return b


def diag_validation():
    """Several validation errors at once: shape and type mismatches of
    connections, outputs, dynamics and next-step updates, and an export of
    the wrong shape."""
    b = _system("diag")
    u = ks._ks_input("u", [2], unit="V", description="two wide")
    flag = ks._ks_input("flag", [], dtype="Bool")
    b.begin_block("sink", "Sink")
    s3 = ks._ks_input("s3", V3)
    sf = ks._ks_input("sf", [])
    x = ks._ks_state("x", [2])
    z = ks._ks_dstate("z", [3])
    ks._ks_dynamics({x: s3})
    ks._ks_next_step({z: sf})
    ks._ks_output("y", s3, [4])
    sink = b.end_block()
    ks._ks_connect(u, sink.s3)
    ks._ks_connect(flag, sink.sf)
    ks._ks_system_output("out", sink.y, [5])
    b.end_system()
    return b, {}


BUILDERS = {f.__name__: f for f in (example, example_mismatch, bench_chain, bench_tree, bench_chain_jac,
                                      bench_wide_tree, rig, defaults, hierarchy, diag_validation)}


# --- compiles that raise ------------------------------------------------------------------------

def _pair(b, loop=False, free=False):
    """Blocks a (ao = 2 ai) and b (bo = bi + 1), a feeding b; b feeds a back
    when `loop`; b has an unconnected input when `free`."""
    b.begin_block("a", "A")
    ai = ks._ks_input("ai", [])
    ks._ks_output("ao", ai * 2.0, [])
    a = b.end_block()
    b.begin_block("b", "B")
    bi = ks._ks_input("bi", [])
    if free:
        ks._ks_input("free", [])
    ks._ks_output("bo", bi + 1.0, [])
    blk = b.end_block()
    ks._ks_connect(a.ao, blk.bi)
    if loop:
        ks._ks_connect(blk.bo, a.ai)
    return a, blk


def refuse_loop(b):
    _pair(b, loop=True)


def refuse_unconnected_input(b):
    a, _ = _pair(b, free=True)
    ks._ks_connect(ks._ks_input("u", []), a.ai)


def refuse_unconnected_subsystem_input(b):
    b.begin_subsystem("sub")
    ks._ks_input("u", [])
    b.end_subsystem()


def refuse_query_without_dependency(b):
    u = ks._ks_input("u", [])
    a, _ = _pair(b)
    ks._ks_connect(ks._ks_input("w", []), a.ai)
    ks._ks_jacobian(a.ao, u, name="none")


def refuse_query_in_a_loop(b):
    u = ks._ks_input("u", [])
    a, _ = _pair(b, loop=True)
    ks._ks_jacobian(a.ao, u, name="cyclic")


REFUSED = {f.__name__: f for f in (refuse_loop, refuse_unconnected_input, refuse_unconnected_subsystem_input,
                                     refuse_query_without_dependency, refuse_query_in_a_loop)}


# --- artifacts written by the C++ side ----------------------------------------------------------

# The seed corpus of the artifact fuzz target, restored and viewed.
CORPUS = ROOT / "fuzz" / "corpus" / "artifact_bytes_fuzz"
RESTORED = {f"corpus_{name}": CORPUS / name for name in ("small", "hierarchical", "generated", "diagnostics")}

# "refused": the compiles above; "module": the operation registry and the
# runtime hooks; "reader_errors": malformed inputs (golden_malformed.py).
MODELS = list(BUILDERS) + list(RESTORED) + ["refused", "module", "reader_errors"]
