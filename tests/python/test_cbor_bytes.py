"""The CBOR the core writes, checked with an independent decoder (cbor2).

The C++ tool writes one file per case; each must hold exactly one data item
that cbor2 decodes to the expected value, and where a canonical encoder has a
single answer (integers, floats, definite lengths) our bytes must be it.
"""

import io
import math
import os
import struct
import subprocess

import pytest

# Skipped only where no tool is named (a plain pytest run without a C++
# build); scripts/test.sh names it, and there a missing tool or a missing
# cbor2 fails the run instead of passing it silently.
TOOL = os.environ.get("KESTAVO_TEST_TOOL")
if not TOOL:
    pytest.skip("KESTAVO_TEST_TOOL is not set", allow_module_level=True)

import cbor2  # noqa: E402  (required once the tool is named)


@pytest.fixture(scope="module")
def cases(tmp_path_factory):
    assert os.path.isfile(TOOL) and os.access(TOOL, os.X_OK), f"KESTAVO_TEST_TOOL={TOOL} is not an executable file"
    out = tmp_path_factory.mktemp("cbor")
    listed = subprocess.run([TOOL, "cbor-cases", str(out)], check=True, capture_output=True, text=True)
    names = listed.stdout.split()
    return {name: (out / f"{name}.cbor").read_bytes() for name in names}


def decode_one(data):
    """Decodes exactly one item; nothing may follow it."""
    fp = io.BytesIO(data)
    value = cbor2.CBORDecoder(fp).decode()
    assert fp.tell() == len(data), "bytes after the item"
    return value


def heads(data):
    """Every head of a well-formed item of definite lengths, as (major, arg, width)."""
    out, pos = [], 0

    def one():
        nonlocal pos
        initial = data[pos]
        pos += 1
        major, info = initial >> 5, initial & 31
        assert info < 28, f"indefinite or reserved head at {pos - 1}"
        width = {24: 1, 25: 2, 26: 4, 27: 8}.get(info, 0)
        arg = int.from_bytes(data[pos:pos + width], "big") if width else info
        pos += width
        out.append((major, arg, width))
        if major in (2, 3):
            pos += arg
        elif major == 4:
            for _ in range(arg):
                one()
        elif major == 5:
            for _ in range(2 * arg):
                one()
        assert major != 6, "tag written"

    one()
    assert pos == len(data)
    return out


def test_every_case_is_one_item_with_shortest_heads(cases):
    assert len(cases) >= 10
    for name, data in cases.items():
        decode_one(data)
        for major, arg, width in heads(data):
            if major == 7:
                continue  # simple values and floats: see test_floats
            shortest = 0 if arg < 24 else 1 if arg < 256 else 2 if arg < 65536 else 4 if arg < 2**32 else 8
            assert width == shortest, (name, major, arg, width)


def test_identifiers(cases):
    assert cases["id_3v1"] == bytes.fromhex("A2 63 69 64 78 03 67 76 65 72 73 69 6F 6E 01")
    assert decode_one(cases["id_3v1"]) == {"idx": 3, "version": 1}
    assert decode_one(cases["id_null"]) == {"idx": 4294967295, "version": 1}
    assert decode_one(cases["id_300v7"]) == {"idx": 300, "version": 7}
    assert list(decode_one(cases["id_300v7"])) == ["idx", "version"]


def test_diagnostics(cases):
    assert cases["diagnostics_empty"] == b"\x80"
    assert decode_one(cases["diagnostics"]) == [
        {"level": "Error", "code": "kestavo::check::unconnected", "message": "port is not connected",
         "location": "Root.a::u", "help": None},
        {"level": "Warning", "code": "kestavo::check::w", "message": "w", "location": None, "help": "fix"},
        {"level": "Info", "code": "kestavo::check::i", "message": "i", "location": None, "help": None},
    ]
    assert [list(d) for d in decode_one(cases["diagnostics"])] == [["level", "code", "message", "location", "help"]] * 3


def test_shapes(cases):
    assert decode_one(cases["shapes_tagged"]) == [
        {"Scalar": []}, {"Vector": 0}, {"Vector": 300}, {"Vector": 2**64 - 1}, {"Matrix": [2, 3]}]
    assert decode_one(cases["shapes_list"]) == [[1], [1], [7], [3, 1]]


