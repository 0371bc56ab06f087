"""Builds that must stop: each case under cases/ is a source file that the
checks of the field lists (or of the written forms' walk the tests share)
refuse, compiled with both compilers that build the project. Its comments say
what the build error must hold:

    // expect: TEXT         in each compiler's output
    // expect-gcc: TEXT     in GCC's only
    // expect-clang: TEXT   in Clang's only
    // first: TEXT          in the first error line of each compiler's output
    // first-gcc: TEXT, first-clang: TEXT   the same for one compiler
    // errors: N            how many errors each compiler reports (default 1)
    // errors-gcc: N, errors-clang: N   the same for one compiler
"""

import os
import pathlib
import re
import shutil
import subprocess
import sysconfig

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CASES = sorted((pathlib.Path(__file__).parent / "cases").glob("*.cpp"))
COMPILERS = {"gcc": os.environ.get("KESTAVO_GCC", "g++"), "clang": os.environ.get("KESTAVO_CLANG", "clang++-14")}


def expectations(case, compiler):
    texts, first, errors = [], [], 1
    for line in case.read_text().splitlines():
        m = re.match(r"\s*//\s*(expect|first|errors)(-gcc|-clang)?:\s?(.*)$", line)
        if not m or m.group(2) not in (None, f"-{compiler}"):
            continue
        key, value = m.group(1), m.group(3)
        if key == "errors":
            errors = int(value)
        else:
            (texts if key == "expect" else first).append(value)
    return texts, first, errors


@pytest.mark.parametrize("compiler", sorted(COMPILERS))
@pytest.mark.parametrize("case", CASES, ids=[c.stem for c in CASES])
def test_build_stops_naming_the_field(case, compiler):
    cxx = COMPILERS[compiler]
    if shutil.which(cxx) is None:
        pytest.skip(f"{cxx} is not installed")
    texts, first, errors = expectations(case, compiler)
    assert texts or first, f"{case.name} says nothing it expects"
    run = subprocess.run(
        [cxx, "-std=gnu++20", "-fsyntax-only", "-Wall", "-Wextra", "-fno-diagnostics-color",
         f"-I{ROOT / 'src'}", f"-isystem{sysconfig.get_paths()['include']}", str(case)],
        capture_output=True, text=True, timeout=600)
    output = run.stderr
    assert run.returncode != 0, f"{case.name} compiled with {cxx}"
    reported = [line for line in output.splitlines() if re.search(r"\berror\b:", line)]
    assert len(reported) == errors, output
    for text in first:
        assert text in reported[0], output
    for text in texts:
        assert text in output, output
