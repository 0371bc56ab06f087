"""The declaration functions _ks_*: argument conversion, the records they
write (read back through to_json), their refusals, whether a refusal marks
the builder failed, synthetic numbering, Jacobian queries, resources, `>>`
and re-entry into a held builder."""

import json
import subprocess
import sys
import textwrap

import pytest

from builder_support import builder_report, failed, message_of, report
from kestavo_core import _core as ks

NO_BUILDER = "{}: no active Kestavo builder. Declarations must run inside @ks.system or @ks.block."


def ir(b):
    return json.loads(b.to_json())


@pytest.fixture
def b():
    """A builder in an open block Root.plant."""
    builder = ks.PyIrBuilder()
    builder.begin_system("top")
    builder.begin_block("plant", "Plant")
    yield builder
    ks_clear()


def ks_clear():
    """Empties the thread's slot whatever state a test left."""
    try:
        cur = ks._get_current_builder()
    except ValueError:
        return
    for _ in range(8):
        for end in (cur.end_block, cur.end_subsystem, cur.end_system):
            try:
                end()
            except (ValueError, RuntimeError):
                pass


# ---- ports ------------------------------------------------------------------------


PORT_CASES = [
    # (call, map, record or error text, error class, builder failed afterwards)
    (lambda: ks._ks_input("u", [3], unit="m", description="in"), "inputs",
     {"name": "u", "path": "Root.plant::u", "dim": [3], "dtype": "Float", "description": "in", "unit": "m",
      "kind": "input", "manifold": "Euclidean", "default_value": None}, None, False),
    (lambda: ks._ks_param("k", (2, 3), default_value=[[1, 2, 3], [4, 5, 6]], dtype="Bool"), "params",
     {"name": "k", "path": "Root.plant::k", "dim": [2, 3], "dtype": "Bool", "description": "", "unit": "",
      "kind": "param", "manifold": "Euclidean", "default_value": [[1, 2, 3], [4, 5, 6]]}, None, False),
    (lambda: ks._ks_state("q", [4], manifold="SO3", default_value=[0, 0, 0, 1]), "states",
     {"name": "q", "path": "Root.plant::q", "dim": [4], "dtype": "Float", "description": "", "unit": "",
      "kind": "state", "manifold": "SO3", "default_value": [0, 0, 0, 1]}, None, False),
    (lambda: ks._ks_dstate("n", [1], default_value=1.5, unit="s"), "discrete_states",
     {"name": "n", "path": "Root.plant::n", "dim": [1], "dtype": "Float", "description": "", "unit": "s",
      "kind": "dstate", "manifold": "Euclidean", "default_value": 1.5}, None, False),
    (lambda: ks._ks_input("", []), "inputs",
     {"name": "", "path": "Root.plant::", "dim": [1], "dtype": "Float", "description": "", "unit": "",
      "kind": "input", "manifold": "Euclidean", "default_value": None}, None, False),
    (lambda: ks._ks_input("u", [0]), "inputs", {"dim": [0]}, None, False),
    (lambda: ks._ks_input("u", (1, 1)), "inputs", {"dim": [1, 1]}, None, False),
    (lambda: ks._ks_input("u", (2, 3, 4)), None,
     "Invalid dimension: Only 0D, 1D, 2D dimensions are supported, got 3D", ValueError, False),
    (lambda: ks._ks_input("u", 3), None, "argument 'dim': 'int' object cannot be cast as 'Sequence'", TypeError, False),
    (lambda: ks._ks_input("u", "ab"), None, "argument 'dim': Can't extract `str` to `Vec`", TypeError, False),
    (lambda: ks._ks_input("u", [1.5]), None,
     "argument 'dim': 'float' object cannot be interpreted as an integer", TypeError, False),
    (lambda: ks._ks_input("u", [-1]), None, None, OverflowError, False),
    (lambda: ks._ks_input(3, [1]), None, "argument 'name': 'int' object cannot be cast as 'str'", TypeError, False),
    (lambda: ks._ks_input("u", [1], dtype="float"), None,
     "Invalid data type: Unsupported data type 'float'", ValueError, False),
    (lambda: ks._ks_state("x", [1], manifold="so3"), None,
     "Invalid manifold: Unsupported manifold 'so3'. Supported manifolds are 'Euclidean' and 'SO3'.", ValueError,
     False),
    (lambda: ks._ks_param("p", [1], default_value=object()), None, None, TypeError, False),
    (lambda: ks._ks_output("y", 3, [1]), None,
     "argument 'signal': 'int' object cannot be cast as 'PySignal'", TypeError, False),
]


