#!/usr/bin/env python3
"""Cost of compiling a large model and of reading the plan's views.

Builds chains of 10^4 and 10^5 blocks with the authoring API (each block: an
input, a state with an initial value, a parameter with a default, an output
and an effect), compiles each and times the compile, then the views. Every
view figure is also given per entry, so a view that grows faster than its
size shows as a rising cost per entry between the two models. The baseline,
measured in the same run, is the interpreter building one dict of as many
(str, tuple) items as the mappings hold in total.

    python3 bench/plan_views.py        # with kestavo_core importable
"""

import gc
import time

from kestavo_core import _core

SIZES = [10**4, 10**5]


def build(n):
    b = _core.PyIrBuilder()
    b.begin_system("bench")
    prev = _core._ks_input("u", [])
    for i in range(n):
        b.begin_block(f"b{i}", "Stage")
        x_in = _core._ks_input("inp", [])
        x = _core._ks_state("x", [], default_value=0.0)
        k = _core._ks_param("k", [], default_value=1.5)
        _core._ks_dynamics({x: k * x_in})
        _core._ks_effects({"e": x * 2.0})
        _core._ks_output("y", x, [])
        h = b.end_block()
        _core._ks_connect(prev, h["inp"])
        prev = h["y"]
    _core._ks_system_output("out", prev, [])
    b.end_system()
    return b


def best(fn, repeat=3):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def mappings(layout):
    return [layout.continuous_states, layout.continuous_tangents, layout.discrete_states, layout.parameters,
            layout.inputs, layout.outputs]


def iterate_with_lookups(layout):
    for m in mappings(layout):
        for path, start, size, shape in m:
            m.get_layout(path)


def space_plans(plan):
    for name in ("x_plan", "xdot_plan", "xd_plan", "p_plan", "u_plan", "y_plan", "effect_plan"):
        getattr(plan, name).refs


def effect_layout(plan):
    e = plan.effect_layout
    for path in e.paths:
        e.get_layout(path)
    list(e)


def baseline(entries):
    paths = [f"Root.b{i}::x" for i in range(entries)]

    def run():
        {p: (i, 1, [1]) for i, p in enumerate(paths)}

    return best(run)


def main():
    gc.collect()
    for n in SIZES:
        b = build(n)
        compile_s = best(lambda: _core.PyCompiler.compile_from_builder(b), repeat=1)
        plan = _core.PyCompiler.compile_from_builder(b)
        layout = plan.layout
        entries = sum(len(m) for m in mappings(layout))
        base = baseline(entries)
        print(f"{n} blocks: {plan!r}")
        print(f"  compile                         {compile_s * 1e3:9.1f} ms  {compile_s / n * 1e6:7.2f} us/block")
        rows = [
            ("layout getter", lambda: plan.layout, 1),
            ("mappings: iterate + lookup/key", lambda: iterate_with_lookups(layout), entries),
            ("seven variable-space plans", lambda: space_plans(plan), entries + n),
            ("effect_layout: lookups + iter", lambda: effect_layout(plan), n),
        ]
        if hasattr(plan, "port_metadata"):
            ports = list(plan.layout.parameters.keys) + list(plan.layout.continuous_states.keys)
            rows.append(("port_metadata of laid-out ports", lambda: [plan.port_metadata(p) for p in ports],
                         len(ports)))
        if hasattr(type(plan), "resources"):
            rows.append(("resources", lambda: plan.resources, 1))
        for label, fn, count in rows:
            t = best(fn)
            print(f"  {label:<31} {t * 1e3:9.2f} ms  {t / count * 1e9:7.0f} ns/entry  {t / base:6.2f} x baseline")
        print(f"  baseline: dict of {entries} (str, tuple) items {base * 1e3:9.2f} ms")


if __name__ == "__main__":
    main()