def test_expressions(cases):
    assert len(cases["expr_add"]) == 55
    assert decode_one(cases["expr_add"]) == {
        "kind": "expr", "op": "add", "args": [], "kwargs": {}, "shape": None, "dtype": None, "expr_id": None}
    tree = decode_one(cases["expr_tree"])
    assert list(tree) == ["kind", "name", "path", "signal_kind", "dim", "dtype", "unit", "description", "expr",
                          "expr_id"]
    assert tree["description"] == "sum é"
    add = tree["expr"]
    assert list(add) == ["kind", "op", "args", "kwargs", "shape", "dtype", "expr_id"]
    assert (add["op"], add["shape"], add["dtype"], add["expr_id"]) == ("add", [3], "Float", "e1")
    getitem, literal, lst = add["args"]
    assert getitem["args"][1] == {"kind": "index", "items": [
        {"kind": "integer", "value": -1}, {"kind": "slice", "start": None, "stop": 3, "step": None}]}
    assert literal == {"kind": "literal", "dtype": "Float", "shape": [3], "value": [1.0, -2, 0.1]}
    assert isinstance(literal["value"][0], float) and isinstance(literal["value"][1], int)
    assert lst == {"kind": "list", "items": [{"kind": "resource", "path": "Root", "name": "table",
                                              "resource_kind": "interpolator", "output_dim": [2, 2]}]}
    assert add["kwargs"]["axis"]["signal_kind"] == "param"


def test_port_metadata(cases):
    table = decode_one(cases["port_metadata"])["port_metadata"]
    assert table["Root.body::q"] == {
        "name": "q", "path": "Root.body::q", "dim": [4], "dtype": "Float", "description": "", "unit": "",
        "expr": None, "expr_id": None, "signal_kind": "state", "default_value": [1.0, 0, 0, 0], "manifold": "SO3"}
    assert table["Root::u"]["dim"] == [1] and table["Root::u"]["signal_kind"] == "system_input"
    assert list(table["Root::u"]) == ["name", "path", "dim", "dtype", "description", "unit", "expr", "expr_id",
                                      "signal_kind", "default_value", "manifold"]


def test_json_value_keys_sorted_and_kinds_kept(cases):
    value = decode_one(cases["json_value"])
    assert list(value) == ["a", "b", "c"]
    c = value["c"]
    assert c == [2.0, 2, None, True, 2**64 - 1, -2**63, "t"]
    assert isinstance(c[0], float) and isinstance(c[1], int)
    assert cases["json_value"].startswith(bytes.fromhex("A3 61 61 02 61 62 01"))


def test_integers(cases):
    values = decode_one(cases["integers"])
    assert values == [0, 23, 24, 255, 256, 65535, 65536, 4294967295, 4294967296, -1, -24, -25, -256, -257, -65537,
                      -2**63, 2**63 - 1, 2**64 - 1]
    assert cases["integers"] == cbor2.dumps(values)


def bits(x):
    return struct.pack(">d", x)


def test_floats(cases):
    data = cases["floats"]
    values = decode_one(data)
    expected = [0.0, -0.0, 1.0, 1.5, -2.5, 65504.0, 2.0**-24, 1023 * 2.0**-24, 2.0**-14, 2.0**-25, 65505.0, 65536.0,
                100000.0, 2.0**128 - 2.0**104, 2.0**-149, 2.0**-126, 0.1, 1e-7, 1e300, 2.0**128, 5e-324,
                math.inf, -math.inf, math.nan]
    assert [bits(v) for v in values] == [bits(v) for v in expected]
    # Each float in the shortest width that gives back all 64 bits, which is
    # what the canonical encoder of cbor2 writes too.
    assert data == cbor2.dumps(expected, canonical=True)
    widths = [w for major, _, w in heads(data)[1:]]
    assert widths == [2, 2, 2, 2, 2, 2, 2, 2, 2, 4, 4, 4, 4, 4, 4, 4, 8, 8, 8, 8, 8, 2, 2, 2]
    assert data[:8] == bytes.fromhex("98 18 F9 00 00 F9 80 00")


