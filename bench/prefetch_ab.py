#!/usr/bin/env python3
"""A/B runs of the prefetch sites: what each pays in the compile at scale.

Temporary measurement scaffolding, with the switches of
src/support/prefetch.hpp (delete both once the sites are settled).

Variants, each a Release build of bench/compile_bench.cpp:
  all-on        every site on, entry points noipa: today's build, the baseline;
  off:SITE      one site compiled out (KESTAVO_PREFETCH_OFF=SITE), for every
                site listed in src/support/prefetch.hpp;
  noipa-off     the entry points as ordinary inline functions
                (KESTAVO_PREFETCH_NOIPA_OFF=ON);
  all-off       every site compiled out.
The variants are built one after the other in one CMake folder, which is
reconfigured each time: only the files including the prefetch header are
compiled again. Each variant's binary is copied into a folder of its own,
BUILD/variants/NAME/compile_bench, beside the options it was built with.

Then, in rounds, each (shape, benchmark) runs every variant in a fresh
process, the variants in a new random order each time:
  compile  BM_Compile<SHAPE>/SIZE, the whole compile (wall time per compile);
  passes   BM_Passes<SHAPE>/SIZE, each step timed on its own; a site is judged
           on the steps it lives in (e.g. slices-* on "slices").
Per round the ratio variant / all-on is taken within the round, so a drift of
the machine's speed between rounds cancels. The report gives per variant,
shape and metric the median of the rounds' ratios, a 95% bootstrap interval
of that median (rounds resampled), and the smallest and largest ratio.
A ratio above 1 means the variant is slower: the site it turns off pays.
The verdict column (from 5 rounds on) reads "pays" where the interval lies
above 1, "pays >=5%" where the median is also at least 1.05, "costs" where
the interval lies below 1, "~" otherwise.

Every run is appended to BUILD/runs-DATE-TIME.jsonl as it finishes;
--report-only prints the summary of such a file again (also of one cut
short).

    python3 bench/prefetch_ab.py [--rounds 10] [--size 100000] [--benches compile,passes]
                                 [--shapes chain,tree,chain_jac] [--variants all-on,off:programs,...]
                                 [--build-dir build/prefetch_ab] [--jobs 4] [--skip-build]
                                 [--min-time 0.5] [--cpu N] [--report-only FILE]
"""

import argparse
import filecmp
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HEADER = os.path.join(ROOT, "src", "support", "prefetch.hpp")
SHAPES = ("chain", "tree", "chain_jac")
BENCHES = ("compile", "passes")
BASE = "all-on"
MIN_ROUNDS = 5  # fewer rounds give no verdict
# The steps of BM_Passes each site lives in (bench/compile_bench.cpp).
STEPS_OF_SITE = {
    "context": ["context"],
    "validation": ["validate"],
    "materialize": ["materialize"],
    "programs": ["programs"],
    "execution-plan": ["plan"],
    "slices": ["slices"],
    "jacobian": ["jacobian"],
}
ALL_STEPS = ["context", "jacobian", "validate", "materialize", "programs", "routing", "layout", "schedule", "plan",
             "slices", "effects", "resources", "release"]


def sites_from_header():
    """The site names, as the header lists them (kSites)."""
    with open(HEADER) as f:
        text = f.read()
    body = re.search(r"kSites\[\]\s*=\s*\{(.*?)\};", text, re.S)
    if not body:
        sys.exit(f"no kSites list in {HEADER}")
    return re.findall(r'"([a-z-]+)"', body.group(1))


def variant_options(name, sites):
    """The CMake switches of a variant: (sites off, noipa off)."""
    if name == BASE:
        return [], False
    if name == "noipa-off":
        return [], True
    if name == "all-off":
        return list(sites), False
    if name.startswith("off:") and name[4:] in sites:
        return [name[4:]], False
    sys.exit(f"unknown variant {name!r}: {BASE}, noipa-off, all-off or off:SITE with SITE one of {', '.join(sites)}")


def steps_of(variant, sites):
    """The BM_Passes steps a variant is judged on; None for the whole."""
    if variant == "noipa-off":
        return ["validate", "programs"]
    if variant.startswith("off:"):
        site = variant[4:]
        for prefix, steps in STEPS_OF_SITE.items():
            if site == prefix or site.startswith(prefix + "-"):
                return steps
    return None


# --- builds ---------------------------------------------------------------------------------------

def run_checked(cmd, log):
    with open(log, "a") as out:
        out.write("$ " + " ".join(cmd) + "\n")
        out.flush()
        result = subprocess.run(cmd, stdout=out, stderr=subprocess.STDOUT, cwd=ROOT)
    if result.returncode != 0:
        sys.exit(f"failed ({result.returncode}): {' '.join(cmd)}; see {log}")


