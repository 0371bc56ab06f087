"""Expressions whose written trees are very large: one builder holding a
block whose derivative is a chain of a million additions, made once per
test session (the loop of `s = s + x` alone takes a second or more), and a
small shared graph that stands for a tree far too large to write."""

import functools

from kestavo_core import _core

CHAIN_LENGTH = 1_000_000
DOUBLINGS = 40
NODE_CAP_MESSAGE = ("Serialization error: Serialization failed: the expressions, written out as trees, would exceed "
                    "10000000 nodes")


@functools.cache
def chain_builder():
    b = _core.PyIrBuilder()
    b.begin_system("deep")
    b.begin_block("b", "T")
    x = _core._ks_state("x", [1])
    s = x
    for _ in range(CHAIN_LENGTH):
        s = s + x
    _core._ks_dynamics({x: s})
    b.end_block()
    b.end_system()
    return b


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
    b = _core.PyIrBuilder()
    b.begin_system("wide")
    b.begin_block("b", "T")
    x = _core._ks_state("x", [1])
    s = x
    for _ in range(DOUBLINGS):
        s = s + s
    _core._ks_output("y", s, [1])
    _core._ks_dynamics({x: -x})
    b.end_block()
    b.end_system()
    return b, s
