import json

import pytest

from kestavo_core import _core

RED = "\x1b[31m"
CYAN = "\x1b[36m"
RESET = "\x1b[0m"


def invalid_operation_text(name):
    return (
        f"{RED}kestavo::ffi::invalid_operation{RESET}\n"
        "\n"
        f"  {RED}\u00d7{RESET} Invalid operation: '{name}'\n"
        f"{CYAN}  help: {RESET}Use registered_ops() to list all valid Kestavo operations"
    )


def test_registered_ops_json_lists_the_90_names_in_byte_order():
    text = _core.registered_ops_json()
    assert isinstance(text, str)
    assert " " not in text
    names = json.loads(text)
    assert len(names) == 90
    assert names[:6] == ["abs", "acos", "acosh", "add", "add_at", "argmax"]
    assert names[-5:] == ["update_at", "vector", "where", "zeros", "zeros_like"]
    assert names == sorted(names, key=lambda n: n.encode())
    assert names.index("max") < names.index("max_reduce") < names.index("mean")
    assert names.index("min") < names.index("min_reduce")
    assert text == "[" + ",".join(f'"{n}"' for n in names) + "]"


@pytest.mark.parametrize(
    "name, lowering, backend_name",
    [
        ("add", "builtin", None),
        ("sin", "backend", None),
        ("max", "backend", "maximum"),
        ("min", "backend", "minimum"),
        ("max_reduce", "backend", None),
        ("where", "alias", "if_else"),
        ("pow", "alias", "power"),
        ("power", "backend", None),
        ("resource_call", "builtin", None),
    ],
)
def test_get_op_spec(name, lowering, backend_name):
    spec = _core.get_op_spec(name)
    assert type(spec) is _core.PyOpSpec
    assert (spec.name, spec.lowering, spec.backend_name) == (name, lowering, backend_name)
    shown = "None" if backend_name is None else f'Some("{backend_name}")'
    assert repr(spec) == f"PyOpSpec(name='{name}', lowering='{lowering}', backend_name={shown})"


def test_get_op_spec_by_keyword_and_every_registered_name():
    assert _core.get_op_spec(name="pow").backend_name == "power"
    for name in json.loads(_core.registered_ops_json()):
        assert _core.get_op_spec(name).name == name


def test_getters_return_new_objects():
    spec = _core.get_op_spec("where")
    assert spec.name == "where"
    assert spec.name is not spec.name
    assert spec.backend_name is not spec.backend_name
    with pytest.raises(AttributeError):
        spec.name = "other"


# The last name is 60 columns on screen: its colour sequences take none.
@pytest.mark.parametrize("name", ["Add", "maximum", "add ", "", "frobnicate", f"{RED}red{RESET}" * 20])
def test_unknown_operation_raises_value_error_with_the_report(name):
    with pytest.raises(ValueError) as info:
        _core.get_op_spec(name)
    assert type(info.value) is ValueError
    assert info.value.args == (invalid_operation_text(name),)
    assert str(info.value) == invalid_operation_text(name)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: _core.get_op_spec(1), "argument 'name': 'int' object cannot be cast as 'str'"),
        (lambda: _core.get_op_spec(name=None), "argument 'name': 'NoneType' object cannot be cast as 'str'"),
        (lambda: _core.get_op_spec(), "get_op_spec() missing 1 required positional argument: 'name'"),
        (lambda: _core.get_op_spec("add", "sub"), "get_op_spec() takes 1 positional arguments but 2 were given"),
        (lambda: _core.get_op_spec(nam="add"), "get_op_spec() got an unexpected keyword argument 'nam'"),
    ],
)
def test_get_op_spec_argument_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_registered_ops_json_takes_no_arguments():
    with pytest.raises(TypeError):
        _core.registered_ops_json(1)
    with pytest.raises(TypeError):
        _core.registered_ops_json(x=1)


def test_text_signatures():
    assert _core.get_op_spec.__text_signature__ == "(name)"
    assert _core.registered_ops_json.__text_signature__ == "()"
    assert _core.get_op_spec.__doc__
    assert _core.PyOpSpec.__doc__


def test_py_op_spec_class_conventions():
    cls = _core.PyOpSpec
    assert cls.__module__ == "builtins"
    assert cls.__bases__ == (object,)
    assert cls.__qualname__ == "PyOpSpec"
    with pytest.raises(TypeError) as info:
        cls()
    assert str(info.value) == "cannot create 'builtins.PyOpSpec' instances"
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    spec = _core.get_op_spec("add")
    assert not hasattr(spec, "__dict__")
    with pytest.raises(AttributeError):
        spec.extra = 1
    with pytest.raises(TypeError):
        __import__("weakref").ref(spec)
    getters = [key for key, value in vars(cls).items() if type(value).__name__ == "getset_descriptor"]
    assert getters == ["name", "lowering", "backend_name"]


def test_registration_order():
    names = _core.__all__
    assert names.index("PyOpSpec") < names.index("get_op_spec")
    assert names.index("registered_ops_json") == names.index("get_op_spec") + 1


def test_argument_errors_of_the_function_without_parameters():
    with pytest.raises(TypeError) as info:
        _core.registered_ops_json(1)
    assert str(info.value) == "kestavo_core._core.registered_ops_json() takes no arguments (1 given)"
    with pytest.raises(TypeError) as info:
        _core.registered_ops_json(x=1)
    assert str(info.value) == "kestavo_core._core.registered_ops_json() takes no keyword arguments"
