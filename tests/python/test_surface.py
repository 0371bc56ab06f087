"""The module's surface: registration order, class conventions, text
signatures."""

import pytest

from kestavo_core import _core
from plan_models import demo_plan

# Every name the module binds, in registration order.
FULL_ORDER = [
    "PyBlockHandle", "PyOpSpec", "PyResource", "PySignal", "PySubsystemHandle", "PySystemIr",
    "expr", "get_op_spec", "registered_ops_json",
    "PyBlockInterface", "PyPortSpec", "PyIrBuilder",
    "_ks_connect", "_ks_constrain", "_ks_dstate", "_ks_dynamics", "_ks_effects", "_ks_input", "_ks_jacobian",
    "_ks_next_step", "_ks_output", "_ks_param", "_ks_resource", "_ks_state", "_ks_system_output",
    "_get_current_builder",
    "PyCompiler", "PyDiagnostic", "PyBlockExecutionSlice", "PyBlockProgram", "PyBlockProgramEntry",
    "PyCompiledPlan", "PyExecutionSlice", "PyExprNode", "PyIndexItem", "PyJacobianPlan", "PyPortMetadata",
    "PyBlockContext", "PyEffectLayout", "PyExecutionSchedule", "PyManifoldSegment", "PyModelDimensions",
    "PyRouting", "PySignalMapping", "PySlicePlan", "PyVariableRefPlan", "PyVariableSpacePlan", "PyVectorLayout",
    "raise_missing_derivative_error", "raise_missing_next_state_error", "raise_missing_output_error",
]

# What this module binds so far, at least.
BOUND_HERE = [
    "PyBlockHandle", "PyOpSpec", "PyResource", "PySignal", "PySubsystemHandle", "PySystemIr",
    "get_op_spec", "registered_ops_json", "PyIrBuilder", "_get_current_builder",
    "raise_missing_derivative_error", "raise_missing_next_state_error", "raise_missing_output_error",
]

# Every class, bound ones in registration order, then the iterator classes
# that are made on first use and never bound.
CLASSES = [name for name in FULL_ORDER if name.startswith("Py")]
ITERATORS = {
    "PyExecutionScheduleIterator": lambda plan: plan.execution_schedule,
    "PySignalMappingIterator": lambda plan: plan.layout.inputs,
    "PySlicePlanIterator": lambda plan: plan.parameters_plan,
    "PyEffectLayoutIterator": lambda plan: plan.effect_layout,
}
CONSTRUCTIBLE = ["PyIrBuilder", "PyCompiler"]
# Plain data classes, without a repr of their own.
DEFAULT_REPR = ["PyBlockContext", "PyBlockProgram", "PyBlockProgramEntry", "PyExecutionSlice",
                "PyBlockExecutionSlice", "PyJacobianPlan", "PyExprNode", "PyIndexItem"]

def test_the_full_order_has_51_names():
    assert len(FULL_ORDER) == len(set(FULL_ORDER)) == 51


def test_all_follows_the_registration_order():
    bound = set(_core.__all__)
    assert set(BOUND_HERE) <= bound
    assert bound <= set(FULL_ORDER)
    assert _core.__all__ == [name for name in FULL_ORDER if name in bound]


def test_logging_is_imported_with_the_module():
    import sys

    assert "logging" in sys.modules


def class_named(name):
    if name not in ITERATORS:
        return getattr(_core, name)
    assert not hasattr(_core, name)
    return type(iter(ITERATORS[name](demo_plan())))


@pytest.mark.parametrize("name", CLASSES + list(ITERATORS))
def test_class_conventions(name):
    cls = class_named(name)
    assert cls.__name__ == name and cls.__bases__ == (object,)
    assert (cls.__module__, cls.__qualname__) == ("builtins", name)
    assert cls.__doc__
    assert "__dict__" not in dir(cls) and "__weakref__" not in dir(cls)
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    if name in DEFAULT_REPR:
        assert cls.__repr__ is object.__repr__
    if name == "PyCompiler":
        assert cls.__text_signature__ == "()"
    if name in CONSTRUCTIBLE:
        return
    with pytest.raises(TypeError) as info:
        cls()
    assert str(info.value) == f"cannot create 'builtins.{name}' instances"

def test_builder_instances_have_no_dict_and_no_weak_reference():
    import weakref

    b = _core.PyIrBuilder()
    with pytest.raises(AttributeError):
        b.__dict__
    with pytest.raises(AttributeError):
        b.anything = 1
    with pytest.raises(TypeError):
        weakref.ref(b)


def test_builder_constructor_takes_no_arguments():
    assert _core.PyIrBuilder.__text_signature__ == "()"
    for args, kwargs in [((1,), {}), ((), {"name": "x"})]:
        with pytest.raises(TypeError) as info:
            _core.PyIrBuilder(*args, **kwargs)
        assert str(info.value) == "PyIrBuilder() takes no arguments"


@pytest.mark.parametrize(
    "owner, name, signature",
    [
        ("PyIrBuilder", "begin_system", "($self, name)"),
        ("PyIrBuilder", "end_system", "($self)"),
        ("PyIrBuilder", "begin_subsystem", "($self, name)"),
        ("PyIrBuilder", "end_subsystem", "($self)"),
        ("PyIrBuilder", "begin_block", "($self, name, type_id)"),
        ("PyIrBuilder", "_mark_failed", "($self)"),
        ("PyIrBuilder", "end_block", "($self)"),
        ("PyIrBuilder", "finalize", "($self)"),
        ("PyIrBuilder", "iter_blocks", "($self)"),
        (None, "_get_current_builder", "()"),
        (None, "get_op_spec", "(name)"),
        (None, "registered_ops_json", "()"),
        (None, "raise_missing_derivative_error", "(block_path, state_name)"),
        (None, "raise_missing_next_state_error", "(block_path, state_name)"),
        (None, "raise_missing_output_error", "(block_path, port_name)"),
    ],
)
def test_text_signatures(owner, name, signature):
    obj = getattr(getattr(_core, owner) if owner else _core, name)
    # The interpreter reads the signature off the docstring's first lines
    # only when they are the name, the signature, "--" and an empty line.
    assert obj.__text_signature__ == signature
    assert obj.__doc__ or name == "_mark_failed"


def test_mark_failed_doc_holds_only_the_signature():
    assert _core.PyIrBuilder._mark_failed.__doc__ is None
    assert _core.PyIrBuilder._mark_failed.__text_signature__ == "($self)"


@pytest.mark.parametrize(
    "call, text",
    [
        (lambda: _core._get_current_builder(1), "kestavo_core._core._get_current_builder() takes no arguments (1 given)"),
        (lambda: _core.PyIrBuilder().end_system(1), "PyIrBuilder.end_system() takes no arguments (1 given)"),
        (lambda: _core.PyIrBuilder().finalize(x=1), "PyIrBuilder.finalize() takes no keyword arguments"),
        (lambda: _core.PyIrBuilder().begin_system(), "PyIrBuilder.begin_system() missing 1 required positional argument: 'name'"),
        (lambda: _core.PyIrBuilder().begin_system(1), "argument 'name': 'int' object cannot be cast as 'str'"),
        (lambda: _core.PyIrBuilder().begin_block("a", None), "argument 'type_id': 'NoneType' object cannot be cast as 'str'"),
        (lambda: _core.PyIrBuilder().begin_block("a", "T", "U"), "PyIrBuilder.begin_block() takes 2 positional arguments but 3 were given"),
    ],
)
def test_argument_errors_use_the_interpreters_texts(call, text):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == text
