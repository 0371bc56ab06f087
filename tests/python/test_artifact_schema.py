"""_artifact_schema of PyIrBuilder and PySystemIr: the normalised dict of a
description, its key orders, normalisations and refusals."""

import json

import pytest

from builder_support import message_of
from deep_support import DEPTH, NODE_CAP_MESSAGE, chain_builder, chain_depth_of_dict, doubled_builder, on_small_stack
from ir_json_support import block, decl, ordered, port, signal_json, system
from kestavo_core import _core


def schema_of(doc, **kwargs):
    return _core.PySystemIr.from_json(json.dumps(doc))._artifact_schema(**kwargs)


# --- A description with every field set ----------------------------------------------

X_EXPR = {
    "kind": "expr", "op": "add",
    "args": [
        signal_json("u", "Root.plant::u", "input", [3], unit="m", description="drive"),
        {"kind": "literal", "dtype": "Float", "shape": [3], "value": [1.5, -2, 7]},
    ],
    "kwargs": {}, "shape": [3], "dtype": "Float", "expr_id": "e7",
}

JACOBIAN = {"name": "J", "scope_path": "Root", "block_path": "Root.J", "result_path": "Root.J::value",
            "output_path": "Root.plant::y", "wrt_path": "Root.plant::q", "output_dim": [3], "wrt_dim": [4],
            "output_manifold": "Euclidean", "wrt_manifold": "SO3", "output_representation": None,
            "wrt_representation": "Quaternion"}

FULL = system(
    "plant_sys",
    blocks={
        "Root.plant": block(
            "plant", "Plant",
            config={"gain": 2.5, "tags": ["x", None]},
            inputs={"u": decl("u", "Root.plant::u", [3], "input", unit="m", description="drive")},
            outputs={"y": decl("y", "Root.plant::y", [3], "output", dtype="Float")},
            states={"q": decl("q", "Root.plant::q", [4], "state", manifold="SO3", default_value=[1, 0, 0, 0]),
                    "p": decl("p", "Root.plant::p", [1], "state", manifold="Euclidean")},
            discrete_states={"n": decl("n", "Root.plant::n", [2, 2], "dstate", dtype="Bool")},
            params={"k": decl("k", "Root.plant::k", [1], "param", default_value=-4)},
            output_exprs={"y": X_EXPR},
            dynamics={"Root.plant::p": signal_json("k", "Root.plant::k", "param", [1])},
            next_step={"Root.plant::n": {"kind": "literal", "dtype": "Bool", "shape": [2, 2],
                                         "value": [[True, False], [False, True]]}},
            constraints={"Root.plant::p": {"kind": "resource", "path": "Root.tab", "name": "tab",
                                           "resource_kind": "interpolator", "output_dim": None}},
            effects={"kick": {"kind": "list", "items": []}},
            effect_output_paths={"kick": "Root::kick", "Kick": "Root::Kick"},
        ),
        "Root.J": block("J", "Jacobian", config=None, jacobian=JACOBIAN),
    },
    connections=[{"src": "Root::r", "dst": "Root.plant::u"}, {"src": "Root.plant::y", "dst": "Root::y"}],
    system_inputs=[port("r", "Root::r", [3], signal_kind="system_input", unit="V", description="ref",
                        manifold="Euclidean")],
    system_outputs=[port("y", "Root::y", [3], expr=X_EXPR, expr_id="e7", signal_kind="system_output"),
                    port("z", "Root::z", [3, 3], default_value={"b": 1, "a": 2}, manifold="SO3")],
    resources={
        "Root.tab": {"path": "Root.tab", "name": "tab", "kind": "interpolator", "data": {"x": [0, 1]},
                     "input_dims": [[1], [2]], "output_dim": [2], "value_shape": [2, 3], "grid_shape": [4],
                     "method": "cubic", "n_out": 2, "output_shape": [1]},
        "Root.bare": {"path": "Root.bare", "name": "bare", "kind": "interpolator"},
    },
)

U_DICT = {"kind": "signal", "name": "u", "path": "Root.plant::u", "signal_kind": "input", "dim": [3],
          "dtype": "Float", "unit": "m", "description": "drive", }
