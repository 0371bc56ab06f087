#!/usr/bin/env python3
"""Cost of the schedule, routing, context, program and slice views.

Builds chains of 10^4 and 10^5 gain blocks (each block reads the one before
it, so every block has a route and a dependency edge), compiles them, then
times on each plan:

  routing.dump()                      one dict of every route
  resolve_source of every sink        one call per routed sink
  iterating the execution schedule    one path per block
  dependents_of of every block        one call per block
  contexts                            one PyBlockContext per block
  block_programs                      one PyBlockProgram per block
  full_slice and its blocks           one PyBlockExecutionSlice per block

The baseline, measured in the same run, is a pure-Python dict comprehension
over the same number of strings; each figure is given per item and as a
ratio to the baseline, and the 10^5 cost per item against the 10^4 one
shows whether the views stay linear.

    python3 bench/plan_schedule_views.py        # with kestavo_core importable
"""

import gc
import time

from kestavo_core import _core as k


def chain_plan(n):
    b = k.PyIrBuilder()
    b.begin_system("bench")
    src = k._ks_input("u", [1])
    for i in range(n):
        b.begin_block(f"g{i}", "Gain")
        inp = k._ks_input("in", [1])
        gain = k._ks_param("k", [1], default_value=2.0)
        out = k._ks_output("y", gain * inp, [1])
        b.end_block()
        k._ks_connect(src, inp)
        src = out
    k._ks_system_output("out", src, [1])
    b.end_system()
    return k.PyCompiler.compile_from_builder(b)


def best(fn, repeat=3):
    # As timeit does, without the cyclic collector, whose full passes over
    # every live object would otherwise dominate at 10^5.
    times = []
    gc.disable()
    try:
        for _ in range(repeat):
            start = time.perf_counter()
            fn()
            times.append(time.perf_counter() - start)
    finally:
        gc.enable()
    return min(times)


def measure(plan):
    routing = plan.routing
    sinks = list(routing.dump())
    schedule = plan.execution_schedule
    order = schedule.order
    resolve, dependents = routing.resolve_source, schedule.dependents_of
    return {
        "routing.dump": (best(routing.dump), len(sinks)),
        "resolve_source (each sink)": (best(lambda: [resolve(s) for s in sinks]), len(sinks)),
        "schedule iteration": (best(lambda: list(schedule)), len(order)),
        "dependents_of (each block)": (best(lambda: [dependents(p) for p in order]), len(order)),
        "contexts": (best(lambda: plan.contexts), len(order)),
        "block_programs": (best(lambda: plan.block_programs), len(order)),
        "full_slice.blocks": (best(lambda: plan.full_slice.blocks), len(order)),
    }


def baseline(n):
    names = [f"Root.g{i}::in" for i in range(n)]
    return best(lambda: {s: s for s in names}) / n


def main():
    first = {}
    for n in (10**4, 10**5):
        start = time.perf_counter()
        plan = chain_plan(n)
        print(f"{n} blocks: built and compiled in {time.perf_counter() - start:.2f} s; {plan!r}")
        base = baseline(n)
        print(f"  baseline (dict comprehension): {base * 1e9:8.1f} ns per item")
        for name, (elapsed, count) in measure(plan).items():
            per = elapsed / count
            growth = f", {per / first[name]:5.2f} x the 10^4 cost" if name in first else ""
            first.setdefault(name, per)
            print(f"  {name:28} {elapsed * 1e3:9.2f} ms  {per * 1e9:8.1f} ns per item  "
                  f"{per / base:6.2f} x baseline{growth}")


if __name__ == "__main__":
    main()
