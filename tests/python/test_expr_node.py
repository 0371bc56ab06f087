"""PyExprNode and PyIndexItem, and the expression dict form."""

import json

import pytest

from deep_support import DEPTH, chain_builder, chain_depth_of_dict, doubled_builder, on_small_stack
from kestavo_core import _core
from ir_json_support import block, ordered, signal_json, system


def test_surface_of_the_classes():
    getters = ["kind", "name", "path", "signal_kind", "dim", "dtype", "unit", "description", "expr", "expr_id",
               "op", "args", "kwargs", "shape", "value", "items", "index_items", "resource_kind", "data"]
    assert [n for n in vars(_core.PyExprNode) if not n.startswith("__")] == ["to_dict"] + getters
    assert _core.PyExprNode.to_dict.__text_signature__ == "($self)"
    assert [n for n in vars(_core.PyIndexItem) if not n.startswith("__")] == ["kind", "value", "start", "stop",
                                                                               "step"]
    for cls, names in ((_core.PyExprNode, getters), (_core.PyIndexItem, ["kind", "value"])):
        assert all(getattr(cls, n).__doc__ for n in names)


# --- The dict form, through the expression maps of a description -------------------

SIGNAL_X = signal_json("x", "Root.b::x", "state", [2, 3], dtype="Bool", unit="rad", description="angle",
                       expr_id="e3")
X_DICT = [("kind", "signal"), ("name", "x"), ("path", "Root.b::x"), ("signal_kind", "state"), ("dim", [2, 3]),
          ("dtype", "Bool"), ("unit", "rad"), ("description", "angle"), ("expr_id", "e3")]

DICT_FORMS = [
    ("bare expr", {"kind": "expr", "op": "neg", "args": [], "kwargs": {}, "shape": None, "dtype": None,
                   "expr_id": None},
     [("kind", "expr"), ("op", "neg"), ("args", []), ("kwargs", [])]),
    ("full expr", {"kind": "expr", "op": "sum", "args": [SIGNAL_X, {"kind": "list", "items": []}],
                   "kwargs": {"keepdims": {"kind": "literal", "dtype": "Bool", "shape": [1], "value": True},
                              "axis": {"kind": "literal", "dtype": "Float", "shape": [1], "value": -1}},
                   "shape": [3], "dtype": "Float", "expr_id": "e9"},
     [("kind", "expr"), ("op", "sum"), ("args", [X_DICT, [("kind", "list"), ("items", [])]]),
      ("kwargs", [("axis", [("kind", "literal"), ("dtype", "Float"), ("shape", [1]), ("value", -1)]),
                  ("keepdims", [("kind", "literal"), ("dtype", "Bool"), ("shape", [1]), ("value", True)])]),
      ("shape", [3]), ("dtype", "Float"), ("expr_id", "e9")]),
    ("index", {"kind": "index", "items": [{"kind": "integer", "value": 1}, {"kind": "slice", "start": 2},
                                          {"kind": "slice", "start": None, "stop": -1, "step": 3}]},
     [("kind", "index"), ("items", [[("kind", "integer"), ("value", 1)],
                                    [("kind", "slice"), ("start", 2), ("stop", None), ("step", None)],
                                    [("kind", "slice"), ("start", None), ("stop", -1), ("step", 3)]])]),
    ("scalar signal with a bound expression",
     signal_json("y", "Root.b::y", "output", [1], expr={"kind": "list", "items": [SIGNAL_X]}),
     [("kind", "signal"), ("name", "y"), ("path", "Root.b::y"), ("signal_kind", "output"), ("dim", [1]),
      ("dtype", "Float"), ("unit", ""), ("description", ""), ("expr", [("kind", "list"), ("items", [X_DICT])])]),
    ("literal", {"kind": "literal", "dtype": "Float", "shape": [2], "value": {"b": [None, 2.0], "a": "t"}},
     [("kind", "literal"), ("dtype", "Float"), ("shape", [2]), ("value", [("a", "t"), ("b", [None, 2.0])])]),
    ("resource with output shape", {"kind": "resource", "path": "Root.r", "name": "r",
                                    "resource_kind": "interpolator", "output_dim": [2, 2]},
     [("kind", "resource"), ("path", "Root.r"), ("name", "r"), ("resource_kind", "interpolator"),
      ("output_dim", [2, 2])]),
    ("resource without output shape", {"kind": "resource", "path": "Root.r", "name": "r",
                                       "resource_kind": "interpolator", "output_dim": None},
     [("kind", "resource"), ("path", "Root.r"), ("name", "r"), ("resource_kind", "interpolator")]),
]