@pytest.mark.parametrize("call, where, expected, exc, marks", PORT_CASES)
def test_port_declarations(b, call, where, expected, exc, marks):
    if exc is None:
        s = call()
        record = ir(b)["blocks"]["Root.plant"][where][s.name]
        assert {k: record[k] for k in expected} == expected
        assert b.end_block()[s.name].path == s.path
    else:
        with pytest.raises(exc) as info:
            call()
        if expected is not None:
            text = info.value.args[0]
            assert text == expected or message_of(info.value) == expected
    assert failed(b) == marks


def test_returned_port_signals(b):
    u = ks._ks_input("u", [2])
    k = ks._ks_param("k", [], default_value=2.5)
    q = ks._ks_state("q", [4], manifold="SO3", default_value=[0, 0, 1, 0])
    n = ks._ks_dstate("n", [])
    y = ks._ks_output("y", u * 2.0, [2])
    assert [(s.kind, s.manifold, s.default_value) for s in (u, k, q, n, y)] == [
        ("input", None, None), ("param", None, "2.5"), ("state", "SO3", "[0,0,1,0]"), ("dstate", None, None),
        ("output", "Euclidean", None)]
    assert repr(q) == "Signal(Root.plant::q)"
    assert ks._ks_output("z", q, [4]).manifold == "SO3"
    handle = b.end_block()
    assert repr(handle) == "BlockHandle(Root.plant)"
    assert (handle.q.kind, handle["y"].path, handle.u.dim) == ("state", "Root.plant::y", [2])
    assert handle.u is not handle.u


def test_system_inputs_append(b):
    b.end_block()
    u = ks._ks_input("u", [3])
    ks._ks_input("u", [3])
    assert (u.path, u.kind, u.manifold) == ("Root::u", "system_input", None)
    assert [p["path"] for p in ir(b)["system_inputs"]] == ["Root::u", "Root::u"]
    assert ir(b)["system_inputs"][0]["manifold"] == "Euclidean"


def test_stored_output_node_keeps_its_own_shape(b):
    x = ks._ks_state("x", [2])
    ks._ks_output("y", x, [3])
    node = ir(b)["blocks"]["Root.plant"]["output_exprs"]["y"]
    assert (node["kind"], node["path"], node["dim"]) == ("signal", "Root.plant::x", [2])


# ---- scope refusals ----------------------------------------------------------------

def calls():
    """Each declaration with valid arguments, by context text."""
    src = ks.expr("add", 1.0, 2.0)
    return {
        "ks.input": lambda: ks._ks_input("u", []),
        "ks.param": lambda: ks._ks_param("p", []),
        "ks.state": lambda: ks._ks_state("x", []),
        "ks.dstate": lambda: ks._ks_dstate("d", []),
        "ks.output": lambda: ks._ks_output("y", src, []),
        "ks.export": lambda: ks._ks_system_output("y", src, []),
        "ks.connect": lambda: ks._ks_connect(src, ks_any_input()),
        "ks.dynamics": lambda: ks._ks_dynamics({}),
        "ks.constrain": lambda: ks._ks_constrain({}),
        "ks.next_step": lambda: ks._ks_next_step({}),
        "ks.effects": lambda: ks._ks_effects({}),
        "ks.jacobian": lambda: ks._ks_jacobian(ks_any_input(), ks_any_input(), name="J"),
        "ks.resource": lambda: ks._ks_resource("t", "t", "interpolator"),
    }


_INPUT = {}


def ks_any_input():
    return _INPUT["u"]


BLOCK_ONLY = "{}: only valid inside @ks.block."
SYSTEM_ONLY = "{}: only valid inside @ks.system or a subsystem."

# Expected message per scope (None: accepted), scopes none, system, subsystem, block.
SCOPE_TABLE = {
    "ks.input": ("ks.input: no active scope.", None, None, None),
    "ks.param": (BLOCK_ONLY, BLOCK_ONLY, BLOCK_ONLY, None),
    "ks.state": (BLOCK_ONLY, BLOCK_ONLY, BLOCK_ONLY, None),
    "ks.dstate": (BLOCK_ONLY, BLOCK_ONLY, BLOCK_ONLY, None),
    "ks.output": (BLOCK_ONLY, BLOCK_ONLY, BLOCK_ONLY, None),
    "ks.export": (SYSTEM_ONLY, None, None, SYSTEM_ONLY),
    "ks.connect": (SYSTEM_ONLY, None, None, SYSTEM_ONLY),
    "ks.dynamics": (BLOCK_ONLY, BLOCK_ONLY, BLOCK_ONLY, None),
    "ks.constrain": (BLOCK_ONLY, BLOCK_ONLY, BLOCK_ONLY, None),
    "ks.next_step": (BLOCK_ONLY, BLOCK_ONLY, BLOCK_ONLY, None),
    "ks.effects": ("ks.effects: no active system or block scope.", None, None, None),
    "ks.jacobian": (SYSTEM_ONLY, None, None, SYSTEM_ONLY),
    "ks.resource": (None, None, None, None),
}


