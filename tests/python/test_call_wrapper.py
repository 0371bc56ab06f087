"""The call wrapper: a C++ exception other than std::bad_alloc becomes
SystemError with its text, and a builder it interrupts is marked failed;
constructors refuse arguments through it."""

import pytest

from builder_support import builder_report
from kestavo_core import _core

THROWN = "thrown for a test"


def test_a_cxx_exception_becomes_system_error():
    with pytest.raises(SystemError) as info:
        _core._throw_for_test()
    assert type(info.value) is SystemError
    assert info.value.args == (THROWN,)
    # The hook is no part of the module's surface.
    assert "_throw_for_test" not in _core.__all__


def test_a_cxx_exception_in_a_declaration_marks_the_builder_failed():
    b = _core.PyIrBuilder()
    b.begin_system("top")
    b.begin_block("plant", "Plant")
    _core._ks_input("u", [2])
    before = b.to_json()
    with pytest.raises(SystemError) as info:
        _core._throw_for_test(in_builder=True)
    assert info.value.args == (THROWN,)
    # The builder is released, unchanged and marked failed, as after any
    # other failure inside a declaration.
    assert b.to_json() == before
    b.end_block()
    with pytest.raises(ValueError) as info:
        b.end_system()
    assert info.value.args == (builder_report("system construction failed; its IR cannot be finalized."),)
    with pytest.raises(ValueError) as info:
        _core._ks_input("v", [1])
    assert info.value.args == (
        builder_report("ks.input: no active Kestavo builder. Declarations must run inside @ks.system or @ks.block."),
    )


@pytest.mark.parametrize("cls", [_core.PyIrBuilder, _core.PyCompiler])
@pytest.mark.parametrize("args, kwargs", [((1,), {}), ((), {"x": 1})])
def test_constructors_refuse_arguments(cls, args, kwargs):
    with pytest.raises(TypeError) as info:
        cls(*args, **kwargs)
    assert str(info.value) == f"{cls.__name__}() takes no arguments"
    assert type(cls()) is cls