@pytest.mark.parametrize("node, expected", [row[1:] for row in DICT_FORMS], ids=[row[0] for row in DICT_FORMS])
def test_dict_form(node, expected):
    doc = system("s", blocks={"Root.b": block("b", "T", effects={"e": node})})
    ir = _core.PySystemIr.from_json(json.dumps(doc))
    assert ordered(ir._artifact_schema()["blocks"]["Root.b"]["effects"]["e"]) == expected


# --- Views of compiled expressions ----------------------------------------------------

@pytest.fixture(scope="module")
def effects():
    b = _core.PyIrBuilder()
    b.begin_system("top")
    b.begin_block("plant", "Plant")
    x = _core._ks_state("x", [3], unit="rad", description="angle")
    table = _core._ks_resource("Root.plant.tab", "tab", "interpolator", data={"g": [0, 1]}, input_dims=[[1]],
                               output_dim=[2])
    _core._ks_effects({"index": x[1], "slice": x[0:2], "sum": _core.expr("add", [x, x], 1.5),
                       "call": table(x[0])})
    b.end_block()
    b.end_system()
    plan = _core.PyCompiler().compile_from_builder(b)
    return plan.block_program("Root.plant").effects


def nodes_by_kind(effects):
    total = effects["sum"]
    return {
        "list": total.expr.args[0],
        "index": effects["index"].expr.args[1],
        "expr": total.expr,
        "signal": total,
        "literal": total.expr.args[1],
        "resource": effects["call"].expr.kwargs["resource"],
    }


def shown(value):
    """Views as ("node", kind) or ("item", kind), inside lists and dicts."""
    if type(value) is _core.PyExprNode:
        return ("node", value.kind)
    if type(value) is _core.PyIndexItem:
        return ("item", value.kind)
    if type(value) is list:
        return [shown(v) for v in value]
    if type(value) is dict:
        return {k: shown(v) for k, v in value.items()}
    return value


X_NODE = ("node", "signal")
ID = object()  # an expression id: a str from the process-wide counter

#         getter           list          index             expr                       signal     literal   resource
GETTERS = [
    ("kind",          "list",       "index",          "expr",                    "signal",  "literal", "resource"),
    ("name",          None,         None,             None,                      "add",     None,      "tab"),
    ("path",          None,         None,             None,                      "",        None,      "Root.plant.tab"),
    ("signal_kind",   None,         None,             None,                      "expr",    None,      None),
    ("dim",           None,         None,             None,                      [2, 3],    None,      None),
    ("dtype",         None,         None,             "Float",                   "Float",   "Float",   None),
    ("unit",          None,         None,             None,                      "",        None,      None),
    ("description",   None,         None,             None,                      "",        None,      None),
    ("expr",          None,         None,             None,                      ("node", "expr"), None, None),
    ("expr_id",       None,         None,             ID,                        ID,        None,      None),
    ("op",            None,         None,             "add",                     None,      None,      None),
    ("args",          None,         None,             [("node", "list"), ("node", "literal")], None, None, None),
    ("kwargs",        None,         None,             {},                        None,      None,      None),
    ("shape",         None,         None,             [2, 3],                    None,      [1],       None),
    ("value",         None,         None,             None,                      None,      1.5,       None),
    ("items",         [X_NODE, X_NODE], None,         None,                      None,      None,      None),
    ("index_items",   None,         [("item", "integer")], None,                 None,      None,      None),
    ("resource_kind", None,         None,             None,                      None,      None,      "interpolator"),
    ("data",          None,         None,             None,                      None,      1.5,       {}),
]
KINDS = ["list", "index", "expr", "signal", "literal", "resource"]