def builder_in(scope):
    """A current builder whose innermost scope is `scope`, with an input
    signal visible there in _INPUT["u"]. (The slot never holds a builder
    without a scope: the empty-stack refusals are tested in C++.)"""
    b = ks.PyIrBuilder()
    b.begin_system("top")
    b.begin_subsystem("sub")
    b.begin_block("blk", "T")
    _INPUT["u"] = ks._ks_input("u", [])
    if scope == "block":
        return b
    b.end_block()
    if scope == "subsystem":
        return b
    b.end_subsystem()
    _INPUT["u"] = ks._ks_input("u", [])
    return b


@pytest.mark.parametrize("ctx", sorted(SCOPE_TABLE))
@pytest.mark.parametrize("scope_at", [1, 2, 3])
def test_scope_refusals(ctx, scope_at):
    scope = ("none", "system", "subsystem", "block")[scope_at]
    b = builder_in(scope)
    expected = SCOPE_TABLE[ctx][scope_at]
    call = calls()[ctx]
    try:
        if expected is None:
            call()
            assert not failed(b)
        else:
            with pytest.raises(ValueError) as info:
                call()
            assert info.value.args[0] == builder_report(expected.format(ctx))
            assert failed(b)
    finally:
        ks_clear()


@pytest.mark.parametrize("ctx", sorted(SCOPE_TABLE))
def test_without_a_builder(ctx):
    ks_clear()
    _INPUT["u"] = ks.expr("add", 1.0, 2.0)
    with pytest.raises(ValueError) as info:
        calls()[ctx]()
    assert info.value.args[0] == builder_report(NO_BUILDER.format(ctx))


# ---- system outputs, connections, effects: synthetic numbering -----------------------


@pytest.fixture
def root():
    """A current builder in its system scope with an input u and a block
    Root.p with an input a and an output y."""
    builder = ks.PyIrBuilder()
    builder.begin_system("top")
    u = ks._ks_input("u", [])
    builder.begin_block("p", "P")
    ks._ks_input("a", [])
    ks._ks_output("y", u * 1.0, [])
    p = builder.end_block()
    yield builder, u, p
    ks_clear()


def block_keys(b):
    return sorted(ir(b)["blocks"])


def test_numbering_is_shared_across_declarations(root):
    b, u, p = root
    ks._ks_connect(u * 2.0, p.a)
    y = ks._ks_system_output("y", u + 1.0, [])
    ks._ks_effects({"drag": u * 3.0})
    j = ks._ks_jacobian(p.y, u)
    u * 4.0 >> p.a
    assert (y.path, y.kind, y.manifold) == ("Root::y", "system_output", "Euclidean")
    assert j.path == "Root._expr_jacobian_4::value"
    assert block_keys(b) == ["Root._expr_connect_1", "Root._expr_connect_5", "Root._expr_effect_drag_3",
                             "Root._expr_jacobian_4", "Root._expr_y_2", "Root.p"]
    doc = ir(b)
    assert {"src": "Root._expr_y_2::out", "dst": "Root::y"} in doc["connections"]
    assert doc["system_outputs"][0]["expr"]["signal_kind"] == "expr"
    effect = doc["blocks"]["Root._expr_effect_drag_3"]
    assert (effect["type_id"], effect["outputs"], effect["output_exprs"]) == ("Effect", {}, {})
    assert effect["effect_output_paths"] == {"drag": "Root::drag"}
    assert not failed(b)


def test_export_wires_ports_directly(root):
    b, u, p = root
    for name, sig in [("a", p.y), ("b", p.a), ("c", u)]:
        ks._ks_system_output(name, sig, [3])  # a differing dim is the compiler's to report
    assert block_keys(b) == ["Root.p"]
    assert ir(b)["connections"] == [{"src": "Root.p::y", "dst": "Root::a"}, {"src": "Root.p::a", "dst": "Root::b"},
                                    {"src": "Root::u", "dst": "Root::c"}]


def test_names_in_subsystems_and_lowering_errors(root):
    b, u, p = root
    b.begin_subsystem("sub")
    v = ks._ks_input("v", [])
    y = ks._ks_system_output("y", v * 2.0, [])
    assert y.path == "Root.sub::y"
    assert block_keys(b) == ["Root.sub._expr_y_1"]
    with pytest.raises(ValueError) as info:
        ks._ks_connect(u * 2.0, v)
    assert message_of(info.value) == (
        "Expression references unknown signal 'Root::u' while creating 'Root.sub._expr_connect_2'")
    assert failed(b)
    ks._ks_effects({"drag": v * 1.0})
    assert "Root.sub._expr_effect_drag_3" in block_keys(b)
    handle = b.end_subsystem()
    ks._ks_effects({"drag": u * 1.0})
    with pytest.raises(ValueError) as info:
        ks._ks_effects({"drag": u * 1.0})
    assert message_of(info.value) == "Builder error: ks.effects: effect 'Root::drag' is already declared."
    assert handle.y.path == "Root.sub::y"


