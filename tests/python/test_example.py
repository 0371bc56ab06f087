"""The README's main command: the example model compiles, saves and restores."""

import os
import subprocess
import sys

EXAMPLE = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "example.py")


def test_example_runs_end_to_end():
    out = subprocess.run([sys.executable, EXAMPLE], capture_output=True, text=True, check=True).stdout
    assert "PyCompiledPlan(blocks=3, x=2, z=0, p=2, u=1, y=2, diags=0)" in out
    assert "execution order: Root._expr_connect_1, Root.drive.motor, Root.plant" in out
    assert "error kestavo::check::dim_mismatch" in out
    assert "restored views equal the compiled ones: True" in out
    assert "rewriting the restored plan gives the same bytes: True" in out