X_DICT = {"kind": "expr", "op": "add",
          "args": [U_DICT, {"kind": "literal", "dtype": "Float", "shape": [3], "value": [1.5, -2, 7]}],
          "kwargs": {}, "shape": [3], "dtype": "Float", "expr_id": "e7"}


def decl_dict(name, path, dim, kind, dtype="Float", description="", unit="", **extra):
    d = {"name": name, "path": path, "dim": dim, "dtype": dtype, "kind": kind, "description": description,
         "unit": unit}
    d.update(extra)
    return d


EMPTY_EXPRS = {"output_exprs": {}, "dynamics": {}, "next_step": {}, "constraints": {}, "effects": {}}


def expected_full(include_exprs):
    plant = {
        "key": "plant", "type_id": "Plant", "config": {"gain": 2.5, "tags": ["x", None]},
        "inputs": {"u": decl_dict("u", "Root.plant::u", [3], "input", description="drive", unit="m")},
        "outputs": {"y": decl_dict("y", "Root.plant::y", [3], "output")},
        "states": {
            "p": decl_dict("p", "Root.plant::p", [1], "state", manifold="Euclidean"),
            "q": decl_dict("q", "Root.plant::q", [4], "state", default_value=[1, 0, 0, 0], manifold="SO3",
                           representation="Quaternion"),
        },
        "discrete_states": {"n": decl_dict("n", "Root.plant::n", [2, 2], "dstate", dtype="Bool")},
        "params": {"k": decl_dict("k", "Root.plant::k", [1], "param", default_value=-4)},
        "effect_output_paths": {"Kick": "Root::Kick", "kick": "Root::kick"},
        **EMPTY_EXPRS,
    }
    if include_exprs:
        plant.update({
            "output_exprs": {"y": X_DICT},
            "dynamics": {"Root.plant::p": {"kind": "signal", "name": "k", "path": "Root.plant::k",
                                           "signal_kind": "param", "dim": [1], "dtype": "Float", "unit": "",
                                           "description": ""}},
            "next_step": {"Root.plant::n": {"kind": "literal", "dtype": "Bool", "shape": [2, 2],
                                            "value": [[True, False], [False, True]]}},
            "constraints": {"Root.plant::p": {"kind": "resource", "path": "Root.tab", "name": "tab",
                                              "resource_kind": "interpolator"}},
            "effects": {"kick": {"kind": "list", "items": []}},
        })
    jac = {"key": "J", "type_id": "Jacobian", "config": {}, "inputs": {}, "outputs": {}, "states": {},
           "discrete_states": {}, "params": {}, "effect_output_paths": {}, **EMPTY_EXPRS,
           "jacobian": {k: JACOBIAN[k] for k in sorted(JACOBIAN)}}
    return {
        "schema": "kestavo.system-ir",
        "name": "plant_sys",
        "blocks": {"Root.J": jac, "Root.plant": plant},
        "connections": [{"src": "Root::r", "dst": "Root.plant::u"}, {"src": "Root.plant::y", "dst": "Root::y"}],
        "system_inputs": [{"name": "r", "path": "Root::r", "dim": [3], "dtype": "Float", "description": "ref",
                           "unit": "V", "signal_kind": "system_input", "manifold": "Euclidean"}],
        "system_outputs": [
            {"name": "y", "path": "Root::y", "dim": [3], "dtype": "Float", "description": "", "unit": "",
             "signal_kind": "system_output"},
            {"name": "z", "path": "Root::z", "dim": [3, 3], "dtype": "Float", "description": "", "unit": "",
             "default_value": {"a": 2, "b": 1}, "manifold": "SO3", "representation": "RotationMatrix"},
        ],
        "resources": {
            "Root.bare": {"path": "Root.bare", "name": "bare", "kind": "interpolator", "data": None,
                          "input_dims": [], "output_dim": None, "value_shape": None, "grid_shape": None,
                          "method": "linear", "n_out": None, "output_shape": None},
            "Root.tab": {"path": "Root.tab", "name": "tab", "kind": "interpolator", "data": {"x": [0, 1]},
                         "input_dims": [[1], [2]], "output_dim": [2], "value_shape": [2, 3], "grid_shape": [4],
                         "method": "cubic", "n_out": 2, "output_shape": [1]},
        },
        "subsystems": [],
    }


