#!/usr/bin/env python3
"""Expression JSON throughput beside Python's own json.loads, in one run.

Runs the C++ benchmark (which saves its document), then times json.loads
and json.dumps on the same text, and prints MB/s with ratios.

    python3 bench/json_vs_python.py build/rel/bench/json_bench
"""

import json
import os
import subprocess
import sys
import tempfile
import time


def best_seconds(fn, repeat=7):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    bench = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        doc_path = os.path.join(tmp, "expr.json")
        out = subprocess.run(
            [bench, "--benchmark_format=json", "--benchmark_min_time=0.5"],
            env={**os.environ, "KESTAVO_JSON_BENCH_DOC": doc_path},
            check=True, capture_output=True, text=True,
        ).stdout
        with open(doc_path, encoding="utf-8") as f:
            text = f.read()
    size = len(text.encode("utf-8"))
    rates = {}
    for b in json.loads(out)["benchmarks"]:
        rates[b["name"]] = b["bytes_per_second"] / 1e6
    value = json.loads(text)
    rates["python json.loads"] = size / best_seconds(lambda: json.loads(text)) / 1e6
    rates["python json.dumps (compact)"] = size / best_seconds(
        lambda: json.dumps(value, separators=(",", ":"), ensure_ascii=False)) / 1e6
    base = rates["python json.loads"]
    print(f"document: {size / 1e6:.1f} MB")
    for name, rate in rates.items():
        print(f"{name:32s} {rate:8.1f} MB/s   {rate / base:5.2f} x json.loads")


if __name__ == "__main__":
    main()