@pytest.mark.parametrize("src_kind", ["port", "pathless"])
def test_connect_checks_the_destination_first(root, src_kind):
    b, u, p = root
    with pytest.raises(ValueError) as info:
        ks._ks_connect(u * 1.0 if src_kind == "pathless" else u, p.y)
    assert info.value.args[0] == builder_report(
        "ks.connect: destination must be a block input or subsystem input signal.")
    assert ir(b)["connections"][-1:] != [{"src": "Root::u", "dst": "Root.p::y"}]


def test_connect_records_each_call(root):
    b, u, p = root
    ks._ks_connect(u, p.a)
    ks._ks_connect(u, dst_signal=p.a)
    assert ir(b)["connections"][-2:] == [{"src": "Root::u", "dst": "Root.p::a"}] * 2
    with pytest.raises(TypeError) as info:
        ks._ks_connect(u, 3)
    assert info.value.args[0] == "argument 'dst_signal': 'int' object cannot be cast as 'PySignal'"
    assert not failed(b)


def test_rshift(root):
    b, u, p = root
    out = u >> p.a
    assert out is not p.a and out.path == p.a.path and out.kind == "input"
    assert ir(b)["connections"][-1] == {"src": "Root::u", "dst": "Root.p::a"}
    with pytest.raises(TypeError) as info:
        u >> 3
    assert info.value.args[0] == "argument 'other': 'int' object cannot be cast as 'PySignal'"
    with pytest.raises(TypeError) as info:
        3 >> u
    assert "unsupported operand type(s) for >>" in info.value.args[0]
    assert not failed(b)


# ---- equations -------------------------------------------------------------------------


class PathHolder:
    def __init__(self, path):
        self.path = path


def test_equations_store_entry_by_entry(b):
    x = ks._ks_state("x", [2])
    ks._ks_dynamics({x: x * -1.0, PathHolder("Root.plant::z"): 1.0})
    ks._ks_dynamics({x: x * 2.0})
    ks._ks_constrain({x: x})
    ks._ks_next_step({})
    with pytest.raises(ValueError) as info:
        ks._ks_next_step({x: 1.0, x * 2.0: 1.0})
    assert info.value.args[0] == builder_report("Expected a PySignal with a non-empty path.")
    block = ir(b)["blocks"]["Root.plant"]
    assert sorted(block["dynamics"]) == ["Root.plant::x", "Root.plant::z"]
    assert block["dynamics"]["Root.plant::x"]["expr"]["args"][1]["value"] == 2.0
    assert list(block["constraints"]) == ["Root.plant::x"]
    assert list(block["next_step"]) == ["Root.plant::x"]  # the first entry stays
    assert failed(b)


@pytest.mark.parametrize("key, exc, text", [
    (object(), ValueError, builder_report("Expected a PySignal with a non-empty path.")),
    (PathHolder(""), ValueError, builder_report("Expected a PySignal with a non-empty path.")),
    (PathHolder(3), TypeError, "argument 'path': 'int' object cannot be cast as 'str'"),
])
def test_equation_keys(b, key, exc, text):
    with pytest.raises(exc) as info:
        ks._ks_dynamics({key: 1.0})
    assert info.value.args[0] == text
    assert failed(b)


def test_effects_convert_everything_before_storing(b):
    with pytest.raises(TypeError):
        ks._ks_effects({"a": 1.0, 2: 1.0})
    assert ir(b)["blocks"]["Root.plant"]["effects"] == {}
    ks._ks_effects({"a": 1.0})
    block = ir(b)["blocks"]["Root.plant"]
    assert list(block["effects"]) == ["a"] and block["effect_output_paths"] == {}
    with pytest.raises(TypeError) as info:
        ks._ks_effects([("a", 1.0)])
    assert info.value.args[0] == "argument 'items': 'list' object cannot be cast as 'dict'"


# ---- re-entry --------------------------------------------------------------------------


class Declares:
    def tolist(self):
        ks._ks_input("z", [])
        return [1.0]


class ReadsBuilder:
    def tolist(self):
        ks._get_current_builder().to_json()
        return [1.0]


@pytest.mark.parametrize("value, text", [(Declares(), "Already borrowed"),
                                         (ReadsBuilder(), "Already mutably borrowed")])
