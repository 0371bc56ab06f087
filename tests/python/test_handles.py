"""Block and subsystem handles, as far as they exist before any port is
declared: an empty handle of each kind."""

import copy

import pytest

from builder_support import report
from kestavo_core import _core

SIGNAL_HELP = "List available signals on the block using the block handle's signals attribute"


def missing_text(name, location):
    return report("kestavo::ffi::signal_not_found", f"Signal '{name}' not found on {location}", SIGNAL_HELP)


@pytest.fixture
def handles():
    b = _core.PyIrBuilder()
    b.begin_system("top")
    b.begin_subsystem("eng")
    b.begin_block("plant", "P")
    block = b.end_block()
    sub = b.end_subsystem()
    b.end_system()
    return block, sub


def test_reprs_and_getters(handles):
    block, sub = handles
    assert type(block) is _core.PyBlockHandle
    assert type(sub) is _core.PySubsystemHandle
    assert repr(block) == "BlockHandle(Root.eng.plant)"
    assert block.path == "Root.eng.plant"
    assert repr(sub) == "SubsystemHandle(path='Root.eng', ports=[])"
    assert (sub.path, sub.name) == ("Root.eng", "eng")
    with pytest.raises(AttributeError):
        block.name


@pytest.mark.parametrize(
    "which, location",
    [(0, "block 'Root.eng.plant'"), (1, "subsystem 'eng' (Root.eng)")],
)
def test_a_missing_signal_by_subscript_and_by_attribute(handles, which, location):
    h = handles[which]
    with pytest.raises(KeyError) as info:
        h["y"]
    assert type(info.value) is KeyError
    assert info.value.args == (missing_text("y", location),)
    with pytest.raises(KeyError) as info:
        h.y
    assert isinstance(info.value, AttributeError)
    assert info.value.args == (missing_text("y", location),)
    # str() is the report itself, as for the module's other errors, not
    # KeyError's quoted form of it.
    assert str(info.value) == missing_text("y", location)
    # hasattr and getattr with a default see an absent attribute.
    assert not hasattr(h, "y")
    assert getattr(h, "y", None) is None
    # The ordinary lookup comes first.
    assert h.path == ("Root.eng.plant", "Root.eng")[which]
    assert h.__class__ is type(h)


def test_the_attribute_error_class_is_one_class_not_bound_in_the_module(handles):
    block, sub = handles
    errors = []
    for h in (block, sub, block):
        try:
            h.missing
        except KeyError as e:
            errors.append(type(e))
    assert errors[0] is errors[1] is errors[2]
    assert errors[0].__bases__ == (KeyError, AttributeError)
    assert errors[0].__name__ not in _core.__all__
    assert not hasattr(_core, errors[0].__name__)


@pytest.mark.parametrize("which, param", [(0, "name"), (1, "port_name")])
def test_a_key_that_is_not_a_str(handles, which, param):
    with pytest.raises(TypeError) as info:
        handles[which][1]
    assert str(info.value) == f"argument '{param}': 'int' object cannot be cast as 'str'"


def test_handles_are_not_sequences_or_containers(handles):
    for h in handles:
        with pytest.raises(TypeError):
            len(h)
        with pytest.raises(TypeError):
            iter(h)


def test_deepcopy_no_longer_trips_on_the_missing_attribute(handles):
    # copy looks up __deepcopy__ and __reduce_ex__ with defaults; a KeyError
    # there would escape. What remains is that a handle cannot be pickled.
    with pytest.raises(TypeError) as info:
        copy.deepcopy(handles[0])
    assert "PyBlockHandle" in str(info.value)
