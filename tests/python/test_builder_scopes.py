"""PyIrBuilder's scope machine, the thread's current builder and the failed
flag."""

import gc
import sys
import threading

import pytest

from builder_support import builder_report, message_of
from kestavo_core import _core

BAD_NAME = "Builder error: declaration names must be non-empty and cannot contain '.' or '::'."
SYS_REFUSED = "Builder error: begin_system: already inside a scope."
SUB_REFUSED = "Builder error: begin_subsystem: must be inside a system or subsystem scope."
BLK_REFUSED = "Builder error: begin_block: blocks must be inside a system or subsystem scope."
ENDB_REFUSED = "Builder error: end_block: not in a block scope."
ENDS_REFUSED = "Builder error: end_subsystem: not in a subsystem scope."
ENDY_REFUSED = "Builder error: end_system: not in a system scope."
FAILED = "Builder error: system construction failed; its IR cannot be finalized."
NO_SCOPE = "Builder error: No active scope."
NO_BUILDER = "Builder error: No active builder. Declarations must run inside @ks.system or @ks.block."


@pytest.fixture(autouse=True)
def empty_slot():
    """Each test starts and ends with no current builder on this thread."""
    _clear_slot()
    yield
    _clear_slot()


def _clear_slot():
    try:
        b = _core._get_current_builder()
    except ValueError:
        return
    # Closing the current builder's system scope empties the slot.
    while True:
        try:
            b.end_system()
            break
        except ValueError as e:
            if message_of(e) == FAILED:
                break
            for end in (b.end_block, b.end_subsystem):
                try:
                    end()
                except ValueError:
                    pass


def in_state(state):
    b = _core.PyIrBuilder()
    if state == "none":
        return b
    b.begin_system("top")
    if state == "system":
        return b
    b.begin_subsystem("sub")
    if state == "subsystem":
        return b
    b.begin_block("blk", "T")
    return b


def scope_of(b):
    try:
        return (b.scope_kind, b.scope_path)
    except ValueError as e:
        assert message_of(e) == NO_SCOPE
        return ("none", None)


CALLS = {
    "begin_system": lambda b: b.begin_system("again"),
    "begin_subsystem": lambda b: b.begin_subsystem("nested"),
    "begin_block": lambda b: b.begin_block("plant", "T"),
    "end_block": lambda b: b.end_block(),
    "end_subsystem": lambda b: b.end_subsystem(),
    "end_system": lambda b: b.end_system(),
}

# (state, call) -> (result or message, scope afterwards)
TABLE = [
    ("none", "begin_system", None, ("system", "Root")),
    ("none", "begin_subsystem", SUB_REFUSED, ("none", None)),
    ("none", "begin_block", BLK_REFUSED, ("none", None)),
    ("none", "end_block", ENDB_REFUSED, ("none", None)),
    ("none", "end_subsystem", ENDS_REFUSED, ("none", None)),
    ("none", "end_system", ENDY_REFUSED, ("none", None)),
    ("system", "begin_system", SYS_REFUSED, ("system", "Root")),
    ("system", "begin_subsystem", "Root.nested", ("subsystem", "Root.nested")),
    ("system", "begin_block", "Root.plant", ("block", "Root.plant")),
    ("system", "end_block", ENDB_REFUSED, ("system", "Root")),
    ("system", "end_subsystem", ENDS_REFUSED, ("system", "Root")),
    ("system", "end_system", None, ("none", None)),
    ("subsystem", "begin_system", SYS_REFUSED, ("subsystem", "Root.sub")),
    ("subsystem", "begin_subsystem", "Root.sub.nested", ("subsystem", "Root.sub.nested")),
    ("subsystem", "begin_block", "Root.sub.plant", ("block", "Root.sub.plant")),
    ("subsystem", "end_block", ENDB_REFUSED, ("subsystem", "Root.sub")),
    ("subsystem", "end_subsystem", "handle", ("system", "Root")),
    ("subsystem", "end_system", ENDY_REFUSED, ("subsystem", "Root.sub")),
    ("block", "begin_system", SYS_REFUSED, ("block", "Root.sub.blk")),
    ("block", "begin_subsystem", SUB_REFUSED, ("block", "Root.sub.blk")),
    ("block", "begin_block", BLK_REFUSED, ("block", "Root.sub.blk")),
    ("block", "end_block", "handle", ("subsystem", "Root.sub")),
    ("block", "end_subsystem", ENDS_REFUSED, ("block", "Root.sub.blk")),
    ("block", "end_system", ENDY_REFUSED, ("block", "Root.sub.blk")),
]


