"""The runtime error hooks."""

import pytest

from builder_support import report
from kestavo_core import _core

HOOKS = [
    (
        "raise_missing_output_error",
        "port_name",
        "Missing output in block '{}': output '{}' was not computed",
        "kestavo::runtime::missing_output",
        "Ensure compute_input_dep_outputs() or compute_state_dep_outputs() returns a dict containing key '{}'",
    ),
    (
        "raise_missing_derivative_error",
        "state_name",
        "Missing derivative in block '{}': derivative for state '{}' was not computed",
        "kestavo::runtime::missing_derivative",
        "Ensure compute_derivatives() returns a dict containing key '{}'",
    ),
    (
        "raise_missing_next_state_error",
        "state_name",
        "Missing next step in block '{}': next step for discrete state '{}' was not computed",
        "kestavo::runtime::missing_next_step",
        "Ensure compute_next_step() returns a dict containing key '{}'",
    ),
]


@pytest.mark.parametrize("name, second, message, code, help_text", HOOKS, ids=[h[0] for h in HOOKS])
@pytest.mark.parametrize("by_keyword", [False, True])
@pytest.mark.parametrize("block, port", [("Root.plant", "y"), ("", "")])
def test_hook_raises_the_error(name, second, message, code, help_text, by_keyword, block, port):
    hook = getattr(_core, name)
    with pytest.raises(ValueError) as info:
        if by_keyword:
            hook(**{"block_path": block, second: port})
        else:
            hook(block, port)
    assert type(info.value) is ValueError
    assert info.value.args == (report(code, message.format(block, port), help_text.format(port)),)


@pytest.mark.parametrize("name, second", [(h[0], h[1]) for h in HOOKS])
def test_hook_argument_errors(name, second):
    hook = getattr(_core, name)
    cases = [
        ((1, "y"), {}, "argument 'block_path': 'int' object cannot be cast as 'str'"),
        (("Root.p", None), {}, f"argument '{second}': 'NoneType' object cannot be cast as 'str'"),
        ((1, 2), {}, "argument 'block_path': 'int' object cannot be cast as 'str'"),
        (("Root.p",), {}, f"{name}() missing 1 required positional argument: '{second}'"),
        ((), {"block_path": "p", second: "y", "extra": 1}, f"{name}() got an unexpected keyword argument 'extra'"),
    ]
    for args, kwargs, text in cases:
        with pytest.raises(TypeError) as info:
            hook(*args, **kwargs)
        assert str(info.value) == text
