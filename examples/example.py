"""Loads the native core and shows what it offers so far: the operation
registry and the error report of a refused lookup."""

import json

import kestavo_core._core as core

ops = json.loads(core.registered_ops_json())
print(f"kestavo_core._core: {len(ops)} registered operations, {ops[0]} .. {ops[-1]}")
for name in ("add", "sin", "max", "where"):
    print(" ", core.get_op_spec(name))

try:
    core.get_op_spec("maximum")
except ValueError as err:
    print("get_op_spec('maximum') refused:")
    print(err)
