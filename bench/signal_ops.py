"""Operator cost of expression signals beside a pure-Python baseline.

Run: python3 bench/signal_ops.py
"""

import itertools
import timeit

from kestavo_core import _core as c

_ids = itertools.count(1)


class Node:
    __slots__ = ("op", "args", "shape", "dtype", "expr_id")

    def __init__(self, op, args, shape, dtype, expr_id):
        self.op = op
        self.args = args
        self.shape = shape
        self.dtype = dtype
        self.expr_id = expr_id

    def __add__(self, other):
        if type(other) is not Node:
            return NotImplemented
        if self.shape != other.shape:
            raise ValueError("shape mismatch")
        return Node("add", (self, other), self.shape, self.dtype, "e%d" % next(_ids))


def per_op(stmt, env, number=200_000):
    best = min(timeit.repeat(stmt, globals=env, number=number, repeat=5))
    return best / number * 1e9


def chain(n):
    x = c.expr("add", 1.0, 2.0)
    s = c.expr("add", 1.0, 2.0)
    t0 = timeit.default_timer()
    for _ in range(n):
        s = s + x
    return timeit.default_timer() - t0


def main():
    a = c.expr("add", 1.0, 2.0)
    b = c.expr("add", 3.0, 4.0)
    pa = Node("x", (), (1,), "Float", "e0")
    pb = Node("y", (), (1,), "Float", "e0")
    env = {"a": a, "b": b, "pa": pa, "pb": pb}
    floor = per_op("object()", env)
    sig_add = per_op("a + b", env)
    sig_mul = per_op("a * 2.0", env)
    base = per_op("pa + pb", env)
    print(f"object()          {floor:8.1f} ns")
    print(f"baseline pa + pb  {base:8.1f} ns")
    print(f"signal a + b      {sig_add:8.1f} ns   ratio to baseline {sig_add / base:.2f}")
    print(f"signal a * 2.0    {sig_mul:8.1f} ns   ratio to baseline {sig_mul / base:.2f}")
    for n in (10**3, 10**4, 10**5):
        t = chain(n)
        print(f"s = s + x, n={n:>6}: {t * 1e3:8.2f} ms  ({t / n * 1e9:.0f} ns/term)")
    terms = [c.expr("add", 1.0, 2.0) for _ in range(10**5)]
    t0 = timeit.default_timer()
    sum(terms)
    t = timeit.default_timer() - t0
    print(f"sum() of 10^5 signals: {t * 1e3:.2f} ms")


if __name__ == "__main__":
    main()
