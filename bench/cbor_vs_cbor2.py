"""Times the C++ CBOR encoder and decoder on a large expression tree beside
cbor2 (the independent Python decoder the tests use) on the same bytes, in
the same run.

    python3 bench/cbor_vs_cbor2.py [path/to/cbor_bench]

The C++ figures come from Google Benchmark; cbor2.loads is timed in fresh
interpreters with the garbage collector on and off (see py_baseline.py).
"""

import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from py_baseline import measure  # noqa: E402


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/bench/bench/cbor_bench"
    with tempfile.TemporaryDirectory() as tmp:
        dump = os.path.join(tmp, "tree.cbor")
        run = subprocess.run([binary, "--benchmark_format=json", "--benchmark_min_time=1"],
                             env=dict(os.environ, KESTAVO_BENCH_DUMP=dump), check=True, capture_output=True,
                             text=True)
        results = {b["name"]: b for b in json.loads(run.stdout)["benchmarks"]}
        size = os.path.getsize(dump)
        loads = measure(dump, "cbor2", "loads")
    nodes = results["BM_CborDecodeExprTree"]["nodes"]

    def ms(name):
        b = results[name]
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        return b["real_time"] * scale

    def heap(name):
        b = results[name]
        return f"{b['allocs_per_item']:6.2f} allocs/node {b['bytes_per_item']:7.0f} B/node"

    mb = size / 1e6
    print(f"expression tree: {size} bytes, {nodes:.0f} nodes")
    for label, name in [("encode, C++ write_expr", "BM_CborEncodeExprTree"),
                        ("decode, C++ read_expr (typed nodes)", "BM_CborDecodeExprTree"),
                        ("decode, C++ read_buffered (generic)", "BM_CborDecodeGeneric"),
                        ("decode, C++ skip", "BM_CborSkip")]:
        t = ms(name)
        print(f"  {label:40s} {t:9.3f} ms  {mb / (t / 1e3):8.1f} MB/s  {heap(name)}")
    for gc in ("gc_on", "gc_off"):
        t = loads[gc] * 1e3
        print(f"  {'decode, cbor2.loads (' + gc.replace('_', ' ') + ')':40s} {t:9.3f} ms  {mb / (t / 1e3):8.1f} MB/s")
    print(f"  cbor2.loads decoded value: {loads['blocks'] / nodes:6.2f} blocks/node {loads['bytes'] / nodes:7.0f} B/node")
    for gc in ("gc_off", "gc_on"):
        label = gc.replace("_", " ")
        print(f"  typed decode speed-up over cbor2.loads ({label}): {loads[gc] * 1e3 / ms('BM_CborDecodeExprTree'):.2f}x")
        print(f"  generic decode speed-up over cbor2.loads ({label}): {loads[gc] * 1e3 / ms('BM_CborDecodeGeneric'):.2f}x")


if __name__ == "__main__":
    main()