def test_the_table_covers_every_cell():
    assert {(s, c) for s, c, _, _ in TABLE} == {
        (s, c) for s in ("none", "system", "subsystem", "block") for c in CALLS
    }


@pytest.mark.parametrize("state, call, result, after", TABLE, ids=[f"{s}-{c}" for s, c, _, _ in TABLE])
def test_transition(state, call, result, after):
    b = in_state(state)
    before = (repr(b), scope_of(b))
    if result is not None and result.startswith("Builder error: "):
        with pytest.raises(ValueError) as info:
            CALLS[call](b)
        assert message_of(info.value) == result
        assert "kestavo::ffi::builder_error" in info.value.args[0]
        assert (repr(b), scope_of(b)) == before
    else:
        got = CALLS[call](b)
        if result == "handle":
            assert type(got) in (_core.PyBlockHandle, _core.PySubsystemHandle)
        else:
            assert got == result
    assert scope_of(b) == after


@pytest.mark.parametrize("state", ["none", "system", "subsystem", "block"])
@pytest.mark.parametrize("name", ["", "a.b", "a::b", "::", "."])
def test_the_name_is_checked_first(state, name):
    b = in_state(state)
    for call in (lambda: b.begin_system(name), lambda: b.begin_subsystem(name), lambda: b.begin_block(name, "T")):
        with pytest.raises(ValueError) as info:
            call()
        assert message_of(info.value) == BAD_NAME


def test_one_whole_report_text():
    b = in_state("system")
    with pytest.raises(ValueError) as info:
        b.begin_system("x")
    assert info.value.args[0] == (
        "\x1b[31mkestavo::ffi::builder_error\x1b[0m\n"
        "\n"
        "  \x1b[31m\u00d7\x1b[0m Builder error: begin_system: already inside a scope.\n"
        "\x1b[36m  help: \x1b[0mThis is an internal builder error. Check the builder scope and state before "
        "calling this method."
    )
    assert str(info.value) == info.value.args[0]
    assert info.value.args[0] == builder_report("begin_system: already inside a scope.")


def test_a_new_builder():
    b = _core.PyIrBuilder()
    assert b.name == ""
    assert b.block_count == 0
    assert repr(b) == "PyIrBuilder(name='', blocks=0, scope=none)"
    for attr in ("scope_kind", "scope_path"):
        with pytest.raises(ValueError) as info:
            getattr(b, attr)
        assert info.value.args[0] == builder_report("No active scope.")
    assert b.iter_blocks() == []
    assert b.resource_paths == []


def test_names_and_paths():
    b = in_state("system")
    assert b.begin_block("a:b", "") == "Root.a:b"
    b.end_block()
    assert b.begin_block("c", "x.y::z") == "Root.c"
    assert b.iter_blocks()[-1] == ("Root.c", "c", "x.y::z")
    b.end_block()
    assert b.begin_subsystem("engine") == "Root.engine"
    assert b.begin_block("plant", "P") == "Root.engine.plant"
    assert repr(b) == "PyIrBuilder(name='engine', blocks=1, scope=block)"
    assert b.iter_blocks() == [("Root.engine.plant", "plant", "P")]


@pytest.mark.parametrize("first, second", [("block", "subsystem"), ("subsystem", "block"), ("block", "block"),
                                           ("subsystem", "subsystem")])
def test_a_name_is_used_once_per_scope(first, second):
    b = in_state("system")
    opens = {"block": lambda n: b.begin_block(n, "T"), "subsystem": b.begin_subsystem}
    closes = {"block": b.end_block, "subsystem": b.end_subsystem}
    opens[first]("x")
    closes[first]()
    with pytest.raises(ValueError) as info:
        opens[second]("x")
    assert message_of(info.value) == "Builder error: declaration name 'x' is already used in this parent scope."
    # Another scope may use it.
    b.begin_subsystem("other")
    assert opens[second]("x") == "Root.other.x"


def test_subsystem_scope_queries_see_the_subsystems_own_description():
    b = in_state("system")
    b.begin_block("a", "T")
    b.end_block()
    b.begin_subsystem("engine")
    assert b.name == "engine"
    assert b.block_count == 0
    b.begin_block("p", "T")
    b.end_block()
    b.begin_block("q", "T")
    b.end_block()
    assert b.block_count == 2
    assert [p for p, _, _ in b.iter_blocks()] == ["Root.engine.p", "Root.engine.q"]
    with pytest.raises(ValueError) as info:
        b.finalize()
    assert message_of(info.value) == "Builder error: Cannot finalize: scope stack is not empty."
    b.end_subsystem()
    assert b.name == "top"
    assert b.block_count == 1
    assert b.iter_blocks() == [("Root.a", "a", "T")]


