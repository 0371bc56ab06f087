#!/usr/bin/env python3
"""Cost of one begin_block / end_block pair with many blocks in one scope.

Opens 10^3, 10^4 and 10^5 blocks in the system scope of a fresh builder and
prints the time per pair; the name check reads an index, so the cost per pair
should stay flat as the scope fills. The baseline, measured in the same run,
is a pair of the builder's cheapest calls (two getters), so the ratio is the
cost of a pair in calls of the binding layer.

    python3 bench/builder_scopes.py        # with kestavo_core importable
"""

import time

from kestavo_core import _core


def pairs(count, names):
    b = _core.PyIrBuilder()
    b.begin_system("bench")
    begin, end = b.begin_block, b.end_block
    start = time.perf_counter()
    for i in range(count):
        begin(names[i], "T")
        end()
    elapsed = time.perf_counter() - start
    b.end_system()
    assert b.block_count == count
    return elapsed


def baseline(count):
    b = _core.PyIrBuilder()
    start = time.perf_counter()
    for _ in range(count):
        b.name
        b.block_count
    return time.perf_counter() - start


def main():
    sizes = [10**3, 10**4, 10**5]
    names = [f"block_{i}" for i in range(sizes[-1])]
    base = min(baseline(sizes[-1]) for _ in range(5)) / sizes[-1]
    print(f"baseline (two getters): {base * 1e9:8.1f} ns")
    first = None
    for n in sizes:
        per_pair = min(pairs(n, names) for _ in range(5)) / n
        first = first or per_pair
        print(
            f"{n:>7} blocks: {per_pair * 1e9:8.1f} ns per pair, "
            f"{per_pair / base:5.2f} x baseline, {per_pair / first:5.2f} x the 10^3 cost"
        )


if __name__ == "__main__":
    main()