def build_variants(args, variants, sites):
    cmake_dir = os.path.join(args.build_dir, "cmake")
    log = os.path.join(args.build_dir, "build.log")
    os.makedirs(args.build_dir, exist_ok=True)
    for name in variants:
        off, noipa_off = variant_options(name, sites)
        started = time.perf_counter()
        run_checked(["cmake", "-S", ROOT, "-B", cmake_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                     "-DKESTAVO_BUILD_BENCH=ON", "-DKESTAVO_BUILD_MODULE=OFF", "-DKESTAVO_BUILD_TESTS=OFF",
                     "-DKESTAVO_BUILD_FUZZ=OFF", "-DKESTAVO_SANITIZE=OFF", f"-DKESTAVO_PREFETCH_OFF={','.join(off)}",
                     f"-DKESTAVO_PREFETCH_NOIPA_OFF={'ON' if noipa_off else 'OFF'}"], log)
        run_checked(["cmake", "--build", cmake_dir, "-j", str(args.jobs), "--target", "compile_bench"], log)
        folder = os.path.join(args.build_dir, "variants", name.replace(":", "_"))
        os.makedirs(folder, exist_ok=True)
        shutil.copy2(os.path.join(cmake_dir, "bench", "compile_bench"), os.path.join(folder, "compile_bench"))
        shutil.copy2(os.path.join(cmake_dir, "generated", "support", "prefetch_switches.hpp"),
                     os.path.join(folder, "prefetch_switches.hpp"))
        print(f"built {name:<32} in {time.perf_counter() - started:6.1f} s", flush=True)
    base = binary(args, BASE)
    for name in variants:
        if name != BASE and os.path.exists(base) and filecmp.cmp(base, binary(args, name), shallow=False):
            print(f"warning: {name} built the same binary as {BASE}", flush=True)


def binary(args, variant):
    return os.path.join(args.build_dir, "variants", variant.replace(":", "_"), "compile_bench")


# --- runs -----------------------------------------------------------------------------------------