@pytest.mark.parametrize("include_exprs", [True, False])
def test_full_description_with_key_orders(include_exprs):
    kwargs = {} if include_exprs else {"include_exprs": False}
    got = schema_of(FULL, **kwargs)
    assert ordered(got) == ordered(expected_full(include_exprs))


def test_each_call_builds_new_objects():
    ir = _core.PySystemIr.from_json(json.dumps(FULL))
    first, second = ir._artifact_schema(), ir._artifact_schema()
    assert first == second and first is not second
    first["blocks"]["Root.plant"]["output_exprs"]["y"]["args"].clear()
    assert ir._artifact_schema() == second


@pytest.mark.parametrize(
    "config, expected",
    [(None, {}), ({}, {}), ([1, 2], [1, 2]), ({"b": 1, "B": [2.0]}, {"B": [2.0], "b": 1}), ("s", "s"), (0, 0)],
)
def test_block_config(config, expected):
    got = schema_of(system("c", blocks={"Root.b": block("b", "T", config=config)}))
    assert ordered(got["blocks"]["Root.b"]["config"]) == ordered(expected)


def test_a_block_read_without_config_has_an_empty_config():
    doc = system("c", blocks={"Root.b": {"name": "b", "type_id": "T"}})
    assert schema_of(doc)["blocks"]["Root.b"]["config"] == {}


SO3_MESSAGE = ("Invalid manifold: SO3 states must use dim=(4,) unit-quaternion or dim=(3, 3) rotation-matrix "
               "storage, got {}.")


@pytest.mark.parametrize(
    "dim, outcome",
    [([4], "Quaternion"), ([3, 3], "RotationMatrix"), ([3], "Vector(3)"), ([1], "Scalar"), ([2, 2], "Matrix(2, 2)")],
)
@pytest.mark.parametrize("where", ["state", "system_input", "subsystem_param"])
def test_so3_storage(dim, outcome, where):
    if where == "state":
        doc = system("s", blocks={"Root.b": block("b", "T", states={"q": decl("q", "Root.b::q", dim, "state",
                                                                                manifold="SO3")})})
    elif where == "system_input":
        doc = system("s", system_inputs=[port("q", "Root::q", dim, manifold="SO3")])
    else:
        inner = system("i", blocks={"Root.i.b": block("b", "T", params={"q": decl("q", "Root.i.b::q", dim, "param",
                                                                                   manifold="SO3")})})
        doc = system("s", subsystems={"i": inner})
    ir = _core.PySystemIr.from_json(json.dumps(doc))
    if outcome in ("Quaternion", "RotationMatrix"):
        got = ir._artifact_schema(include_exprs=False)
        if where == "state":
            entry = got["blocks"]["Root.b"]["states"]["q"]
        elif where == "system_input":
            entry = got["system_inputs"][0]
        else:
            entry = got["subsystems"][0]["blocks"]["Root.i.b"]["params"]["q"]
        assert (entry["manifold"], entry["representation"]) == ("SO3", outcome)
        assert list(entry)[-2:] == ["manifold", "representation"]
    else:
        with pytest.raises(ValueError) as info:
            ir._artifact_schema()
        assert message_of(info.value) == SO3_MESSAGE.format(outcome)
        assert info.value.args[0].startswith("\x1b[31mkestavo::types::invalid_manifold\x1b[0m")


def test_subsystems_sorted_by_key_bytes_and_built_alike():
    def inner(name, block_name):
        return system(name, blocks={f"Root.{name}.{block_name}": block(block_name, "T", output_exprs={
            "o": {"kind": "literal", "dtype": "Float", "shape": [1], "value": 1.0}})})

    doc = system("top", subsystems={"b": inner("b", "x"), "a": inner("a", "y"), "B": inner("B", "z"),
                                    "\u00e9": inner("\u00e9", "w")})
    for include_exprs in (True, False):
        got = schema_of(doc, include_exprs=include_exprs)
        assert [s["name"] for s in got["subsystems"]] == ["B", "a", "b", "\u00e9"]
        exprs = [next(iter(s["blocks"].values()))["output_exprs"] for s in got["subsystems"]]
        expected = {"o": {"kind": "literal", "dtype": "Float", "shape": [1], "value": 1.0}} if include_exprs else {}
        assert exprs == [expected] * 4


