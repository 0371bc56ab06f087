"""The README's main command: the example model compiles, saves and restores."""

import json
import os
import subprocess
import sys

from kestavo_core import _core

EXAMPLE = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "example.py")


def test_example_runs_end_to_end(tmp_path):
    out = subprocess.run([sys.executable, os.path.abspath(EXAMPLE), "out"], cwd=tmp_path, capture_output=True,
                         text=True, check=True).stdout
    json_path, plan_path = tmp_path / "out" / "cart.json", tmp_path / "out" / "cart.kplan"
    # The summary comes first; the whole description is in the file it names.
    assert out.splitlines()[:2] == [
        "description of 'cart': 2 systems, 3 blocks, 16 ports, 7 connections",
        f"  the whole description ({json_path.stat().st_size} bytes of JSON) is in out/cart.json",
    ]
    description = json.loads(json_path.read_text())
    assert (description["name"], list(description["subsystems"])) == ("cart", ["drive"])
    assert "PyCompiledPlan(blocks=3, x=2, z=0, p=2, u=1, y=2, diags=0)" in out
    assert "execution order: Root._expr_connect_1, Root.drive.motor, Root.plant" in out
    assert "error kestavo::check::dim_mismatch" in out
    assert "to out/cart.kplan and restored it: PyCompiledPlan(blocks=3," in out
    assert "restored views equal the compiled ones: True" in out
    assert "rewriting the restored plan gives the same bytes: True" in out
    data = plan_path.read_bytes()
    assert _core.PyCompiledPlan.from_artifact_bytes(data).to_artifact_bytes() == data
