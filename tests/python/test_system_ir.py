"""PyIrBuilder.finalize, iter_blocks, resource_paths and PySystemIr."""

import json

import pytest

from builder_support import builder_report, report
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


# --- JSON ------------------------------------------------------------------------

SERIALIZATION_HELP = "Check the data being serialized or deserialized for correctness"


def serialization_report(message):
    return report("kestavo::ffi::serialization_error", f"Serialization error: {message}", SERIALIZATION_HELP)


def built():
    b = _core.PyIrBuilder()
    b.begin_system("top")
    b.begin_block("b", "B")
    b.end_block()
    b.begin_block("a", "A")
    b.end_block()
    b.begin_subsystem("s")
    b.begin_block("inner", "I")
    b.end_block()
    b.end_subsystem()
    b.end_system()
    return b


def test_builder_to_json_writes_the_current_description_compactly():
    b = built()
    text = b.to_json()
    assert type(text) is str
    doc = json.loads(text)
    assert not any(c in text for c in " \t\r\n")
    assert doc["schema"] == "kestavo.system-ir"
    assert doc["name"] == "top"
    assert sorted(doc["blocks"]) == ["Root.a", "Root.b"]
    assert doc["blocks"]["Root.a"]["type_id"] == "A"
    assert list(doc["subsystems"]) == ["s"]
    assert list(doc["subsystems"]["s"]["blocks"]) == ["Root.s.inner"]
    # The frozen copy writes the same text.
    assert b.finalize().to_json() == text


def test_builder_to_json_inside_a_subsystem_scope():
    b = built()
    b.begin_system("again")
    b.begin_subsystem("t")
    b.begin_block("x", "X")
    b.end_block()
    doc = json.loads(b.to_json())
    assert doc["name"] == "t"
    assert list(doc["blocks"]) == ["Root.t.x"]
    assert doc["subsystems"] == {}
    assert b.resource_paths == []


def test_from_json_keeps_the_exact_source_text():
    compact = built().to_json()
    doc = json.loads(compact)
    # Another key order and white space around and inside.
    reordered = {k: doc[k] for k in reversed(list(doc))}
    text = "  \n\t" + json.dumps(reordered, indent=3) + "\r\n  "
    ir = _core.PySystemIr.from_json(text)
    assert type(ir) is _core.PySystemIr
    assert ir.to_json() == text
    assert ir.to_json() is not text
    assert (ir.name, ir.block_count) == ("top", 2)
    assert repr(ir) == "SystemIR(name='top', blocks=2)"
    assert _core.PySystemIr.from_json(ir_json=compact).to_json() == compact


def test_from_json_takes_schema_and_name_as_read():
    ir = _core.PySystemIr.from_json('{"schema":"other","name":"n"}')
    assert (ir.name, ir.block_count) == ("n", 0)


def test_from_json_argument_errors():
    with pytest.raises(TypeError) as info:
        _core.PySystemIr.from_json(b"{}")
    assert str(info.value) == "argument 'ir_json': 'bytes' object cannot be cast as 'str'"
    with pytest.raises(TypeError) as info:
        _core.PySystemIr.from_json()
    assert str(info.value) == "PySystemIr.from_json() missing 1 required positional argument: 'ir_json'"
    assert _core.PySystemIr.from_json.__text_signature__ == "(ir_json)"
    assert _core.PySystemIr.to_json.__text_signature__ == "($self)"
    assert _core.PyIrBuilder.to_json.__text_signature__ == "($self)"


@pytest.mark.parametrize(
    "text, reader_text",
    [
        ('{"schema":"s","name":"n"}x', "trailing characters at line 1 column 26"),
        ('{"schema":"s"}', "missing field `name` at line 1 column 14"),
        ("", "EOF while parsing a value at line 1 column 0"),
    ],
)
def test_from_json_refusals(text, reader_text):
    with pytest.raises(ValueError) as info:
        _core.PySystemIr.from_json(text)
    assert info.value.args == (serialization_report(f"Invalid SystemIR JSON: {reader_text}"),)


def test_from_json_accepts_trailing_white_space_only():
    text = '{"schema":"s","name":"n"} \n\t\r'
    assert _core.PySystemIr.from_json(text).to_json() == text