def test_end_system_with_an_open_scope_changes_nothing():
    b = in_state("block")
    with pytest.raises(ValueError) as info:
        b.end_system()
    assert message_of(info.value) == ENDY_REFUSED
    assert _core._get_current_builder() is b
    assert scope_of(b) == ("block", "Root.sub.blk")


def test_the_failed_builder_flow():
    b = in_state("system")
    b._mark_failed()
    assert b.begin_block("p", "T") == "Root.p"  # declarations still work
    b.end_block()
    with pytest.raises(ValueError) as info:
        b.end_system()
    assert info.value.args[0] == builder_report("system construction failed; its IR cannot be finalized.")
    assert scope_of(b) == ("none", None)
    with pytest.raises(ValueError) as info:
        _core._get_current_builder()
    assert message_of(info.value) == NO_BUILDER
    with pytest.raises(ValueError) as info:
        b.end_system()
    assert message_of(info.value) == ENDY_REFUSED
    with pytest.raises(ValueError) as info:
        b.finalize()
    assert message_of(info.value) == FAILED
    # Reopening keeps the flag: closing fails again.
    b.begin_system("again")
    with pytest.raises(ValueError) as info:
        b.end_system()
    assert message_of(info.value) == FAILED


def test_reopening_keeps_the_blocks():
    b = in_state("system")
    b.begin_block("p", "T")
    b.end_block()
    b.end_system()
    first = b.finalize()
    b.begin_system("second")
    assert b.block_count == 1
    assert b.name == "second"
    b.begin_block("q", "T")
    b.end_block()
    b.end_system()
    assert b.block_count == 2
    assert (first.name, first.block_count) == ("top", 1)
    second = b.finalize()
    assert second is not first
    assert (second.name, second.block_count) == ("second", 2)


def test_the_current_builder_slot():
    with pytest.raises(ValueError) as info:
        _core._get_current_builder()
    assert info.value.args[0] == builder_report(
        "No active builder. Declarations must run inside @ks.system or @ks.block."
    )
    b = _core.PyIrBuilder()
    b.begin_system("top")
    assert _core._get_current_builder() is b
    b.end_system()
    with pytest.raises(ValueError):
        _core._get_current_builder()


def test_two_builders_on_one_thread():
    a = _core.PyIrBuilder()
    b = _core.PyIrBuilder()
    a.begin_system("a")
    b.begin_system("b")
    assert _core._get_current_builder() is b
    # A's end_system empties the slot although B is still open.
    a.end_system()
    with pytest.raises(ValueError) as info:
        _core._get_current_builder()
    assert message_of(info.value) == NO_BUILDER
    assert scope_of(b) == ("system", "Root")
    b.end_system()
    assert scope_of(b) == ("none", None)


def test_the_slot_holds_a_strong_reference():
    b = _core.PyIrBuilder()
    b.begin_system("kept")
    base = sys.getrefcount(b)
    del b
    gc.collect()
    kept = _core._get_current_builder()
    assert kept.name == "kept"
    assert sys.getrefcount(kept) == base
    kept.end_system()
    assert sys.getrefcount(kept) == base - 1


def test_each_thread_has_its_own_slot():
    main = _core.PyIrBuilder()
    main.begin_system("main")
    seen = {}

    def work():
        try:
            _core._get_current_builder()
        except ValueError as e:
            seen["empty"] = message_of(e)
        own = _core.PyIrBuilder()
        own.begin_system("thread")
        seen["own"] = _core._get_current_builder().name

    t = threading.Thread(target=work)
    t.start()
    t.join()
    assert seen == {"empty": NO_BUILDER, "own": "thread"}
    assert _core._get_current_builder() is main
    main.end_system()


def test_a_builder_begun_in_a_thread_is_released_when_the_thread_ends():
    b = _core.PyIrBuilder()
    base = sys.getrefcount(b)
    seen = {}

    def work():
        b.begin_system("in_thread")
        seen["held"] = sys.getrefcount(b)

    t = threading.Thread(target=work)
    t.start()
    t.join()
    assert seen["held"] == base + 1
    for _ in range(100):
        if sys.getrefcount(b) == base:
            break
        threading.Event().wait(0.01)
    assert sys.getrefcount(b) == base
    assert scope_of(b) == ("system", "Root")
