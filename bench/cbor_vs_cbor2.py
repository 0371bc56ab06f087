"""Times the C++ CBOR encoder and decoder on a large expression tree beside
cbor2 (the independent Python decoder the tests use) on the same bytes, in
the same run.

    python3 bench/cbor_vs_cbor2.py [path/to/cbor_bench]

The C++ figures come from Google Benchmark; cbor2 is timed with timeit.
"""

import json
import os
import subprocess
import sys
import tempfile
import timeit

import cbor2


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/bench/bench/cbor_bench"
    with tempfile.TemporaryDirectory() as tmp:
        dump = os.path.join(tmp, "tree.cbor")
        run = subprocess.run([binary, "--benchmark_format=json", "--benchmark_min_time=1"],
                             env=dict(os.environ, KESTAVO_BENCH_DUMP=dump), check=True, capture_output=True,
                             text=True)
        results = {b["name"]: b for b in json.loads(run.stdout)["benchmarks"]}
        data = open(dump, "rb").read()

    def per_call(fn, repeat=5):
        loops, _ = timeit.Timer(fn).autorange()
        return min(timeit.Timer(fn).repeat(repeat, loops)) / loops

    value = cbor2.loads(data)
    t_loads = per_call(lambda: cbor2.loads(data))
    t_dumps = per_call(lambda: cbor2.dumps(value))

    def ms(name):
        b = results[name]
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        return b["real_time"] * scale

    mb = len(data) / 1e6
    rows = [
        ("encode, C++ write_expr", ms("BM_CborEncodeExprTree")),
        ("encode, cbor2.dumps", t_dumps * 1e3),
        ("decode, C++ read_expr (typed nodes)", ms("BM_CborDecodeExprTree")),
        ("decode, C++ read_buffered (generic)", ms("BM_CborDecodeGeneric")),
        ("decode, C++ skip", ms("BM_CborSkip")),
        ("decode, cbor2.loads", t_loads * 1e3),
    ]
    print(f"expression tree: {len(data)} bytes")
    for name, t in rows:
        print(f"  {name:40s} {t:9.3f} ms  {mb / (t / 1e3):8.1f} MB/s")
    print(f"  encode speed-up over cbor2: {t_dumps * 1e3 / ms('BM_CborEncodeExprTree'):.1f}x")
    print(f"  typed decode speed-up over cbor2.loads: {t_loads * 1e3 / ms('BM_CborDecodeExprTree'):.1f}x")
    print(f"  generic decode speed-up over cbor2.loads: {t_loads * 1e3 / ms('BM_CborDecodeGeneric'):.1f}x")


if __name__ == "__main__":
    main()
