#!/usr/bin/env python3
"""Authoring and compile of large models, beside networkx, with memory.

Three shapes, each at 10^3, 10^4 and 10^5 blocks, declared through the
authoring API (the same models as build/rel/bench/compile_bench):
  chain      a root-level chain: block i has an input u (3,), a parameter
             k and an output y = k * u, and even blocks a state x (3,) with
             dx = k * u - x; block i reads block i - 1, the root input
             drives the first, the last is exported;
  tree       systems ten to a level, one block per system; each system has
             an input u and an output y and passes its value through its
             subsystems one after the other, then through its own block
             ("Integrator": y = x, dx = gain * u - x; "Gain": y = k * u), so
             every value crosses subsystem ports;
  chain_jac  the chain with Jacobian queries: the last output with respect
             to the root input, and one over every 100 blocks.

Each (shape, size) runs in a fresh interpreter, `--repeat` times (default
3; the figures are medians over the runs, since the machine may be shared).
A shape's sizes take turns, one run of each per round, so that a change in
the machine's load over the rounds weighs on every size alike rather than
on the growth between them.
One run:
  1. imports, then builds the model, timing the whole authoring (and, for
     the tree, each `end_subsystem` call on its own);
  2. compiles it once (`PyCompiler.compile_from_builder`), timed;
  3. builds the same block graph as a networkx DiGraph (blocks as nodes, one
     edge per block-to-block dependency once subsystem ports are seen
     through; query blocks as isolated nodes), then times a topological sort
     and the strongly connected components, best of three, the graph built
     before timing: networkx's best mode, in the same process.
Memory, from /proc/self/status in the same run (resident pages, so malloc's
and pymalloc's retained free memory counts: it is memory the process
holds):
  - builder: VmRSS after authoring (handles dropped, gc.collect()) minus
    VmRSS before it;
  - compile peak over the builder: the kernel's high-water mark VmHWM is
    reset to the current RSS by writing "5" to /proc/self/clear_refs just
    before the compile and read just after; the figure is VmHWM minus the
    RSS at the reset, i.e. the most the compile (its working data and the
    plan it returns) added on top of the builder at any instant. Where
    clear_refs cannot be written the peak is left out ("-").
Beside them, from glibc's mallinfo2() (bytes handed out by malloc and not
yet freed, so neither retained free memory nor pymalloc's arenas count):
  - builder heap: in use after authoring minus before it;
  - plan heap: in use after the compile, the plan alive, minus before it:
    what the compiled plan itself holds.
KB are 1024 bytes.

    python3 bench/compile_scale.py [--repeat N] [--sizes 1000,10000] [--shapes chain,tree]
"""

import argparse
import ctypes
import gc
import json
import re
import statistics
import subprocess
import sys
import time

SHAPES = ("chain", "tree", "chain_jac")
SIZES = (10**3, 10**4, 10**5)
FANOUT = 10
V3 = [3]


# --- models ---------------------------------------------------------------------------------------

def chain_block(ks, b, i):
    b.begin_block(f"b{i}", "Lag" if i % 2 == 0 else "Gain")
    u = ks._ks_input("u", V3)
    k = ks._ks_param("k", [], default_value=2.5)
    ks._ks_output("y", k * u, V3)
    if i % 2 == 0:
        x = ks._ks_state("x", V3)
        ks._ks_dynamics({x: k * u - x})
    return b.end_block()


def build_chain(ks, n, queries):
    """The chain; returns the builder, the block graph's edges and its extra nodes."""
    b = ks.PyIrBuilder()
    b.begin_system("chain")
    root_u = ks._ks_input("u", V3)
    prev = root_u
    kept = {}
    for i in range(n):
        blk = chain_block(ks, b, i)
        ks._ks_connect(prev, blk.u)
        prev = blk.y
        if queries and (i % 100 == 0 or i % 100 == 99):
            kept[i] = blk
    ks._ks_system_output("y", prev, V3)
    extra = []
    if queries:
        ks._ks_jacobian(prev, root_u, name="jac_all")
        extra.append("jac_all")
        for first in range(0, n - 99, 100):
            ks._ks_jacobian(kept[first + 99].y, kept[first].u, name=f"jac_{first}")
            extra.append(f"jac_{first}")
    b.end_system()
    edges = [(i - 1, i) for i in range(1, n)]
    return b, edges, extra, {}


def build_tree(ks, n):
    """Systems numbered level by level: the children of system i are
    FANOUT * i + 1 ... FANOUT * i + FANOUT, below n. Declared depth first."""
    b = ks.PyIrBuilder()
    b.begin_system("tree")
    order = []  # blocks in data-flow order (a post-order of the systems)
    timing = {"end_subsystem": 0.0, "calls": 0}
    clock = time.perf_counter

    def body(i):
        prev = ks._ks_input("u", V3)
        for c in range(1, FANOUT + 1):
            child = FANOUT * i + c
            if child >= n:
                break
            b.begin_subsystem(f"s{c}")
            body(child)
            t0 = clock()
            handle = b.end_subsystem()
            timing["end_subsystem"] += clock() - t0
            timing["calls"] += 1
            ks._ks_connect(prev, handle.u)
            prev = handle.y
        integrator = i % 2 == 0
        b.begin_block("b", "Integrator" if integrator else "Gain")
        u = ks._ks_input("u", V3)
        k = ks._ks_param("gain" if integrator else "k", [], default_value=2.5)
        if integrator:
            x = ks._ks_state("x", V3)
            ks._ks_output("y", x, V3)
            ks._ks_dynamics({x: k * u - x})
        else:
            ks._ks_output("y", k * u, V3)
        blk = b.end_block()
        ks._ks_connect(prev, blk.u)
        order.append(i)
        ks._ks_system_output("y", blk.y, V3)

    body(0)
    b.end_system()
    edges = list(zip(order, order[1:]))
    return b, edges, [], timing


