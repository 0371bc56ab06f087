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

A case may stand for a table of builds, one per line

    // build: -DREPEATS=label

each compiled with its flags (`-D` options, split as a shell splits words)
and holding the expectations written after its line, up to the next
`build:`; those before the first `build:` hold for every build. A build's
test is named after the case and its flags without `-D`:
`member_lists[REPEATS=label]`.
"""

import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sysconfig

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CASES = sorted((pathlib.Path(__file__).parent / "cases").glob("*.cpp"))
COMPILERS = {"gcc": os.environ.get("KESTAVO_GCC", "g++"), "clang": os.environ.get("KESTAVO_CLANG", "clang++-14")}
EXPECTATION = re.compile(r"\s*//\s*(expect|first|errors)(-gcc|-clang)?:\s?(.*)$")
BUILD = re.compile(r"\s*//\s*build:\s*(.*)$")


def builds(case):
    """The case's builds: (flags, the lines of expectations that hold for it)."""
    common, table = [], []
    for line in case.read_text().splitlines():
        m = BUILD.match(line)
        if m:
            table.append((shlex.split(m.group(1)), []))
        elif EXPECTATION.match(line):
            (table[-1][1] if table else common).append(line)
    return [(flags, common + lines) for flags, lines in table] or [([], common)]


def build_id(case, flags):
    return f"{case.stem}[{' '.join(f.removeprefix('-D') for f in flags)}]" if flags else case.stem


def expectations(lines, compiler):
    texts, first, errors = [], [], 1
    for line in lines:
        m = EXPECTATION.match(line)
        if m.group(2) not in (None, f"-{compiler}"):
            continue
        key, value = m.group(1), m.group(3)
        if key == "errors":
            errors = int(value)
        else:
            (texts if key == "expect" else first).append(value)
    return texts, first, errors


BUILDS = [(case, flags, lines) for case in CASES for flags, lines in builds(case)]


@pytest.mark.parametrize("compiler", sorted(COMPILERS))
@pytest.mark.parametrize("case,flags,lines", BUILDS, ids=[build_id(c, f) for c, f, _ in BUILDS])
def test_build_stops_naming_the_field(case, flags, lines, compiler):
    cxx = COMPILERS[compiler]
    if shutil.which(cxx) is None:
        pytest.skip(f"{cxx} is not installed")
    texts, first, errors = expectations(lines, compiler)
    name = build_id(case, flags)
    assert texts or first, f"{name} says nothing it expects"
    run = subprocess.run(
        [cxx, "-std=gnu++20", "-fsyntax-only", "-Wall", "-Wextra", "-fno-diagnostics-color", *flags,
         f"-I{ROOT / 'src'}", f"-isystem{sysconfig.get_paths()['include']}", str(case)],
        capture_output=True, text=True, timeout=600)
    output = run.stderr
    assert run.returncode != 0, f"{name} compiled with {cxx}"
    reported = [line for line in output.splitlines() if re.search(r"\berror\b:", line)]
    assert len(reported) == errors, output
    for text in first:
        assert text in reported[0], output
    for text in texts:
        assert text in output, output
