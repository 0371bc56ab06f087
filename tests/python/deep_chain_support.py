"""One builder holding a block whose derivative is a chain of a million
additions, made once per test session (the loop of `s = s + x` alone takes
a second or more)."""

import functools

from kestavo_core import _core

CHAIN_LENGTH = 1_000_000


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