# --- one run in a fresh interpreter -------------------------------------------------------------

def status_kb(field):
    with open("/proc/self/status") as f:
        return int(re.search(rf"^{field}:\s+(\d+) kB", f.read(), re.M).group(1))


class _MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                 "keepcost")]


def heap_in_use_kb():
    """Bytes malloc has handed out and not taken back, in KB; None without
    glibc's mallinfo2."""
    try:
        mallinfo2 = ctypes.CDLL(None).mallinfo2
    except (OSError, AttributeError):
        return None
    mallinfo2.restype = _MallInfo2
    info = mallinfo2()
    return (info.uordblks + info.hblkhd) / 1024


def reset_peak():
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


def child(shape, n):
    from kestavo_core import _core as ks
    import networkx as nx

    gc.collect()
    rss0 = status_kb("VmRSS")
    heap0 = heap_in_use_kb()
    t0 = time.perf_counter()
    if shape == "tree":
        builder, edges, extra, timing = build_tree(ks, n)
    else:
        builder, edges, extra, timing = build_chain(ks, n, shape == "chain_jac")
    authoring = time.perf_counter() - t0
    assert builder.block_count > 0
    gc.collect()
    rss1 = status_kb("VmRSS")
    heap1 = heap_in_use_kb()

    can_reset = reset_peak()
    base = status_kb("VmRSS")
    t0 = time.perf_counter()
    plan = ks.PyCompiler.compile_from_builder(builder)
    compile_s = time.perf_counter() - t0
    peak = status_kb("VmHWM") - base if can_reset else None
    heap2 = heap_in_use_kb()
    assert not plan.has_errors, plan.diagnostics_list[:3]
    blocks = len(plan.execution_order)
    del plan

    graph = nx.DiGraph()
    graph.add_nodes_from(range(n))
    graph.add_nodes_from(extra)
    graph.add_edges_from(edges)
    best = float("inf")
    for _ in range(3):
        t0 = time.perf_counter()
        order = list(nx.topological_sort(graph))
        components = list(nx.strongly_connected_components(graph))
        best = min(best, time.perf_counter() - t0)
        assert len(order) == len(components) == graph.number_of_nodes()

    return {
        "authoring": authoring,
        "compile": compile_s,
        "networkx": best,
        "builder_kb": rss1 - rss0,
        "peak_kb": peak,
        "builder_heap_kb": None if heap0 is None else heap1 - heap0,
        "plan_heap_kb": None if heap0 is None else heap2 - heap1,
        "end_subsystem": timing.get("end_subsystem"),
        "end_subsystem_calls": timing.get("calls"),
        "scheduled": blocks,
    }


def run(shape, n):
    out = subprocess.run([sys.executable, __file__, "--child", shape, str(n)], check=True, capture_output=True,
                         text=True).stdout
    return json.loads(out)


# --- report ---------------------------------------------------------------------------------------

def median(runs, key):
    values = [r[key] for r in runs if r[key] is not None]
    return statistics.median(values) if values else None


def per_block(value, n):
    return None if value is None else value / n


def fmt(value, spec):
    return "-" if value is None else format(value, spec)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--sizes", default=",".join(map(str, SIZES)))
    parser.add_argument("--shapes", default=",".join(SHAPES))
    parser.add_argument("--child", nargs=2, metavar=("SHAPE", "N"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        print(json.dumps(child(args.child[0], int(args.child[1]))))
        return

    sizes = [int(s) for s in args.sizes.split(",")]
    shapes = args.shapes.split(",")
    table = {}
    print(f"medians of {args.repeat} fresh processes per row; us and KB per block (KB = 1024 bytes)")
    print(f"{'shape':<10}{'blocks':>8}{'author':>9}{'compile':>9}{'networkx':>10}{'x nx':>7}"
          f"{'builder KB':>12}{'peak KB':>9}{'end_sub us':>12}{'b. heap KB':>12}{'plan heap KB':>14}")
    for shape in shapes:
        rounds = [[run(shape, n) for n in sizes] for _ in range(args.repeat)]
        for i, n in enumerate(sizes):
            runs = [r[i] for r in rounds]
            row = {key: median(runs, key) for key in runs[0]}
            table[shape, n] = row
            calls = runs[0]["end_subsystem_calls"]
            per_end = row["end_subsystem"] / calls * 1e6 if calls else None
            row["end_sub_us"] = per_end
            print(f"{shape:<10}{n:>8}{row['authoring'] / n * 1e6:>9.1f}{row['compile'] / n * 1e6:>9.1f}"
                  f"{row['networkx'] / n * 1e6:>10.2f}{row['compile'] / row['networkx']:>7.1f}"
                  f"{row['builder_kb'] / n:>12.2f}{fmt(per_block(row['peak_kb'], n), '.2f'):>9}"
                  f"{fmt(per_end, '.1f'):>12}{fmt(per_block(row['builder_heap_kb'], n), '.2f'):>12}"
                  f"{fmt(per_block(row['plan_heap_kb'], n), '.2f'):>14}", flush=True)

    if len(sizes) < 2:
        return
    lo, hi = sizes[0], sizes[-1]
    print(f"\nper-block growth {lo} -> {hi} (1.0 = linear)")
    for shape in shapes:
        a, z = table[shape, lo], table[shape, hi]
        growth = {key: (z[key] / hi) / (a[key] / lo) for key in ("authoring", "compile", "networkx")}
        print(f"  {shape:<10} authoring {growth['authoring']:5.2f}x  compile {growth['compile']:5.2f}x  "
              f"networkx {growth['networkx']:5.2f}x")


if __name__ == "__main__":
    main()
