#!/usr/bin/env python3
"""Expression JSON throughput beside Python's json.loads and orjson, in one run.

Runs the C++ benchmark (which saves its document in the writer's key order
and with sorted keys), then times json.loads and orjson.loads on each text
in fresh interpreters with the garbage collector on and off (see
py_baseline.py), and prints MB/s with ratios against each baseline, and the
heap per node of every reader.

    python3 bench/json_vs_python.py build/rel/bench/json_bench
"""

import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from py_baseline import measure  # noqa: E402


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    bench = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        docs = {"writer's order": os.path.join(tmp, "expr.json"), "sorted keys": os.path.join(tmp, "sorted.json")}
        out = subprocess.run(
            [bench, "--benchmark_format=json", "--benchmark_min_time=0.5"],
            env={**os.environ, "KESTAVO_JSON_BENCH_DOC": docs["writer's order"],
                 "KESTAVO_JSON_BENCH_SORTED_DOC": docs["sorted keys"]},
            check=True, capture_output=True, text=True,
        ).stdout
        cpp = {b["name"]: b for b in json.loads(out)["benchmarks"]}
        size = os.path.getsize(docs["writer's order"])
        py = {}
        for order, path in docs.items():
            py[order] = {
                "json.loads": measure(path, "json", "loads", as_text=True),
                "orjson.loads": measure(path, "orjson", "loads"),
            }
    print(f"document: {size / 1e6:.1f} MB")
    rows = [
        ("C++ typed read, writer's order", "BM_ExprJsonRead", "writer's order"),
        ("C++ typed read, sorted keys", "BM_ExprJsonReadSorted", "sorted keys"),
        ("C++ typed read, buffered way", "BM_ExprJsonReadBuffered", "writer's order"),
        ("C++ JsonValue read", "BM_JsonValueRead", "writer's order"),
        ("C++ skip", "BM_JsonSkip", "writer's order"),
    ]
    for label, name, order in rows:
        b = cpp[name]
        rate = b["bytes_per_second"] / 1e6
        base = py[order]
        ratios = "  ".join(
            f"{rate / (size / base[m]['gc_off'] / 1e6):5.2f}x {m} (gc off) {rate / (size / base[m]['gc_on'] / 1e6):5.2f}x (gc on)"
            for m in ("json.loads", "orjson.loads"))
        heap = ""
        if "allocs_per_item" in b:
            heap = f"  {b['allocs_per_item']:5.2f} allocs/node {b['bytes_per_item']:7.0f} B/node"
        print(f"{label:34s} {rate:8.1f} MB/s  {ratios}{heap}")
    nodes = cpp["BM_ExprJsonRead"]["nodes"]
    for order, base in py.items():
        for m, r in base.items():
            print(f"python {m:13s} {order:15s} gc on {size / r['gc_on'] / 1e6:7.1f} MB/s  gc off "
                  f"{size / r['gc_off'] / 1e6:7.1f} MB/s  decoded value: {r['blocks'] / nodes:5.2f} blocks/node {r['bytes'] / nodes:7.0f} B/node")


if __name__ == "__main__":
    main()
