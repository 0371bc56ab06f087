"""Python baselines timed alike for every benchmark script.

Each figure comes from a fresh interpreter that has read nothing but the
input (no earlier decoded copy alive to slow its garbage collector), once
with the collector on and once with it off. The decoded value of one call
is dropped before the next, inside the timed region, as the C++ benchmarks
drop theirs. Memory: the bytes and blocks the decoded value holds, traced
by tracemalloc in a further fresh interpreter.
"""

import json
import subprocess
import sys
import time

_CHILD = r"""
import gc, importlib, json, sys, time
path, module, func, mode, as_text, repeat = sys.argv[1:7]
fn = getattr(importlib.import_module(module), func)
with open(path, "rb") as f:
    data = f.read()
if as_text == "1":
    data = data.decode("utf-8")
if mode == "memory":
    import tracemalloc
    tracemalloc.start()
    value = fn(data)
    snapshot = tracemalloc.take_snapshot()
    stats = snapshot.statistics("filename")
    print(json.dumps({"bytes": sum(s.size for s in stats), "blocks": sum(s.count for s in stats)}))
    sys.exit(0)
if mode == "gc_off":
    gc.disable()
fn(data)  # warm-up
best = float("inf")
for _ in range(int(repeat)):
    start = time.perf_counter()
    fn(data)
    best = min(best, time.perf_counter() - start)
print(json.dumps({"seconds": best}))
"""


def _child(path, module, func, mode, as_text, repeat):
    out = subprocess.run(
        [sys.executable, "-c", _CHILD, path, module, func, mode, "1" if as_text else "0", str(repeat)],
        check=True, capture_output=True, text=True,
    ).stdout
    return json.loads(out)


def best(fn, repeat=3):
    """The fastest of `repeat` calls in this interpreter, in seconds; each
    result is dropped inside the timed region."""
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - start)
        del result
    return min(times)


def measure(path, module, func, as_text=False, repeat=7):
    """Seconds per call with the collector on and off, and the decoded
    value's bytes and blocks: {"gc_on": s, "gc_off": s, "bytes": n, "blocks": n}."""
    result = {
        "gc_on": _child(path, module, func, "gc_on", as_text, repeat)["seconds"],
        "gc_off": _child(path, module, func, "gc_off", as_text, repeat)["seconds"],
    }
    result.update(_child(path, module, func, "memory", as_text, 1))
    return result