def test_an_empty_description():
    expected = [("schema", "kestavo.system-ir"), ("name", ""), ("blocks", []), ("connections", []),
                ("system_inputs", []), ("system_outputs", []), ("resources", []), ("subsystems", [])]
    assert ordered(_core.PyIrBuilder()._artifact_schema()) == expected
    assert ordered(_core.PyIrBuilder().finalize()._artifact_schema(include_exprs=False)) == expected
    got = schema_of({"schema": "other", "name": "n"})
    assert (got["schema"], got["name"]) == ("other", "n")


def test_builder_describes_its_current_scope():
    b = _core.PyIrBuilder()
    b.begin_system("top")
    b.begin_block("a", "A")
    b.end_block()
    b.begin_subsystem("s")
    b.begin_block("inner", "I")
    got = b._artifact_schema()
    assert (got["name"], list(got["blocks"]), got["subsystems"]) == ("s", ["Root.s.inner"], [])
    assert got["blocks"]["Root.s.inner"]["key"] == "inner"
    b.end_block()
    b.end_subsystem()
    got = b._artifact_schema(include_exprs=True)
    assert (got["name"], list(got["blocks"])) == ("top", ["Root.a"])
    assert [s["name"] for s in got["subsystems"]] == ["s"]
    assert list(got["subsystems"][0]["blocks"]) == ["Root.s.inner"]
    b.end_system()


@pytest.mark.parametrize("owner", ["PyIrBuilder", "PySystemIr"])
def test_include_exprs_is_a_keyword_only_bool(owner):
    obj = _core.PyIrBuilder() if owner == "PyIrBuilder" else _core.PyIrBuilder().finalize()
    method = getattr(_core, owner)._artifact_schema
    assert method.__text_signature__ == "($self, *, include_exprs=True)"
    assert method.__doc__
    cases = [
        (lambda: obj._artifact_schema(True), f"{owner}._artifact_schema() takes 0 positional arguments but 1 were given"),
        (lambda: obj._artifact_schema(include_exprs=1), "argument 'include_exprs': 'int' object cannot be cast as 'bool'"),
        (lambda: obj._artifact_schema(include_exprs=None),
         "argument 'include_exprs': 'NoneType' object cannot be cast as 'bool'"),
        (lambda: obj._artifact_schema(exprs=True), f"{owner}._artifact_schema() got an unexpected keyword argument 'exprs'"),
    ]
    for call, text in cases:
        with pytest.raises(TypeError) as info:
            call()
        assert str(info.value) == text


def test_method_order_puts_artifact_schema_after_to_json():
    names = [n for n in vars(_core.PyIrBuilder) if not n.startswith("__")]
    assert names.index("_artifact_schema") == names.index("to_json") + 1
    names = [n for n in vars(_core.PySystemIr) if not n.startswith("__")]
    assert names.index("_artifact_schema") == names.index("to_json") + 1


def test_deep_subsystem_nesting_converts_and_is_released():
    def work(depth):
        b = _core.PyIrBuilder()
        b.begin_system("top")
        # One-letter names: the builder copies each level's path, so longer
        # names only make the setup slower.
        for _ in range(depth):
            b.begin_subsystem("s")
        for _ in range(depth):
            b.end_subsystem()
        b.end_system()
        levels = []
        for ir in (b, b.finalize()):
            node = ir._artifact_schema(include_exprs=False)
            level = 0
            while node["subsystems"]:
                (node,) = node["subsystems"]
                level += 1
                assert node["name"] == "s"
            levels.append(level)
        return levels

    assert on_small_stack(work) == [DEPTH, DEPTH]


def test_deep_expression_chain_converts_and_is_released():
    def work(depth):
        b = chain_builder(depth)
        got = b._artifact_schema()
        return (chain_depth_of_dict(got["blocks"]["Root.b"]["dynamics"]["Root.b::x"]),
                b._artifact_schema(include_exprs=False)["blocks"]["Root.b"]["dynamics"])

    assert on_small_stack(work) == (DEPTH, {})


def test_expressions_too_large_to_write_are_refused_at_once():
    b, _ = doubled_builder()
    with pytest.raises(ValueError) as written:
        b.to_json()
    for owner in (b, b.finalize()):
        with pytest.raises(ValueError) as e:
            owner._artifact_schema()
        assert e.value.args[0] == written.value.args[0]
        assert message_of(e.value) == NODE_CAP_MESSAGE
        assert owner._artifact_schema(include_exprs=False)["blocks"]["Root.b"]["output_exprs"] == {}


