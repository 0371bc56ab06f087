#!/usr/bin/env python3
"""Expression views and the artifact schema dictionary on deep chains.

Builds one block whose derivative is a chain `s = s + x` of 10^5 and 10^6
additions (each a signal node wrapping its expr node), then times
  - `_artifact_schema()` of the builder with and without expressions,
  - `to_dict()` of the chain's PyExprNode,
  - a walk from the root to the leaf through `.expr.args[0]`.
The baseline, measured in the same run, builds the same nested dicts in plain
Python (one dict and one list per node), so `to_dict` and the schema are
quoted as multiples of it; the walk is quoted per step, and should stay flat
from 10^5 to 10^6 (a view shares its node, so one step costs O(1)).

Then times `to_expr_json()` and `to_expr_dict()` of a signal's expression:
the sum of 200 and of 5000 distinct port signals (what `sum()` builds) and
the chain `s = s + x` of 10^5 additions, beside `json.loads` of the JSON
text (the same dict), measured in the same run. Everything runs in a thread
with a large stack and a raised recursion limit, so that `json.loads` of
deeply nested text completes.

    python3 bench/expr_views.py        # with kestavo_core importable
"""

import json
import sys
import threading

from kestavo_core import _core
from py_baseline import best


def chain(n):
    """The builder whose state's derivative is the chain, and the chain's signal."""
    b = _core.PyIrBuilder()
    b.begin_system("bench")
    b.begin_block("b", "T")
    x = _core._ks_state("x", [1])
    s = x
    for _ in range(n):
        s = s + x
    _core._ks_dynamics({x: s})
    b.end_block()
    b.end_system()
    return b, s


def chain_root(builder):
    plan = _core.PyCompiler().compile_from_builder(builder)
    program = plan.block_program("Root.b")
    (entry,) = program.dynamics_entries
    return entry.expr


def leaf():
    return {"kind": "signal", "name": "x", "path": "Root.b::x", "signal_kind": "state", "dim": [1],
            "dtype": "Float", "unit": "", "description": ""}


def python_dicts(n):
    # The shape of the converted chain: each addition is a signal of kind
    # "expr" wrapping its expr node.
    node = leaf()
    for i in range(n):
        expr = {"kind": "expr", "op": "add", "args": [node, leaf()], "kwargs": {}, "shape": [1], "dtype": "Float",
                "expr_id": f"e{i}"}
        node = {"kind": "signal", "name": "add", "path": "", "signal_kind": "expr", "dim": [1], "dtype": "Float",
                "unit": "", "description": "", "expr": expr, "expr_id": f"e{i}"}
    return node


def walk(root, n):
    node = root
    for _ in range(n):
        node = node.expr.args[0]
    assert node.path == "Root.b::x" and node.expr is None


def sum_signal(n):
    """The sum of n distinct port signals."""
    b = _core.PyIrBuilder()
    b.begin_system("bench")
    b.begin_block("b", "T")
    xs = [_core._ks_input(f"x{i}", [1]) for i in range(n)]
    b.end_block()
    b.end_system()
    return sum(xs[1:], xs[0])


def expr_forms():
    for label, s in (("sum of    200 signals", sum_signal(200)),
                     ("sum of   5000 signals", sum_signal(5000)),
                     ("chain of 10^5 additions", chain(10**5)[1])):
        repeat = 5 if "10^5" not in label else 3
        text = best(lambda: s.to_expr_json(), repeat)
        as_dict = best(lambda: s.to_expr_dict(), repeat)
        loads = best(lambda: json.loads(s.to_expr_json()), repeat)
        print(f"{label}: to_expr_json {text * 1e3:8.2f} ms, to_expr_dict {as_dict * 1e3:8.2f} ms, "
              f"json.loads(to_expr_json()) {loads * 1e3:8.2f} ms  (to_expr_dict {as_dict / loads:5.2f} x that)")
        sys.stdout.flush()


def main():
    expr_forms()
    for n in (10**5, 10**6):
        builder, _ = chain(n)
        base = best(lambda: python_dicts(n))
        with_exprs = best(lambda: builder._artifact_schema())
        without = best(lambda: builder._artifact_schema(include_exprs=False))
        root = chain_root(builder)
        to_dict = best(lambda: root.to_dict())
        steps = best(lambda: walk(root, n), repeat=2)
        print(f"chain of {n:>7} additions: baseline (plain dicts) {base * 1e3:8.1f} ms")
        print(f"  _artifact_schema()                    {with_exprs * 1e3:8.1f} ms  {with_exprs / base:5.2f} x baseline")
        print(f"  _artifact_schema(include_exprs=False) {without * 1e3:8.3f} ms")
        print(f"  to_dict()                             {to_dict * 1e3:8.1f} ms  {to_dict / base:5.2f} x baseline")
        print(f"  walk through .expr.args[0]            {steps * 1e3:8.1f} ms  {steps / n * 1e9:6.1f} ns per step")
        sys.stdout.flush()


if __name__ == "__main__":
    sys.setrecursionlimit(2_000_000)
    threading.stack_size(1 << 30)
    worker = threading.Thread(target=main)
    worker.start()
    worker.join()