def test_getter_table_lists_every_getter():
    assert [row[0] for row in GETTERS] == [n for n in vars(_core.PyExprNode) if not n.startswith("__")][1:]


@pytest.mark.parametrize("row", GETTERS, ids=[row[0] for row in GETTERS])
def test_getters_for_every_kind(effects, row):
    nodes = nodes_by_kind(effects)
    for kind, expected in zip(KINDS, row[1:]):
        got = getattr(nodes[kind], row[0])
        if expected is ID:
            assert type(got) is str and got.startswith("e"), (kind, got)
        else:
            assert shown(got) == expected and type(shown(got)) is type(expected), (kind, got)


def test_signal_fields_and_nested_views(effects):
    x = effects["sum"].expr.args[0].items[0]
    assert (x.name, x.path, x.signal_kind, x.dim, x.dtype, x.unit, x.description, x.expr, x.expr_id) == (
        "x", "Root.plant::x", "state", [3], "Float", "rad", "angle", None, None)
    call = effects["call"].expr
    assert shown(call.kwargs) == {"resource": ("node", "resource")}
    assert call.kwargs["resource"].to_dict() == {"kind": "resource", "path": "Root.plant.tab", "name": "tab",
                                                 "resource_kind": "interpolator", "output_dim": [2]}
    first, second = call.args, call.args
    assert first is not second and first[0] is not second[0]
    first.clear()
    assert len(call.args) == 1
    literal = effects["sum"].expr.args[1]
    assert literal.value == literal.data == 1.5
    resource = call.kwargs["resource"]
    assert resource.data == {} and resource.data is not resource.data


@pytest.mark.parametrize(
    "effect, fields",
    [("index", [("integer", 1, None, None, None)]), ("slice", [("slice", None, 0, 2, None)])],
)
def test_index_items(effects, effect, fields):
    node = effects[effect].expr.args[1]
    assert node.items is None
    got = node.index_items
    assert all(type(i) is _core.PyIndexItem for i in got)
    assert [(i.kind, i.value, i.start, i.stop, i.step) for i in got] == fields
    assert node.index_items is not got


def test_to_dict_of_a_compiled_expression(effects):
    node = effects["sum"]
    expr_id = node.expr_id
    x = {"kind": "signal", "name": "x", "path": "Root.plant::x", "signal_kind": "state", "dim": [3],
         "dtype": "Float", "unit": "rad", "description": "angle"}
    expected = {"kind": "signal", "name": "add", "path": "", "signal_kind": "expr", "dim": [2, 3], "dtype": "Float",
                "unit": "", "description": "",
                "expr": {"kind": "expr", "op": "add",
                         "args": [{"kind": "list", "items": [x, x]},
                                  {"kind": "literal", "dtype": "Float", "shape": [1], "value": 1.5}],
                         "kwargs": {}, "shape": [2, 3], "dtype": "Float", "expr_id": expr_id},
                "expr_id": expr_id}
    got = node.to_dict()
    assert ordered(got) == ordered(expected)
    assert node.to_dict() is not got


def test_a_deep_chain_through_views():
    def work(depth):
        plan = _core.PyCompiler().compile_from_builder(chain_builder(depth))
        (entry,) = plan.block_program("Root.b").dynamics_entries
        root = entry.expr
        dict_depth = chain_depth_of_dict(root.to_dict())
        # Each step shares its node: the walk is linear in the depth.
        node, view_depth = root, 0
        while node.expr is not None:
            node = node.expr.args[0]
            view_depth += 1
        return dict_depth, view_depth, node.path

    assert on_small_stack(work) == (DEPTH, DEPTH, "Root.b::x")


def test_to_dict_refuses_trees_too_large_to_write_at_once():
    b, _ = doubled_builder()
    with pytest.raises(ValueError) as written:
        b.to_json()
    root = _core.PyCompiler().compile_from_builder(b).block_program("Root.b").state_outputs["y"]
    with pytest.raises(ValueError) as e:
        root.to_dict()
    assert e.value.args[0] == written.value.args[0]
    # Its parts are views that share their nodes: reading them expands nothing.
    assert root.expr.args[0].expr.op == "add"
