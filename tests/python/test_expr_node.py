"""PyExprNode and PyIndexItem, and the expression dict form."""

import json

import pytest

from kestavo_core import _core
from ir_json_support import block, ordered, signal_json, system


@pytest.mark.parametrize("name", ["PyExprNode", "PyIndexItem"])
def test_class_conventions(name):
    cls = getattr(_core, name)
    assert cls.__bases__ == (object,)
    assert (cls.__module__, cls.__qualname__) == ("builtins", name)
    assert cls.__doc__
    assert "__dict__" not in dir(cls) and "__weakref__" not in dir(cls)
    assert cls.__repr__ is object.__repr__
    with pytest.raises(TypeError) as info:
        cls()
    assert str(info.value) == f"cannot create 'builtins.{name}' instances"
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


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
