"""PyIrBuilder.finalize, iter_blocks, resource_paths and PySystemIr."""

import pytest

from builder_support import builder_report
from kestavo_core import _core


def test_finalize_a_new_builder():
    ir = _core.PyIrBuilder().finalize()
    assert type(ir) is _core.PySystemIr
    assert (ir.name, ir.block_count) == ("", 0)
    assert repr(ir) == "SystemIR(name='', blocks=0)"


def test_finalize_checks_the_failed_flag_before_the_scope():
    b = _core.PyIrBuilder()
    b.begin_system("top")
    with pytest.raises(ValueError) as info:
        b.finalize()
    assert info.value.args[0] == builder_report("Cannot finalize: scope stack is not empty.")
    b._mark_failed()
    with pytest.raises(ValueError) as info:
        b.finalize()
    assert info.value.args[0] == builder_report("system construction failed; its IR cannot be finalized.")
    with pytest.raises(ValueError):
        b.end_system()


def test_finalize_returns_independent_copies():
    b = _core.PyIrBuilder()
    b.begin_system("a'b")
    b.begin_block("p", "T")
    b.end_block()
    b.begin_subsystem("s")
    b.begin_block("q", "T")
    b.end_block()
    b.end_subsystem()
    b.end_system()
    first = b.finalize()
    second = b.finalize()
    assert first is not second
    assert repr(first) == repr(second) == "SystemIR(name='a'b', blocks=1)"
    b.begin_system("grown")
    b.begin_block("r", "T")
    b.end_block()
    b.end_system()
    assert (first.name, first.block_count) == ("a'b", 1)
    assert (b.name, b.block_count) == ("grown", 2)


def test_iter_blocks_in_byte_order_of_paths_without_subsystem_blocks():
    b = _core.PyIrBuilder()
    b.begin_system("top")
    for name, type_id in [("b", "B"), ("a", "A"), ("\u00e9", "E"), ("Z", "z"), ("a:b", "AB")]:
        b.begin_block(name, type_id)
        b.end_block()
    b.begin_subsystem("s")
    b.begin_block("inner", "I")
    b.end_block()
    b.end_subsystem()
    blocks = b.iter_blocks()
    assert blocks == [
        ("Root.Z", "Z", "z"),
        ("Root.a", "a", "A"),
        ("Root.a:b", "a:b", "AB"),
        ("Root.b", "b", "B"),
        ("Root.\u00e9", "\u00e9", "E"),
    ]
    assert all(type(t) is tuple and all(type(x) is str for x in t) for t in blocks)
    b.end_system()
