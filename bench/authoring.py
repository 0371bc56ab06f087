#!/usr/bin/env python3
"""Cost of declarations as a model grows.

Chain: 10^3, 10^4 and 10^5 blocks, each with an input u and an output y,
each wired from the previous block by a temporary expression
(`_ks_connect(prev.y * 2.0, blk.u)`), which is lowered into a synthetic
block against the description's signal index. Effects: 10^4 system-level
effects, each lowered into an "Effect" block and checked against the public
effect paths. Both print the time per declaration; the index is kept per
description, so the cost should stay flat as the model grows. The baseline,
measured in the same run, is a declaration that lowers nothing (connecting
two ports by path).

    python3 bench/authoring.py        # with kestavo_core importable
"""

import time

from kestavo_core import _core as ks


def chain(count):
    """Seconds for the connections alone, and for the whole chain."""
    b = ks.PyIrBuilder()
    b.begin_system("bench")
    connect_time = 0.0
    start = time.perf_counter()
    b.begin_block("b0", "T")
    ks._ks_input("u", [])
    ks._ks_output("y", ks.expr("add", 0.0, 0.0), [])
    prev = b.end_block()
    for i in range(1, count):
        b.begin_block(f"b{i}", "T")
        ks._ks_input("u", [])
        ks._ks_output("y", ks.expr("add", 0.0, 0.0), [])
        blk = b.end_block()
        source = prev.y * 2.0
        t0 = time.perf_counter()
        ks._ks_connect(source, blk.u)
        connect_time += time.perf_counter() - t0
        prev = blk
    total = time.perf_counter() - start
    b.end_system()
    return connect_time, total


def plain_connections(count):
    b = ks.PyIrBuilder()
    b.begin_system("bench")
    b.begin_block("b", "T")
    u = ks._ks_input("u", [])
    y = ks._ks_output("y", ks.expr("add", 0.0, 0.0), [])
    b.end_block()
    start = time.perf_counter()
    for _ in range(count):
        ks._ks_connect(y, u)
    elapsed = time.perf_counter() - start
    b.end_system()
    return elapsed


def effects(count):
    b = ks.PyIrBuilder()
    b.begin_system("bench")
    u = ks._ks_input("u", [])
    items = [{f"e{i}": u * 2.0} for i in range(count)]
    start = time.perf_counter()
    for item in items:
        ks._ks_effects(item)
    elapsed = time.perf_counter() - start
    b.end_system()
    return elapsed


def main():
    base = min(plain_connections(10**4) for _ in range(3)) / 10**4
    print(f"baseline (connect two ports by path): {base * 1e9:9.1f} ns")
    first = None
    for n in (10**3, 10**4, 10**5):
        runs = [chain(n) for _ in range(3 if n < 10**5 else 1)]
        per_connect = min(r[0] for r in runs) / (n - 1)
        per_block = min(r[1] for r in runs) / n
        first = first or per_connect
        print(
            f"{n:>7} blocks: {per_connect * 1e9:9.1f} ns per lowered connection "
            f"({per_connect / base:6.2f} x baseline, {per_connect / first:5.2f} x the 10^3 cost), "
            f"{per_block * 1e6:7.2f} us per block in all"
        )
    n = 10**4
    per_effect = min(effects(n) for _ in range(3)) / n
    print(f"{n:>7} system-level effects: {per_effect * 1e9:9.1f} ns per effect ({per_effect / base:6.2f} x baseline)")


if __name__ == "__main__":
    main()