@pytest.mark.parametrize("fn", ["dynamics", "effects"])
def test_reentry_meets_the_held_builder(b, value, text, fn):
    x = ks._ks_state("x", [1])
    with pytest.raises(RuntimeError) as info:
        if fn == "dynamics":
            ks._ks_dynamics({x: value})
        else:
            ks._ks_effects({"e": value})
    assert info.value.args[0] == text
    assert failed(b)
    assert "z" not in ir(b)["blocks"]["Root.plant"]["inputs"]


def test_a_dict_changed_by_a_path_getter(b):
    d = {}

    class Grows:
        @property
        def path(self):
            d["extra"] = 1.0
            return "Root.plant::x"

    d[Grows()] = 1.0
    with pytest.raises(RuntimeError) as info:
        ks._ks_dynamics(d)
    assert info.value.args[0] == "dictionary changed size during iteration"

    e = {}

    class Swaps:
        @property
        def path(self):
            e.pop(self)
            e["other"] = 1.0
            return "Root.plant::x"

    e[Swaps()] = 1.0
    with pytest.raises(RuntimeError) as info:
        ks._ks_dynamics(e)
    assert info.value.args[0] == "dictionary keys changed during iteration"
    assert failed(b)


# ---- Jacobian queries -----------------------------------------------------------------


JAC_CASES = [
    ("y3", "u2", {}, None, [3, 2]),
    ("q", "s", {}, None, [3, 1]),
    ("s", "s", {"name": ""}, "Invalid system Jacobian query 'Root': name must not be empty", None),
    ("s", "s", {"name": "a.b"}, "Invalid system Jacobian query 'Root.a.b': name must be a local identifier without "
                                "'.' or '::'", None),
    ("s", "s", {"name": "p"}, "Invalid system Jacobian query 'Root.p': a block with this name already exists in "
                              "the current system", None),
    ("tmp", "s", {"name": "J"}, "Invalid system Jacobian query 'Root.J': output and wrt must be physical signals, "
                                "not temporary expressions", None),
    ("flag", "s", {"name": "J"}, "Invalid system Jacobian query 'Root.J': output and wrt must both have Float dtype",
     None),
    ("y3", "sub", {}, None, [3, 1]),
    ("y3", "other", {"name": "J"}, "Invalid system Jacobian query 'Root.J': unknown wrt signal 'Root.q::w'", None),
    ("other", "s", {"name": "J"}, "Invalid system Jacobian query 'Root.J': unknown output signal 'Root.q::w'", None),
    ("stale", "s", {"name": "J"}, "Invalid system Jacobian query 'Root.J': stale output metadata for 'Root::u2'",
     None),
]


@pytest.mark.parametrize("out, wrt, kwargs, text, shape", JAC_CASES)
def test_jacobian(out, wrt, kwargs, text, shape):
    # A signal of another builder's description is unknown here.
    other = ks.PyIrBuilder()
    other.begin_system("o")
    other.begin_block("q", "Q")
    w = ks._ks_input("w", [])
    other.end_block()
    other.end_system()
    b = ks.PyIrBuilder()
    b.begin_system("top")
    b.begin_subsystem("sub2")
    sub_v = ks._ks_input("v", [])
    b.end_subsystem()
    s = ks._ks_input("s", [])
    u2 = ks._ks_input("u2", [2])
    stale = ks._ks_input("u2", [5])  # the first record of the path stays in force
    b.begin_block("p", "P")
    y3 = ks._ks_output("y3", u2 * 1.0, [3])
    flag = ks._ks_output("flag", s > 0.0, [], dtype="Bool")
    q = ks._ks_state("q", [4], manifold="SO3")
    b.end_block()
    sigs = {"y3": y3, "u2": u2, "q": q, "s": s, "flag": flag, "tmp": s * 1.0, "sub": sub_v, "other": w,
            "stale": stale}
    try:
        if text is None:
            r = ks._ks_jacobian(sigs[out], sigs[wrt], **kwargs)
            assert (r.name, r.kind, r.dim, r.manifold, r.description) == (
                "value", "output", shape, "Euclidean", "System-level tangent Jacobian")
            block = ir(b)["blocks"][r.path.split("::")[0]]
            assert block["type_id"] == "Jacobian"
            assert block["config"] == block["jacobian"]
            assert block["outputs"]["value"]["dim"] == shape
        else:
            with pytest.raises(ValueError) as info:
                ks._ks_jacobian(sigs[out], sigs[wrt], **kwargs)
            assert message_of(info.value) == text
            assert failed(b)
    finally:
        ks_clear()