def run_one(args, variant, shape, bench):
    name = "BM_Compile" if bench == "compile" else "BM_Passes"
    cmd = [binary(args, variant), f"--benchmark_filter=^{name}<{shape}>/{args.size}$", "--benchmark_format=json",
           f"--benchmark_min_time={args.min_time}"]
    if args.cpu is not None:
        cmd = ["taskset", "-c", str(args.cpu)] + cmd
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    rows = [b for b in json.loads(out)["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
    if len(rows) != 1:
        sys.exit(f"expected one benchmark from {' '.join(cmd)}, got {len(rows)}")
    row = rows[0]
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[row.get("time_unit", "ns")]
    result = {"ms": row["real_time"] * scale, "iterations": row["iterations"]}
    if bench == "passes":
        result["steps"] = {step: row[step] for step in ALL_STEPS if step in row}
    return result


def measure(args, variants, runs_file):
    rng = random.Random(args.seed)
    pairs = [(shape, bench) for shape in args.shapes for bench in args.benches]
    with open(runs_file, "a") as out:
        for r in range(args.rounds):
            started = time.perf_counter()
            rng.shuffle(pairs)
            for shape, bench in pairs:
                order = list(variants)
                rng.shuffle(order)
                for variant in order:
                    result = run_one(args, variant, shape, bench)
                    record = {"round": r, "variant": variant, "shape": shape, "bench": bench, "size": args.size,
                              **result}
                    out.write(json.dumps(record) + "\n")
                    out.flush()
            print(f"round {r + 1}/{args.rounds} in {time.perf_counter() - started:.0f} s", flush=True)


# --- report ---------------------------------------------------------------------------------------

def metric(record, steps):
    if steps is None or record["bench"] == "compile":
        return record["ms"]
    return sum(record["steps"][step] for step in steps)


def bootstrap_median(values, rng, draws=2000):
    """A 95% interval of the median, the values resampled with replacement."""
    if len(values) < 2:
        return values[0], values[0]
    medians = sorted(statistics.median(rng.choices(values, k=len(values))) for _ in range(draws))
    return medians[int(0.025 * draws)], medians[int(0.975 * draws) - 1]


def verdict(median, low, high, rounds):
    if rounds < MIN_ROUNDS:
        return f"- (under {MIN_ROUNDS} rounds)"
    if low > 1.0:
        return "pays >=5%" if median >= 1.05 else "pays"
    if high < 1.0:
        return "costs"
    return "~"


def report(records, sites, seed):
    rng = random.Random(seed)
    by_key = {}
    for rec in records:
        by_key[rec["round"], rec["variant"], rec["shape"], rec["bench"]] = rec
    variants = sorted({rec["variant"] for rec in records}, key=lambda v: (v != BASE, v))
    shapes = [s for s in SHAPES if any(rec["shape"] == s for rec in records)]
    benches = [b for b in BENCHES if any(rec["bench"] == b for rec in records)]
    rounds = sorted({rec["round"] for rec in records})
    sizes = sorted({rec["size"] for rec in records})
    print(f"\nratio = variant / {BASE} within a round (>1: the variant is slower, the site it turns off pays);"
          f" {len(rounds)} rounds at {','.join(map(str, sizes))} blocks")
    print(f"{'bench':<8}{'shape':<11}{'variant':<34}{'metric':<25}{'median':>8}{'95% interval':>18}"
          f"{'min..max':>16}{'base ms':>10}  verdict")
    for bench in benches:
        for shape in shapes:
            for variant in variants:
                if variant == BASE:
                    continue
                steps = steps_of(variant, sites) if bench == "passes" else None
                ratios, base_values = [], []
                for r in rounds:
                    a = by_key.get((r, variant, shape, bench))
                    b = by_key.get((r, BASE, shape, bench))
                    if a is None or b is None:
                        continue
                    if metric(b, steps) > 0:
                        ratios.append(metric(a, steps) / metric(b, steps))
                        base_values.append(metric(b, steps))
                # A step the shape does not run (the Jacobian expansion of a
                # model without queries) takes no time worth a ratio.
                if not ratios or statistics.median(base_values) < 0.01:
                    continue
                med = statistics.median(ratios)
                low, high = bootstrap_median(ratios, rng)
                label = "compile" if bench == "compile" else ("steps:" + "+".join(steps) if steps else "all steps")
                print(f"{bench:<8}{shape:<11}{variant:<34}{label:<25}{med:>8.3f}   [{low:.3f}, {high:.3f}]"
                      f"  {min(ratios):.3f}..{max(ratios):.3f}{statistics.median(base_values):>10.2f}  "
                      f"{verdict(med, low, high, len(ratios))}")


def main():
    sites = sites_from_header()
    default_variants = [BASE] + [f"off:{s}" for s in sites] + ["noipa-off", "all-off"]
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--size", type=int, default=100000, choices=(1000, 10000, 100000),
                        help="blocks (the sizes compile_bench registers)")
    parser.add_argument("--shapes", default=",".join(SHAPES))
    parser.add_argument("--benches", default=",".join(BENCHES), help="compile, passes or both")
    parser.add_argument("--variants", default=",".join(default_variants))
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build", "prefetch_ab"))
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("KESTAVO_JOBS", os.cpu_count() or 1)))
    parser.add_argument("--skip-build", action="store_true", help="use the variants' binaries already built")
    parser.add_argument("--min-time", default="0.5", help="--benchmark_min_time of each run, in seconds")
    parser.add_argument("--cpu", type=int, help="run every benchmark pinned to this CPU (taskset)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--report-only", metavar="RUNS_JSONL", help="print the summary of recorded runs and stop")
    args = parser.parse_args()

    if args.report_only:
        with open(args.report_only) as f:
            report([json.loads(line) for line in f if line.strip()], sites, args.seed)
        return

    args.build_dir = os.path.abspath(args.build_dir)
    args.shapes = [s for s in args.shapes.split(",") if s]
    args.benches = [b for b in args.benches.split(",") if b]
    variants = [v for v in args.variants.split(",") if v]
    for shape in args.shapes:
        if shape not in SHAPES:
            sys.exit(f"unknown shape {shape!r}: one of {', '.join(SHAPES)}")
    for bench in args.benches:
        if bench not in BENCHES:
            sys.exit(f"unknown benchmark {bench!r}: one of {', '.join(BENCHES)}")
    if BASE not in variants:
        variants.insert(0, BASE)
    for v in variants:
        variant_options(v, sites)

    if not args.skip_build:
        build_variants(args, variants, sites)
    for v in variants:
        if not os.path.exists(binary(args, v)):
            sys.exit(f"no binary for {v}: {binary(args, v)} (run without --skip-build)")

    stamp = time.strftime("%Y%m%d-%H%M%S")
    runs_file = os.path.join(args.build_dir, f"runs-{stamp}.jsonl")
    print(f"{len(variants)} variants x {len(args.shapes)} shapes x {len(args.benches)} benchmarks x "
          f"{args.rounds} rounds at {args.size} blocks; runs recorded in {runs_file}", flush=True)
    measure(args, variants, runs_file)
    with open(runs_file) as f:
        report([json.loads(line) for line in f if line.strip()], sites, args.seed)


if __name__ == "__main__":
    main()
