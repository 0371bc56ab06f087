"""Rewrites the golden files: tests/python/golden/ (test_golden.py) and,
given the C++ test binary, tests/cpp/golden/ (the GeneratedModelsGolden and
ReaderErrorsGolden tests).

    python tests/python/regen_golden.py [MODEL ...] [--cpp build/asan/tests/cpp/kestavo_tests]

Run it ONLY deliberately: when a change is meant to alter an observable
text, byte or order, or when a model is added. Then review every line of
`git diff tests/python/golden tests/cpp/golden` before committing; each
difference must be one the change intends. Never run it to make a failing
golden test pass without knowing why it failed.

Each model is captured twice, in interpreters with different hash seeds
(and test_golden.py captures it with a third): a model whose captures
differ is refused, since output that varies between runs must be found and
fixed, not pinned.
"""

import argparse
import os
import pathlib
import subprocess
import tempfile

import golden_models
import golden_store

CPP_GOLDEN = golden_store.HERE.parent / "cpp" / "golden"


def regenerate(model, tmp):
    first = golden_store.run_capture(model, 0, tmp / f"{model}-0")
    second = golden_store.run_capture(model, 4242, tmp / f"{model}-4242")
    differing = sorted(n for n in set(first) | set(second) if first.get(n) != second.get(n))
    if differing:
        raise SystemExit(f"{model}: captures differ between two runs ({', '.join(differing)}): not written")
    golden_store.write(model, first)
    print(f"{model}: {len(first)} captures")


def regenerate_cpp(binary):
    env = dict(os.environ, KESTAVO_GOLDEN_OUT=str(CPP_GOLDEN))
    filter_ = "--gtest_filter=GeneratedModelsGolden.*:ReaderErrorsGolden.*"
    subprocess.run([binary, filter_, "--gtest_brief=1"], env=env, capture_output=True)
    # Written before they were compared: a second run must pass.
    subprocess.run([binary, filter_, "--gtest_brief=1"], check=True)
    print(f"C++ tables in {CPP_GOLDEN}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("models", nargs="*", help="models to regenerate (default: all)")
    parser.add_argument("--cpp", help="the kestavo_tests binary, to regenerate the C++ tables too")
    args = parser.parse_args()
    unknown = sorted(set(args.models) - set(golden_models.MODELS))
    if unknown:
        raise SystemExit(f"unknown models: {', '.join(unknown)}")
    with tempfile.TemporaryDirectory() as tmp:
        for model in args.models or golden_models.MODELS:
            regenerate(model, pathlib.Path(tmp))
    if args.cpp:
        regenerate_cpp(args.cpp)


if __name__ == "__main__":
    main()