def test_jacobian_visibility_from_a_subsystem():
    b = ks.PyIrBuilder()
    b.begin_system("top")
    u = ks._ks_input("u", [])
    b.begin_subsystem("sub")
    v = ks._ks_input("v", [])
    try:
        with pytest.raises(ValueError) as info:
            ks._ks_jacobian(v, u, name="J")
        assert message_of(info.value) == ("Invalid system Jacobian query 'Root.sub.J': signals must be visible "
                                          "descendants of 'Root.sub', got output='Root.sub::v', wrt='Root::u'")
        assert ks._ks_jacobian(v, v, name="K").path == "Root.sub.K::value"
    finally:
        ks_clear()


# ---- resources -------------------------------------------------------------------------


def test_resource_records(b):
    r = ks._ks_resource("table_a", "tab", "interpolator", data={"x": [1, 2]}, input_dims=[[1], [3], [2, 2], []],
                        output_dim=[0], value_shape=(2, 2), grid_shape=[5], method="linear", n_out=2,
                        output_shape=[1])
    assert (repr(r), r.path, r.name, r.kind) == ("Resource(table_a)", "table_a", "tab", "interpolator")
    assert not failed(b)
    b.end_block()
    assert ir(b)["resources"]["table_a"] == {
        "path": "table_a", "name": "tab", "kind": "interpolator", "data": {"x": [1, 2]},
        "input_dims": [[1], [3], [2, 2], [1]], "output_dim": [0], "value_shape": [2, 2], "grid_shape": [5],
        "method": "linear", "n_out": 2, "output_shape": [1]}
    ks._ks_resource("table_a", "second", "interpolator")
    assert ir(b)["resources"]["table_a"]["name"] == "second"
    assert ir(b)["resources"]["table_a"]["data"] is None
    assert ir(b)["resources"]["table_a"]["input_dims"] == []


@pytest.mark.parametrize("kwargs, exc, text", [
    ({"kind": "Interpolator"}, ValueError, "Invalid resource kind: 'Interpolator'"),
    ({"kind": "x", "data": object()}, ValueError, "Invalid resource kind: 'x'"),
    ({"data": object(), "output_dim": [1, 2, 3]}, TypeError, None),
    ({"output_dim": [2, 3, 1]}, ValueError, "Invalid dimension: Only 0D, 1D, 2D dimensions are supported, got 3D"),
    ({"input_dims": "ab"}, TypeError, "argument 'input_dims': Can't extract `str` to `Vec`"),
    ({"input_dims": ["ab"]}, TypeError, "argument 'input_dims': Can't extract `str` to `Vec`"),
    ({"n_out": -1}, OverflowError, None),
    ({"method": 3}, TypeError, "argument 'method': 'int' object cannot be cast as 'str'"),
])
def test_resource_refusals_leave_the_builder_unmarked(b, kwargs, exc, text):
    args = {"kind": "interpolator", **kwargs}
    kind = args.pop("kind")
    with pytest.raises(exc) as info:
        ks._ks_resource("t", "t", kind, **args)
    if text is not None:
        assert info.value.args[0] == text or message_of(info.value) == text
    assert not failed(b)


def test_resource_handles(b):
    with_dim = ks._ks_resource("a", "a", "interpolator", output_dim=[3])
    without = ks._ks_resource("b", "b", "interpolator")
    assert json.loads(with_dim.to_expr_json()) == {"kind": "resource", "path": "a", "name": "a",
                                                   "resource_kind": "interpolator", "output_dim": [3]}
    assert json.loads(without.to_expr_json())["output_dim"] is None
    call = with_dim(1.0, [2.0])
    assert (call.name, call.path, call.dim) == ("resource_call", "", [3])
    assert with_dim(**{}).kind == "expr"
    with pytest.raises(TypeError) as info:
        with_dim(1.0, x=2.0)
    assert message_of(info.value) == "Type conversion error: Resource calls only accept positional coordinates."
    with pytest.raises(ValueError):
        without(1.0)


# ---- handles and hashes ------------------------------------------------------------


def test_non_empty_handles(b):
    ks._ks_input("path", [])
    block = b.end_block()
    assert block.path == "Root.plant" and block["path"].path == "Root.plant::path"
    b.begin_subsystem("sub")
    ks._ks_system_output("y", ks.expr("add", 1.0, 2.0), [])
    ks._ks_system_output("z", ks.expr("add", 1.0, 2.0), [2])
    ks._ks_input("y", [3])
    sub = b.end_subsystem()
    assert (sub.y.kind, sub.y.dim, sub.y.path) == ("system_input", [3], "Root.sub::y")
    assert (sub.z.kind, sub.z.path) == ("system_output", "Root.sub::z")
    assert repr(sub) in ("SubsystemHandle(path='Root.sub', ports=[\"y\", \"z\"])",
                         "SubsystemHandle(path='Root.sub', ports=[\"z\", \"y\"])")


