#!/usr/bin/env python3
"""What a compiled plan costs as the model grows: memory, artifact save and
load, and the views that answer from indexes over the whole plan.

Chain and tree models (bench/plan_models.py) of 10^3, 10^4 and 10^5 blocks
are declared and compiled from Python, each size in a fresh interpreter, and
every size is run --runs times (each time in a new interpreter); the tables
give the median of the runs. Inside a run each time is the best of a few
samples (a sample repeats a short call for at least 10 ms), with the cyclic
collector off (as timeit does), and every ratio is taken between two figures
of the same run. Times are the process's CPU time (time.process_time), so
that other work on a shared machine does not count.

  memory     the heap the plan holds (malloc's bytes in use, and the
             resident set, after the collector and malloc_trim, before and
             after the compile), that of a plan restored from its artifact,
             beside the size of the JSON description, of the CBOR document
             and of the artifact; all per block
  save       (each result released after the clock stops, here and in load)
             to_artifact_bytes over zstandard's one-shot level-3
             ZstdCompressor.compress of the same CBOR document
  load       from_artifact_bytes over zstandard's one-shot
             ZstdDecompressor.decompress of the same artifact; the artifact's
             frame does not record its content size, so the decompressor is
             given it (max_output_size=len(document)): one call into one
             buffer of the document's size, as with a recorded size
  views      one access each of plan.routing, plan.contexts, plan.x_plan,
             plan.execution_schedule and plan.layout.outputs.get_size(...):
             the first access, and the best of the accesses after it, with
             the growth of the latter from the smallest size (contexts also
             per block: it is a list of one object per block)
  get_source [plan.routing.get_source(p) for p in sinks] (a new view per
             call; timed on a sample of sinks) over the same calls on one
             held view, and the held view over a dict lookup per sink
  names      plan.x_plan.names (a new space per access) and .names of a held
             space, per name, over a copy of the list of names

    python3 bench/plan_scale.py [--sizes 1000 10000 100000] [--models chain tree]
                                [--runs 3] [--save-artifacts DIR]

--save-artifacts writes each model's artifact as DIR/<model>-<size>.kplan,
for the C++ profiles (bench/artifact_bench.cpp reads them through
KESTAVO_ARTIFACT_FILES).
"""

import argparse
import ctypes
import gc
import json
import os
import statistics
import subprocess
import sys
import time

_HERE = os.path.dirname(os.path.abspath(__file__))


# --- the child: one model at one size --------------------------------------------


class _MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks", "keepcost")]


def _libc():
    libc = ctypes.CDLL("libc.so.6")
    libc.mallinfo2.restype = _MallInfo2
    return libc


def heap_state(libc):
    """(malloc's bytes in use, resident bytes) once garbage is gone and
    malloc has given back what it can. The plan's records live on malloc's
    heap (one thread, its main arena); Python's small objects do not."""
    gc.collect()
    libc.malloc_trim(0)
    info = libc.mallinfo2()
    with open("/proc/self/statm") as f:
        resident = int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
    return info.uordblks + info.hblkhd, resident


def timed(fn, number=1):
    """Seconds of `number` calls; the last result is released after the
    clock stops (wrap `fn` in `dropped` to count its release)."""
    result = None
    start = time.process_time()
    for _ in range(number):
        result = fn()
    elapsed = time.process_time() - start
    del result
    return elapsed


def dropped(fn):
    """`fn`, its result released inside the call: what a view costs a loop
    that takes it anew each time."""
    return lambda: (fn(), None)[1]


def calls_per_sample(fn):
    """Calls per timed sample: enough for 10 ms, so that the clock and the
    loop stay small beside short calls."""
    number = 1
    while number < 10**6 and timed(fn, number) < 0.01:
        number *= 10
    return number


def best_pair(a, b, runs, single=False):
    """Seconds per call of each: the best of `runs` samples, the two taken
    in turn so that both see the same machine; a sample is one call when
    `single`."""
    na, nb = (1, 1) if single else (calls_per_sample(a), calls_per_sample(b))
    ta, tb = [], []
    for _ in range(runs):
        ta.append(timed(a, na) / na)
        tb.append(timed(b, nb) / nb)
    return min(ta), min(tb)


def first_and_later(fn, runs):
    """Seconds of the first call, then per call of the calls after it."""
    first = timed(fn)
    number = calls_per_sample(fn)
    return first, min(timed(fn, number) / number for _ in range(runs))


