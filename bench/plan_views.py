#!/usr/bin/env python3
"""Compile and plan views on large models.

Builds chains of 10^4 and 10^5 blocks with the authoring API: each block has
an input u, a parameter k with a default, a state x of shape (2,) with an
initial value, an output y = x and the dynamics dx = k * u - x; block i
drives block i + 1, a system input drives the first block and the last one
is exported. Then times
  - the compile itself (`PyCompiler.compile_from_builder`),
  - `port_metadata` of every port path, `resources` and the three default
    dicts,
and, once present on the plan, the layout views: `layout`, iterating each
signal mapping with one lookup per key, the seven variable-space plans and
`effect_layout`. Every figure is quoted per item next to the baseline
measured in the same run: a Python dict lookup per item, so a view that
stays near-linear shows a flat ratio from 10^4 to 10^5.

    python3 bench/plan_views.py [COUNT ...]   # with kestavo_core importable
"""

import sys

from kestavo_core import _core as ks
from py_baseline import best


def build(count):
    b = ks.PyIrBuilder()
    b.begin_system("bench")
    u = ks._ks_input("u", [2])
    prev = None
    for i in range(count):
        b.begin_block(f"b{i}", "Plant")
        bu = ks._ks_input("u", [2])
        k = ks._ks_param("k", [], default_value=0.5 + i)
        x = ks._ks_state("x", [2], default_value=[0.0, float(i)])
        ks._ks_dynamics({x: k * bu - x})
        ks._ks_output("y", x, [2])
        blk = b.end_block()
        ks._ks_connect(u if prev is None else prev.y, blk.u)
        prev = blk
    ks._ks_system_output("y", prev.y, [2])
    b.end_system()
    return b


def baseline(count):
    table = {f"Root.b{i}::x": i for i in range(count)}
    keys = list(table)
    return best(lambda: [table[key] for key in keys])


def report(label, seconds, count, base):
    per = seconds / count
    print(f"  {label:<34} {seconds * 1e3:10.2f} ms  {per * 1e9:9.1f} ns/item  x{per / base:7.1f}")


def layout_views(plan, count, base):
    layout_getter = getattr(type(plan), "layout", None)
    if layout_getter is None:
        return
    report("layout", best(lambda: plan.layout), count, base)
    layout = plan.layout

    def walk():
        n = 0
        for name in ("continuous_states", "continuous_tangents", "discrete_states", "parameters", "inputs",
                     "outputs"):
            mapping = getattr(layout, name)
            for path in mapping.keys:
                mapping.get_layout(path)
                n += 1
        return n

    report("mappings, one lookup per key", best(walk), count, base)
    plans = ("x_plan", "xdot_plan", "xd_plan", "u_plan", "p_plan", "y_plan", "effect_plan")
    if all(hasattr(type(plan), name) for name in plans):
        report("seven variable-space plans", best(lambda: [getattr(plan, n) for n in plans]), count, base)
    if hasattr(type(plan), "effect_layout"):
        report("effect_layout", best(lambda: plan.effect_layout), count, base)


def main():
    counts = [int(a) for a in sys.argv[1:]] or [10**4, 10**5]
    for count in counts:
        builder = build(count)
        base = baseline(count) / count
        print(f"{count} blocks (baseline: dict lookup {base * 1e9:.1f} ns/item)")
        repeat = 3 if count < 10**5 else 1
        report("compile_from_builder", best(lambda: ks.PyCompiler.compile_from_builder(builder), repeat), count,
               base)
        plan = ks.PyCompiler.compile_from_builder(builder)
        assert not plan.has_errors, plan.diagnostics_list
        ports = [f"Root.b{i}::{p}" for i in range(count) for p in ("u", "k", "x", "y")]
        report("port_metadata of every port", best(lambda: [plan.port_metadata(p) for p in ports]), len(ports),
               base)
        report("resources", best(lambda: plan.resources), count, base)
        report("param/state/discrete defaults",
               best(lambda: (plan.param_defaults, plan.state_defaults, plan.discrete_state_defaults)), count, base)
        layout_views(plan, count, base)


if __name__ == "__main__":
    main()