def test_port_signal_hash_is_the_siphash_of_its_path(b):
    from test_signals import siphash13

    for s in (ks._ks_input("u", []), ks._ks_state("x", [2])):
        h = siphash13(s.path.encode() + b"\xff")
        if h >= 1 << 63:
            h -= 1 << 64
        assert hash(s) == (-2 if h == -1 else h)
    a = ks._ks_input("u", [])
    assert hash(a) == hash(b.end_block().u) and (a == a) and not (a == b)


# ---- the whole description -------------------------------------------------------------

SMALL_MODEL = textwrap.dedent("""
    from kestavo_core import _core as ks
    b = ks.PyIrBuilder()
    b.begin_system("m")
    u = ks._ks_input("u", [2])
    b.begin_block("g", "Gain")
    x = ks._ks_input("x", [2])
    k = ks._ks_param("k", [], default_value=3.0)
    ks._ks_output("y", x * k, [2])
    g = b.end_block()
    ks._ks_connect(u, g.x)
    b.end_system()
    print(b.to_json(), end="")
""")

SMALL_MODEL_JSON = (
    '{"schema":"kestavo.system-ir","name":"m","blocks":{"Root.g":{"name":"g","type_id":"Gain","config'
    '":{},"inputs":{"x":{"name":"x","path":"Root.g::x","dim":[2],"dtype":"Float","description":"","un'
    'it":"","kind":"input","manifold":"Euclidean","default_value":null}},"states":{},"discrete_states'
    '":{},"params":{"k":{"name":"k","path":"Root.g::k","dim":[1],"dtype":"Float","description":"","un'
    'it":"","kind":"param","manifold":"Euclidean","default_value":3.0}},"outputs":{"y":{"name":"y","p'
    'ath":"Root.g::y","dim":[2],"dtype":"Float","description":"","unit":"","kind":"output","manifold"'
    ':"Euclidean","default_value":null}},"output_exprs":{"y":{"kind":"signal","name":"mul","path":"",'
    '"signal_kind":"expr","dim":[2],"dtype":"Float","unit":"","description":"","expr":{"kind":"expr",'
    '"op":"mul","args":[{"kind":"signal","name":"x","path":"Root.g::x","signal_kind":"input","dim":[2'
    '],"dtype":"Float","unit":"","description":"","expr":null,"expr_id":null},{"kind":"signal","name"'
    ':"k","path":"Root.g::k","signal_kind":"param","dim":[1],"dtype":"Float","unit":"","description":'
    '"","expr":null,"expr_id":null}],"kwargs":{},"shape":[2],"dtype":"Float","expr_id":"e1"},"expr_id'
    '":"e1"}},"dynamics":{},"next_step":{},"constraints":{},"effects":{},"effect_output_paths":{},"ja'
    'cobian":null}},"subsystems":{},"connections":[{"src":"Root::u","dst":"Root.g::x"}],"system_input'
    's":[{"name":"u","path":"Root::u","dim":[2],"dtype":"Float","description":"","unit":"","expr":nul'
    'l,"expr_id":null,"signal_kind":"system_input","default_value":null,"manifold":"Euclidean"}],"sys'
    'tem_outputs":[],"resources":{}}'
)


def test_whole_description_text():
    out = subprocess.run([sys.executable, "-c", SMALL_MODEL], capture_output=True, text=True, check=True).stdout
    assert out == SMALL_MODEL_JSON


# ---- the kept signal index answers as a fresh collection -----------------------------

from hypothesis import HealthCheck, given, settings, strategies as st  # noqa: E402

PORT_KINDS = {"input": "inputs", "output": "outputs", "state": "states", "dstate": "discrete_states",
              "param": "params"}
DIMS = [[], [2], [3]]
OPS = st.one_of(
    st.tuples(st.just("block"), st.sampled_from(["b1", "b2", "b3"]),
              st.lists(st.tuples(st.sampled_from(sorted(PORT_KINDS)), st.sampled_from(["x", "y"]),
                                 st.sampled_from(DIMS)), max_size=4)),
    st.tuples(st.just("sysin"), st.sampled_from(["x", "y"]), st.sampled_from(DIMS)),
    st.tuples(st.just("open"), st.sampled_from(["s1", "s2"])),
    st.tuples(st.just("close")),
    st.tuples(st.just("probe")),
)


def collected(doc):
    """A fresh signal index of a description, as the compiler collects it:
    first record per path in force, later ones only mark a duplicate."""
    index, dups = {}, set()

    def offer(port):
        if port["path"] in index:
            dups.add(port["path"])
        else:
            index[port["path"]] = (port["dim"], port["dtype"])

    def walk(system):
        for port in system["system_inputs"] + system["system_outputs"]:
            offer(port)
        for key in sorted(system["blocks"], key=str.encode):
            block = system["blocks"][key]
            for where in ("inputs", "outputs", "states", "discrete_states", "params"):
                for name in sorted(block[where], key=str.encode):
                    offer(block[where][name])
        for name in sorted(system["subsystems"], key=str.encode):
            walk(system["subsystems"][name])

    walk(doc)
    return index, dups