RESOURCE_KEYS = ["path", "name", "kind", "data", "input_dims", "output_dim", "value_shape", "grid_shape", "method",
                 "n_out", "output_shape"]


def test_resources(cases):
    data = cases["resources"]
    table = decode_one(data)["resources"]
    assert list(table) == ["Root.plain", "Root.sub.table"]
    assert table["Root.plain"] == {
        "path": "Root.plain", "name": "plain", "kind": "interpolator", "data": None, "input_dims": [],
        "output_dim": None, "value_shape": None, "grid_shape": None, "method": None, "n_out": None,
        "output_shape": None}
    full = table["Root.sub.table"]
    assert list(full) == RESOURCE_KEYS and list(table["Root.plain"]) == RESOURCE_KEYS
    assert full == {
        "path": "Root.sub.table", "name": "table", "kind": "interpolator",
        "data": {"grid_points": [0, 1.0], "values": [0.5, 0.1, -2]},
        "input_dims": [[1], [1], [2, 3]], "output_dim": [3], "value_shape": [4, 5], "grid_shape": [6],
        "method": "cubic", "n_out": 300, "output_shape": [1]}
    assert list(full["data"]) == ["grid_points", "values"]
    assert isinstance(full["data"]["grid_points"][0], int) and isinstance(full["data"]["grid_points"][1], float)
    # The map of a resource without data or options, byte for byte.
    plain = bytes.fromhex("AB") + b"".join(
        cbor2.dumps(k) + v for k, v in zip(RESOURCE_KEYS, [
            cbor2.dumps("Root.plain"), cbor2.dumps("plain"), bytes.fromhex("6C") + b"interpolator", b"\xf6",
            b"\x80"] + [b"\xf6"] * 6))
    assert plain in data
    assert bytes.fromhex("65 6E 5F 6F 75 74 19 01 2C") in data  # "n_out": 300
    assert bytes.fromhex("F9 38 00 FB 3F B9 99 99 99 99 99 9A") in data  # 0.5 half, 0.1 double


def test_block_interfaces(cases):
    data = cases["block_interfaces"]
    table = decode_one(data)["block_interfaces"]
    assert list(table) == ["Root.b", "Root.empty"]
    empty = {"inputs": {}, "outputs": {}, "states": {}, "discrete_states": {}, "params": {}}
    assert table["Root.empty"] == empty and list(table["Root.empty"]) == list(empty)
    b = table["Root.b"]
    assert list(b) == list(empty)
    assert b["inputs"] == {"u": {"name": "u", "dim": {"Vector": 3}, "dtype": "Float", "unit": "m", "description": ""}}
    assert list(b["inputs"]["u"]) == ["name", "dim", "dtype", "unit", "description"]
    assert b["outputs"]["y"] == {"name": "y", "dim": {"Vector": 1}, "dtype": "Bool", "unit": "N",
                                 "description": "out", "source": "input"}
    assert b["states"]["q"]["dim"] == {"Matrix": [3, 3]} and b["states"]["q"]["manifold"] == "SO3"
    assert list(b["states"]["q"]) == ["name", "dim", "dtype", "unit", "description", "manifold"]
    assert b["discrete_states"]["n"]["dim"] == {"Scalar": []}
    assert b["params"]["k"]["default"] == 0.5 and b["params"]["p"]["default"] is None
    assert list(b["params"]["k"]) == ["name", "dim", "dtype", "unit", "description", "default"]
    # An input entry (Vector(3), unit "m"), byte for byte.
    assert bytes.fromhex(
        "A5 64 6E 61 6D 65 61 75 63 64 69 6D A1 66 56 65 63 74 6F 72 03 65 64 74 79 70 65 65 46 6C 6F 61 74 "
        "64 75 6E 69 74 61 6D 6B 64 65 73 63 72 69 70 74 69 6F 6E 60") in data
    assert cbor2.dumps("Root.empty") + bytes.fromhex("A5") + b"".join(
        cbor2.dumps(k) + b"\xa0" for k in empty) in data
