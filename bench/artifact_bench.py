"""Artifact save and load from Python, against the compression layer alone and
against pickle of the equivalent Python data, for generated plans of 10^4 and
10^5 blocks (made by the C++ test tool):

  to_artifact_bytes     vs  one-shot level-3 compression of the same CBOR
                            document (ZstdCompressor(level=3).compress)
  from_artifact_bytes   vs  one-shot decompression of the same artifact
                            (ZstdDecompressor().decompress)
  pickle dumps / loads  of cbor2.loads(document) (id keys as tuples)

The compression baselines use the zstandard package (its own libzstd) in its
best mode: one compressor and one decompressor serve every call. The
artifact's frame does not record its content size, so the decompressor is
given it (max_output_size=len(document)): one call into one buffer of the
document's size, as with a recorded size. The same-library comparison is
bench/artifact_bench.cpp. Times are the best of several runs, in
milliseconds of the process's CPU time (other work on a shared machine does
not count), each call's result released after its clock stops, the calls of
a ratio taken in turn.

    KESTAVO_TEST_TOOL=build/dev/tests/cpp/kestavo_test_tool python bench/artifact_bench.py
"""

import os
import pickle
import subprocess
import sys
import tempfile
import time

import cbor2
import zstandard

from kestavo_core import _core


def timed(fn):
    start = time.process_time()
    result = fn()
    elapsed = time.process_time() - start
    del result
    return elapsed


def best(*fns, runs=5):
    """The best time of each function in milliseconds, the calls in turn."""
    times = [[] for _ in fns]
    for _ in range(runs):
        for fn, t in zip(fns, times):
            t.append(timed(fn))
    return [min(t) * 1000.0 for t in times]


def plan_of(tool, blocks):
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "plan.artifact")
        subprocess.run([tool, "artifact-generated", str(blocks), path], check=True)
        with open(path, "rb") as f:
            return f.read()


def document_of(artifact):
    return zstandard.ZstdDecompressor().decompressobj().decompress(artifact)


def plain(value):
    """cbor2's data with its frozen-map keys (ids) as tuples of items, so that pickle takes it."""
    if isinstance(value, dict):
        return {plain_key(k): plain(v) for k, v in value.items()}
    if isinstance(value, list):
        return [plain(v) for v in value]
    return value


def plain_key(key):
    if isinstance(key, (str, int, bytes)):
        return key
    return tuple((k, plain_key(v)) for k, v in key.items())


def main():
    tool = os.environ.get("KESTAVO_TEST_TOOL")
    if not tool:
        sys.exit("set KESTAVO_TEST_TOOL to the C++ test tool")
    print(f"{'blocks':>7} {'doc MB':>7} {'zstd MB':>7} {'save':>8} {'compress':>8} {'ratio':>5} "
          f"{'load':>8} {'decomp':>8} {'ratio':>5} {'pickle B':>9} {'dumps':>8} {'loads':>8}")
    for blocks in [int(a) for a in sys.argv[1:]] or (10_000, 100_000):
        artifact = plan_of(tool, blocks)
        plan = _core.PyCompiledPlan.from_artifact_bytes(artifact)
        document = document_of(artifact)
        runs = 5 if blocks <= 10_000 else 3
        compressor = zstandard.ZstdCompressor(level=3)
        decompressor = zstandard.ZstdDecompressor()
        save, compress = best(plan.to_artifact_bytes, lambda: compressor.compress(document), runs=runs)
        load, decompress = best(lambda: _core.PyCompiledPlan.from_artifact_bytes(artifact),
                                lambda: decompressor.decompress(artifact, max_output_size=len(document)), runs=runs)
        data = plain(cbor2.loads(document))
        pickled = pickle.dumps(data, protocol=pickle.HIGHEST_PROTOCOL)
        dumps, loads = best(lambda: pickle.dumps(data, protocol=pickle.HIGHEST_PROTOCOL),
                            lambda: pickle.loads(pickled), runs=runs)
        print(f"{blocks:>7} {len(document) / 1e6:>7.1f} {len(artifact) / 1e6:>7.2f} {save:>8.1f} {compress:>8.1f} "
              f"{save / compress:>5.2f} {load:>8.1f} {decompress:>8.1f} {load / decompress:>5.2f} "
              f"{len(pickled):>9} {dumps:>8.1f} {loads:>8.1f}")


if __name__ == "__main__":
    main()
