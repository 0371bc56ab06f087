"""Generated models declared through the authoring API, for the Python
benchmark scripts. They follow the C++ generators of bench/compile_bench.cpp
(chain) and tests/cpp/testing/system_ir_generator.hpp (tree), so that figures
from both sides describe the same models:

  chain(n)          n blocks at the root, block i reading block i - 1: input
                    u and output y = k * u (Vector(3), unit "m"), a scalar
                    parameter k (default 2.5); even blocks ("Lag") also hold
                    a state x with dx/dt = k * u - x. The root input drives
                    the first block, the last one drives the root output.
  tree(n, fanout)   n systems filled level by level, each holding one block
                    and up to `fanout` subsystems; every system passes its
                    input through its subsystems, one after the other, then
                    through its own block to its output. Even systems hold an
                    "Integrator" (state x, y = x, dx/dt = gain * u - x), odd
                    ones a "Gain" (y = k * u).

Each returns the closed builder, ready to compile.
"""

from kestavo_core import _core as ks

V3 = [3]


def _chain_block(b, i):
    b.begin_block(f"b{i}", "Lag" if i % 2 == 0 else "Gain")
    u = ks._ks_input("u", V3, unit="m")
    k = ks._ks_param("k", [], default_value=2.5)
    if i % 2 == 0:
        x = ks._ks_state("x", V3, manifold="Euclidean", unit="m")
        ks._ks_dynamics({x: k * u - x})
    ks._ks_output("y", k * u, V3, unit="m")
    return b.end_block()


def chain(n):
    b = ks.PyIrBuilder()
    b.begin_system("chain")
    previous = ks._ks_input("u", V3)
    for i in range(n):
        block = _chain_block(b, i)
        ks._ks_connect(previous, block.u)
        previous = block.y
    ks._ks_system_output("y", previous, V3)
    b.end_system()
    return b


def _tree_block(b, integrator):
    b.begin_block("b", "Integrator" if integrator else "Gain")
    u = ks._ks_input("u", V3, unit="m")
    if integrator:
        gain = ks._ks_param("gain", [], default_value=2.5)
        x = ks._ks_state("x", V3, manifold="Euclidean", unit="m")
        ks._ks_dynamics({x: gain * u - x})
        ks._ks_output("y", x, V3, unit="m")
    else:
        k = ks._ks_param("k", [], default_value=2.5)
        ks._ks_output("y", k * u, V3, unit="m")
    return b.end_block()


def _tree_system(b, i, n, fanout):
    """The body of system i (its scope already open): children of system i
    are fanout * i + 1 ... fanout * i + fanout."""
    previous = ks._ks_input("u", V3)
    for c in range(1, fanout + 1):
        child = fanout * i + c
        if child >= n:
            break
        b.begin_subsystem(f"s{c}")
        _tree_system(b, child, n, fanout)
        handle = b.end_subsystem()
        ks._ks_connect(previous, handle.u)
        previous = handle.y
    block = _tree_block(b, i % 2 == 0)
    ks._ks_connect(previous, block.u)
    ks._ks_system_output("y", block.y, V3)


def tree(n, fanout=10):
    b = ks.PyIrBuilder()
    b.begin_system("tree")
    _tree_system(b, 0, max(n, 1), fanout)
    b.end_system()
    return b


MODELS = {"chain": chain, "tree": tree}