def expected_lowering(handle, index, dups):
    if handle.path in dups:
        return "kestavo::lower::ambiguous_expression_signal"
    if handle.path not in index:
        return "kestavo::lower::unknown_expression_signal"
    if index[handle.path] != (handle.dim, handle.dtype):
        return "kestavo::lower::expression_signal_metadata_mismatch"
    return None


@settings(max_examples=60, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(st.lists(OPS, max_size=14))
def test_kept_index_answers_as_a_fresh_collection(ops):
    b = ks.PyIrBuilder()
    b.begin_system("top")
    b.begin_block("sink", "S")
    dst = ks._ks_input("in", [])
    b.end_block()
    handles = [dst]
    depth = 0
    try:
        for op in ops:
            if op[0] == "block":
                try:
                    b.begin_block(op[1], "T")
                except ValueError:
                    continue
                for kind, name, dim in op[2]:
                    if kind == "output":
                        handles.append(ks._ks_output(name, ks.expr("add", 0.0, 0.0), dim))
                    else:
                        handles.append(getattr(ks, f"_ks_{kind}")(name, dim))
                b.end_block()
            elif op[0] == "sysin":
                handles.append(ks._ks_input(op[1], op[2]))
            elif op[0] == "open":
                try:
                    b.begin_subsystem(op[1])
                    depth += 1
                except ValueError:
                    pass
            elif op[0] == "close" and depth:
                sub = b.end_subsystem()
                depth -= 1
                handles.extend(sub[name] for name in ("x", "y") if _has(sub, name))
            elif op[0] == "probe":
                index, dups = collected(ir(b))
                for h in handles:
                    want = expected_lowering(h, index, dups)
                    if want is None:
                        ks._ks_connect(h * 1.0, dst)
                        index, dups = collected(ir(b))
                    else:
                        with pytest.raises(ValueError) as info:
                            ks._ks_connect(h * 1.0, dst)
                        assert want in info.value.args[0]
    finally:
        ks_clear()


def _has(handle, name):
    try:
        handle[name]
    except KeyError:
        return False
    return True


# ---- argument errors of the other declarations: never marking the builder ---------------

ARGUMENT_CASES = [
    (lambda s: ks._ks_system_output("y", 3, []), TypeError, "argument 'signal': 'int' object cannot be cast as 'PySignal'"),
    (lambda s: ks._ks_system_output("y", s, [1, 2, 3]), ValueError,
     "Invalid dimension: Only 0D, 1D, 2D dimensions are supported, got 3D"),
    (lambda s: ks._ks_system_output("y", s, [], dtype="bool"), ValueError, "Invalid data type: Unsupported data type 'bool'"),
    (lambda s: ks._ks_connect(3, s), TypeError, "argument 'src_signal': 'int' object cannot be cast as 'PySignal'"),
    (lambda s: ks._ks_dynamics([]), TypeError, "argument 'mapping': 'list' object cannot be cast as 'dict'"),
    (lambda s: ks._ks_constrain(None), TypeError, "argument 'mapping': 'NoneType' object cannot be cast as 'dict'"),
    (lambda s: ks._ks_next_step(s), TypeError, "argument 'mapping': 'PySignal' object cannot be cast as 'dict'"),
    (lambda s: ks._ks_jacobian(s, 3), TypeError, "argument 'wrt_signal': 'int' object cannot be cast as 'PySignal'"),
    (lambda s: ks._ks_jacobian(s, s, name=3), TypeError, "argument 'name': 'int' object cannot be cast as 'str'"),
    (lambda s: ks._ks_jacobian(s, s, "J"), TypeError, None),
    (lambda s: ks._ks_resource(1, "n", "interpolator"), TypeError, "argument 'path': 'int' object cannot be cast as 'str'"),
    (lambda s: ks._ks_resource("p", "n", "interpolator", output_dim="ab"), TypeError,
     "argument 'output_dim': Can't extract `str` to `Vec`"),
]


@pytest.mark.parametrize("call, exc, text", ARGUMENT_CASES)
def test_argument_errors_leave_the_builder_unmarked(call, exc, text):
    b = ks.PyIrBuilder()
    b.begin_system("top")
    s = ks._ks_input("u", [])
    try:
        with pytest.raises(exc) as info:
            call(s)
        if text is not None:
            assert info.value.args[0] == text or message_of(info.value) == text
        assert not failed(b)
    finally:
        ks_clear()