# --- A model declared through the builder ----------------------------------------------


def sig(name, path, kind, dim):
    return [("kind", "signal"), ("name", name), ("path", path), ("signal_kind", kind), ("dim", dim),
            ("dtype", "Float"), ("unit", ""), ("description", "")]


def expr_sig(op, dim, args, expr_id):
    inner = [("kind", "expr"), ("op", op), ("args", args), ("kwargs", []), ("shape", dim), ("dtype", "Float"),
             ("expr_id", expr_id)]
    return [("kind", "signal"), ("name", op), ("path", ""), ("signal_kind", "expr"), ("dim", dim),
            ("dtype", "Float"), ("unit", ""), ("description", ""), ("expr", inner), ("expr_id", expr_id)]


def declared_port(name, path, dim, kind, **extra):
    entry = [("name", name), ("path", path), ("dim", dim), ("dtype", "Float"), ("kind", kind),
             ("description", extra.pop("description", "")), ("unit", extra.pop("unit", ""))]
    return entry + list(extra.items())


def test_declared_model():
    b = _core.PyIrBuilder()
    b.begin_system("top")
    u = _core._ks_input("u", [3], unit="m", description="drive")
    b.begin_block("plant", "Plant")
    i = _core._ks_input("i", [3])
    x = _core._ks_state("x", [3], default_value=[0.0, 1.0, 2.0])
    k = _core._ks_param("k", [1], default_value=2)
    y = _core._ks_output("y", x * k, [3])
    _core._ks_dynamics({x: i - x})
    b.end_block()
    _core._ks_connect(u, i)
    _core._ks_system_output("out", y, [3])
    b.end_system()
    raw = b._artifact_schema()
    # Expression ids come from a process-wide counter: take them as found.
    mul_id = raw["blocks"]["Root.plant"]["output_exprs"]["y"]["expr_id"]
    sub_id = raw["blocks"]["Root.plant"]["dynamics"]["Root.plant::x"]["expr_id"]
    x_sig = sig("x", "Root.plant::x", "state", [3])
    mul = expr_sig("mul", [3], [x_sig, sig("k", "Root.plant::k", "param", [1])], mul_id)
    sub = expr_sig("sub", [3], [sig("i", "Root.plant::i", "input", [3]), x_sig], sub_id)
    euclidean = [("manifold", "Euclidean")]
    expected = [
        ("schema", "kestavo.system-ir"),
        ("name", "top"),
        ("blocks", [("Root.plant", [
            ("key", "plant"), ("type_id", "Plant"), ("config", []),
            ("inputs", [("i", declared_port("i", "Root.plant::i", [3], "input", **dict(euclidean)))]),
            ("outputs", [("y", declared_port("y", "Root.plant::y", [3], "output", **dict(euclidean)))]),
            ("states", [("x", declared_port("x", "Root.plant::x", [3], "state", default_value=[0.0, 1.0, 2.0],
                                            manifold="Euclidean"))]),
            ("discrete_states", []),
            ("params", [("k", declared_port("k", "Root.plant::k", [1], "param", default_value=2,
                                            manifold="Euclidean"))]),
            ("effect_output_paths", []),
            ("output_exprs", [("y", mul)]),
            ("dynamics", [("Root.plant::x", sub)]),
            ("next_step", []), ("constraints", []), ("effects", []),
        ])]),
        ("connections", [[("src", "Root::u"), ("dst", "Root.plant::i")],
                         [("src", "Root.plant::y"), ("dst", "Root::out")]]),
        ("system_inputs", [[("name", "u"), ("path", "Root::u"), ("dim", [3]), ("dtype", "Float"),
                            ("description", "drive"), ("unit", "m"), ("signal_kind", "system_input"),
                            ("manifold", "Euclidean")]]),
        ("system_outputs", [[("name", "out"), ("path", "Root::out"), ("dim", [3]), ("dtype", "Float"),
                             ("description", ""), ("unit", ""), ("signal_kind", "system_output"),
                             ("manifold", "Euclidean")]]),
        ("resources", []),
        ("subsystems", []),
    ]
    assert ordered(raw) == expected
