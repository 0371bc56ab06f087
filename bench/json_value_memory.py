#!/usr/bin/env python3
"""Memory of loading an artifact whose JSON-valued fields are large, against
the size of its decompressed document. Three shapes, each with N one-byte
items (default N = 2 million):

  default [0]*N     a parameter default of N zeros (the plan holds it in its
                    defaults, its block interface and its port metadata)
  default [{}]*N    a parameter default of N empty objects
  literal [0]*N     a literal expression's value, N zeros (in the block's
                    program)

Each artifact is built once, then loaded by from_artifact_bytes in a fresh
interpreter that reads its resident set (/proc/self/status) before and after
the load; the peak is reset (/proc/self/clear_refs) just before the load,
once the artifact's bytes are in memory. Printed per shape, over the
decompressed document's size:

  peak      the peak resident set during the load over that before it
  retained  the resident set after the load (the plan alive) over that
            before it

    python3 bench/json_value_memory.py [--items 2000000] [--shapes int obj lit]
"""

import argparse
import os
import subprocess
import sys
import tempfile

import zstandard

from kestavo_core import _core as k

SHAPES = {
    "int": "default [0]*N",
    "obj": "default [{}]*N",
    "lit": "literal [0]*N",
}


def build(shape, n):
    """A gain block y = p * u, p a parameter default or a literal, of N items."""
    b = k.PyIrBuilder()
    b.begin_system("m")
    u = k._ks_input("u", [n])
    b.begin_block("g", "Gain")
    g_in = k._ks_input("in", [n])
    if shape == "lit":
        y = k._ks_output("y", g_in * ([0] * n), [n])
    else:
        p = k._ks_param("k", [n], default_value=([0] if shape == "int" else [{}]) * n)
        y = k._ks_output("y", p * g_in, [n])
    b.end_block()
    k._ks_connect(u, g_in)
    k._ks_system_output("out", y, [n])
    b.end_system()
    return k.PyCompiler.compile_from_builder(b).to_artifact_bytes()


# Run in a fresh interpreter: prints the resident set before, at the peak
# of, and after the load, in bytes.
LOADER = r"""
import sys
from kestavo_core import _core as k

def status(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise RuntimeError(field)

with open(sys.argv[1], "rb") as f:
    data = f.read()
before = status("VmRSS")
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
plan = k.PyCompiledPlan.from_artifact_bytes(data)
peak = status("VmHWM")
after = status("VmRSS")
print(before, peak, after)
"""


def measure(path):
    out = subprocess.run([sys.executable, "-c", LOADER, path], check=True, capture_output=True, text=True)
    return [int(x) for x in out.stdout.split()]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--items", type=int, default=2_000_000)
    parser.add_argument("--shapes", nargs="+", choices=list(SHAPES), default=list(SHAPES))
    args = parser.parse_args()
    print(f"N = {args.items}")
    print(f"{'shape':<16} {'document':>12} {'peak/doc':>9} {'retained/doc':>13}")
    with tempfile.TemporaryDirectory() as d:
        for shape in args.shapes:
            data = build(shape, args.items)
            document = len(zstandard.ZstdDecompressor().decompressobj().decompress(data))
            path = os.path.join(d, shape + ".artifact")
            with open(path, "wb") as f:
                f.write(data)
            del data
            before, peak, after = measure(path)
            print(f"{SHAPES[shape]:<16} {document:>12} {(peak - before) / document:>9.1f} "
                  f"{(after - before) / document:>13.1f}")


if __name__ == "__main__":
    main()
