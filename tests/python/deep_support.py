"""Deep models for the tests of native walks. Each test builds, walks and drops
its model on a thread whose stack is too small for a walk that recursed once
per level, then checks that everything it made was released. Also a small
shared graph that stands for a tree far too large to write."""

import ctypes
import gc
import sys
import threading

from kestavo_core import _core

STACK_BYTES = 128 * 1024
# Every native call takes at least 16 bytes of stack (its return address, kept
# aligned), so a walk that recursed once per level would need more than the
# whole stack at this depth; a loop needs a constant amount.
DEPTH = STACK_BYTES // 16 + 2_000
DOUBLINGS = 40
NODE_CAP_MESSAGE = ("Serialization error: Serialization failed: the expressions, written out as trees, would exceed "
                    "10000000 nodes")


class _MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks", "keepcost")]


_libc = ctypes.CDLL(None)
_libc.mallinfo2.restype = _MallInfo2


def _in_use():
    """Bytes held through malloc (the core's allocations, large Python ones)
    and blocks held by Python's small-object allocator."""
    gc.collect()
    info = _libc.mallinfo2()
    return info.uordblks + info.hblkhd, sys.getallocatedblocks()


def on_small_stack(work, depth=DEPTH):
    """work(depth) on a thread with STACK_BYTES of stack; returns its result,
    which must hold no object of the model. Once work(3) has run (first uses
    fill caches), nothing that work(depth) made may stay: its levels would
    leave at least a block and 16 bytes each."""
    work(3)
    before = _in_use()
    out = {}

    def run():
        try:
            out["result"] = work(depth)
        except BaseException as e:  # re-raised on the caller's thread
            out["error"] = e

    old = threading.stack_size(STACK_BYTES)
    try:
        thread = threading.Thread(target=run)
        thread.start()
    finally:
        threading.stack_size(old)
    thread.join()
    if "error" in out:
        raise out["error"]
    result = out.pop("result")
    after = _in_use()
    assert after[0] - before[0] < 16 * depth and after[1] - before[1] < depth // 10, (before, after)
    return result


def _one_block(system, body):
    """A builder of one system holding the block "b" with the state x, and
    what body(x) returned (it declares the block's outputs and dynamics)."""
    b = _core.PyIrBuilder()
    b.begin_system(system)
    b.begin_block("b", "T")
    made = body(_core._ks_state("x", [1]))
    b.end_block()
    b.end_system()
    return b, made


def chain_builder(depth):
    """A builder holding a block whose derivative is a chain of `depth` additions."""
    def body(x):
        s = x
        for _ in range(depth):
            s = s + x
        _core._ks_dynamics({x: s})

    return _one_block("deep", body)[0]


def chain_depth_of_dict(node):
    """The number of additions below an expression dict of the chain, walked
    without recursion; the leaf must be the state itself."""
    depth = 0
    while node["kind"] == "signal" and "expr" in node:
        node = node["expr"]
        assert (node["kind"], node["op"], node["args"][1]["path"]) == ("expr", "add", "Root.b::x")
        node = node["args"][0]
        depth += 1
    assert node["path"] == "Root.b::x" and "expr" not in node
    return depth


def doubled_builder():
    """A builder whose block "Root.b" has the output y = `s = s + s` repeated
    DOUBLINGS times (more than 2^40 nodes once written out), and that
    signal s."""
    def body(x):
        s = x
        for _ in range(DOUBLINGS):
            s = s + s
        _core._ks_output("y", s, [1])
        _core._ks_dynamics({x: -x})
        return s

    return _one_block("wide", body)