def child(model, size, save_dir):
    sys.path.insert(0, _HERE)
    import zstandard
    from kestavo_core import _core as ks
    import plan_models

    libc = _libc()
    runs = 7 if size <= 1_000 else 5 if size <= 10_000 else 3
    out = {}

    builder = plan_models.MODELS[model](size)
    out["json_bytes"] = len(builder.to_json().encode())
    heap0, rss0 = heap_state(libc)
    start = time.process_time()
    plan = ks.PyCompiler.compile_from_builder(builder)
    out["compile_s"] = time.process_time() - start
    heap1, rss1 = heap_state(libc)
    assert not plan.has_errors, plan.diagnostics_list
    del builder
    out["plan_heap"], out["plan_rss"] = heap1 - heap0, rss1 - rss0

    artifact = plan.to_artifact_bytes()
    document = zstandard.ZstdDecompressor().decompressobj().decompress(artifact)
    out["doc_bytes"], out["artifact_bytes"] = len(document), len(artifact)
    if save_dir:
        with open(os.path.join(save_dir, f"{model}-{size}.kplan"), "wb") as f:
            f.write(artifact)
    heap2, rss2 = heap_state(libc)
    restored = ks.PyCompiledPlan.from_artifact_bytes(artifact)
    heap3, rss3 = heap_state(libc)
    out["restored_heap"], out["restored_rss"] = heap3 - heap2, rss3 - rss2
    del restored
    heap_state(libc)

    gc.disable()
    compressor = zstandard.ZstdCompressor(level=3)
    decompressor = zstandard.ZstdDecompressor()
    out["save_s"], out["compress_s"] = best_pair(plan.to_artifact_bytes, lambda: compressor.compress(document), runs,
                                                 single=True)
    out["load_s"], out["decompress_s"] = best_pair(
        lambda: ks.PyCompiledPlan.from_artifact_bytes(artifact),
        lambda: decompressor.decompress(artifact, max_output_size=len(document)), runs, single=True)
    del document

    views = {
        "routing": lambda: plan.routing,
        "contexts": lambda: plan.contexts,
        "x_plan": lambda: plan.x_plan,
        "execution_schedule": lambda: plan.execution_schedule,
        "layout.outputs.get_size": lambda: plan.layout.outputs.get_size("Root::y"),
    }
    out["views"] = {name: first_and_later(dropped(fn), runs) for name, fn in views.items()}
    out["blocks"] = len(plan.execution_order)

    routing = plan.routing
    sinks = list(routing.dump())
    table = routing.dump()
    out["sinks"] = len(sinks)
    out["held_get_source_s"], out["dict_get_s"] = (
        t / len(sinks) for t in best_pair(dropped(lambda: [routing.get_source(p) for p in sinks]),
                                          dropped(lambda: [table.get(p) for p in sinks]), runs))
    # A new view per call costs about one access of plan.routing: a sample
    # of about a second is enough.
    access = out["views"]["routing"][1]
    sample = sinks[:: max(1, len(sinks) // max(3, min(len(sinks), int(1.0 / max(access, 1e-9)))))]
    out["fresh_get_source_s"] = timed(dropped(lambda: [plan.routing.get_source(p) for p in sample])) / len(sample)
    out["fresh_sample"] = len(sample)

    space = plan.x_plan
    names = space.names
    out["names"] = len(names)
    out["fresh_names_s"], out["list_copy_s"] = (
        t / len(names) for t in best_pair(dropped(lambda: plan.x_plan.names), dropped(lambda: list(names)), runs))
    out["held_names_s"] = best_pair(dropped(lambda: space.names), lambda: None, runs)[0] / len(names)
    gc.enable()
    print(json.dumps(out))


# --- the parent: runs and tables ----------------------------------------------------


def run_child(model, size, save_dir):
    args = [sys.executable, os.path.abspath(__file__), "--child", model, str(size)]
    if save_dir:
        args.append(save_dir)
    return json.loads(subprocess.run(args, check=True, capture_output=True, text=True).stdout)


def med(results, fn):
    return statistics.median(fn(r) for r in results)


def tables(results, sizes, models):
    rows = [(m, n, results[(m, n)]) for m in models for n in sizes]
    kb = 1024.0

    print("\nmemory, per block (KiB): plan heap and resident set after compile, restored plan heap,"
          " JSON description, CBOR document, artifact")
    print(f"{'model':>6} {'blocks':>7} {'heap':>7} {'rss':>7} {'restored':>8} {'json':>6} {'cbor':>6} "
          f"{'artifact':>8} {'compile s':>9}")
    for m, n, r in rows:
        print(f"{m:>6} {n:>7} {med(r, lambda x: x['plan_heap']) / n / kb:>7.2f} "
              f"{med(r, lambda x: x['plan_rss']) / n / kb:>7.2f} {med(r, lambda x: x['restored_heap']) / n / kb:>8.2f} "
              f"{med(r, lambda x: x['json_bytes']) / n / kb:>6.2f} {med(r, lambda x: x['doc_bytes']) / n / kb:>6.2f} "
              f"{med(r, lambda x: x['artifact_bytes']) / n / kb:>8.3f} {med(r, lambda x: x['compile_s']):>9.2f}")

    print("\nsave and load (ms), over zstandard's one-shot level-3 compress / decompress of the same bytes")
    print(f"{'model':>6} {'blocks':>7} {'save':>9} {'compress':>9} {'ratio':>6} {'load':>9} {'decomp':>9} "
          f"{'ratio':>6}")
    for m, n, r in rows:
        print(f"{m:>6} {n:>7} {med(r, lambda x: x['save_s']) * 1e3:>9.2f} "
              f"{med(r, lambda x: x['compress_s']) * 1e3:>9.2f} "
              f"{med(r, lambda x: x['save_s'] / x['compress_s']):>6.2f} {med(r, lambda x: x['load_s']) * 1e3:>9.2f} "
              f"{med(r, lambda x: x['decompress_s']) * 1e3:>9.2f} "
              f"{med(r, lambda x: x['load_s'] / x['decompress_s']):>6.2f}")

    print("\nviews (ms per access): the first access / each later one; growth of the later ones from "
          f"{sizes[0]} blocks")
    names = list(next(iter(results.values()))[0]["views"])
    for m in models:
        for view in names:
            cells, growth = [], []
            base = med(results[(m, sizes[0])], lambda x: x["views"][view][1])
            for n in sizes:
                r = results[(m, n)]
                later = med(r, lambda x: x["views"][view][1])
                cells.append(f"{med(r, lambda x: x['views'][view][0]) * 1e3:8.3f} /{later * 1e3:8.3f}")
                growth.append(f"{later / base:7.1f}x")
            per_block = ""
            if view == "contexts":
                b0 = base / sizes[0]
                per_block = "  per block: " + " ".join(
                    f"{med(results[(m, n)], lambda x: x['views'][view][1]) / n / b0:5.1f}x" for n in sizes)
            print(f"  {m:>6} {view:<24} " + "  ".join(cells) + "   growth " + " ".join(growth) + per_block)

    print("\nrouting.get_source per sink (ns): a new view per call, a held view, a dict lookup")
    print(f"{'model':>6} {'blocks':>7} {'sinks':>7} {'new view':>12} {'held':>8} {'dict':>7} {'new/held':>10} "
          f"{'held/dict':>9}")
    for m, n, r in rows:
        print(f"{m:>6} {n:>7} {r[0]['sinks']:>7} {med(r, lambda x: x['fresh_get_source_s']) * 1e9:>12.0f} "
              f"{med(r, lambda x: x['held_get_source_s']) * 1e9:>8.1f} {med(r, lambda x: x['dict_get_s']) * 1e9:>7.1f} "
              f"{med(r, lambda x: x['fresh_get_source_s'] / x['held_get_source_s']):>10.0f} "
              f"{med(r, lambda x: x['held_get_source_s'] / x['dict_get_s']):>9.2f}")

    print("\nx_plan.names per name (ns): a new space per access, a held space, over a list copy")
    print(f"{'model':>6} {'blocks':>7} {'names':>7} {'new space':>10} {'held':>7} {'copy':>6} {'new/copy':>9} "
          f"{'held/copy':>9}")
    for m, n, r in rows:
        print(f"{m:>6} {n:>7} {r[0]['names']:>7} {med(r, lambda x: x['fresh_names_s']) * 1e9:>10.1f} "
              f"{med(r, lambda x: x['held_names_s']) * 1e9:>7.1f} {med(r, lambda x: x['list_copy_s']) * 1e9:>6.2f} "
              f"{med(r, lambda x: x['fresh_names_s'] / x['list_copy_s']):>9.0f} "
              f"{med(r, lambda x: x['held_names_s'] / x['list_copy_s']):>9.0f}")


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "--child":
        child(sys.argv[2], int(sys.argv[3]), sys.argv[4] if len(sys.argv) > 4 else None)
        return
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[1_000, 10_000, 100_000])
    parser.add_argument("--models", nargs="+", default=["chain", "tree"], choices=["chain", "tree"])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--save-artifacts", metavar="DIR")
    args = parser.parse_args()
    sizes = sorted(args.sizes)
    results = {}
    for model in args.models:
        for size in sizes:
            results[(model, size)] = []
            for run in range(args.runs):
                start = time.perf_counter()
                results[(model, size)].append(run_child(model, size, args.save_artifacts if run == 0 else None))
                print(f"{model} {size}: run {run + 1} in {time.perf_counter() - start:.1f} s", file=sys.stderr,
                      flush=True)
    tables(results, sizes, args.models)


if __name__ == "__main__":
    main()
