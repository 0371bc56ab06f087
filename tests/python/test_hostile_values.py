"""Python values that fight their conversion: a list changed by one of its own
items while it converts, and a sequence whose __len__ lies."""

import json
import subprocess
import sys
import textwrap

import pytest

from builder_support import failed
from kestavo_core import _core as ks

CHANGED = "list changed size during conversion"


@pytest.fixture
def b():
    """A builder in an open block Root.plant, with one port declared."""
    builder = ks.PyIrBuilder()
    builder.begin_system("top")
    builder.begin_block("plant", "Plant")
    ks._ks_input("u", [2], unit="m", description="kept")
    yield builder
    for end in (builder.end_block, builder.end_system):
        try:
            end()
        except (ValueError, RuntimeError):
            pass


def changing_list(change, count=200):
    """A list of `count` items whose first item's integer and float conversions change the list."""
    items = []

    class Changer:
        def __index__(self):
            change(items)
            return 2

        def __float__(self):
            change(items)
            return 1.0

    items.extend([Changer()] + [3] * (count - 1))
    return items


CHANGES = {
    "shrunk": lambda items: items.clear(),
    "grown": lambda items: items.append(4),
    "cut by one": lambda items: items.pop(),
}

class StateKey:
    path = "Root.plant::x"


# Every place that converts a list item by item; `make` is called with the list.
PLACES = {
    "dim": lambda v: ks._ks_input("x", v),
    "default_value": lambda v: ks._ks_param("k", [1], default_value=v),
    "expr argument": lambda v: ks.expr("neg", v),
    "list inside an expr argument": lambda v: ks.expr("neg", [v, 1.0]),
    "tuple inside an expr argument": lambda v: ks.expr("neg", (v, 1.0)),
    "expr shape keyword": lambda v: ks.expr("add", 1.0, 2.0, shape=v),
    "resource output_dim": lambda v: ks._ks_resource("Root.r", "r", "interpolator", output_dim=v),
    "resource input_dims item": lambda v: ks._ks_resource("Root.r", "r", "interpolator", input_dims=[v]),
    "resource data": lambda v: ks._ks_resource("Root.r", "r", "interpolator", data=v),
    "dynamics value": lambda v: ks._ks_dynamics({StateKey(): v}),
}


@pytest.mark.parametrize("change", CHANGES.values(), ids=CHANGES.keys())
@pytest.mark.parametrize("place", PLACES.values(), ids=PLACES.keys())
def test_a_list_changed_while_it_converts_is_refused(b, place, change):
    before = b.to_json()
    with pytest.raises(RuntimeError) as info:
        place(changing_list(change))
    assert type(info.value) is RuntimeError
    assert str(info.value) == CHANGED
    # Nothing half-built: the description is as it was. Only a failure on the
    # builder itself marks it failed, as for any other failing conversion there.
    assert b.to_json() == before
    assert failed(b) == (place is PLACES["dynamics value"])


def test_an_outer_list_changed_by_an_inner_item_is_refused(b):
    outer = []

    class Shrink:
        def __index__(self):
            outer.clear()
            return 3

    outer.extend([[Shrink()], [4], [5]])
    with pytest.raises(RuntimeError) as info:
        ks._ks_resource("Root.r", "r", "interpolator", input_dims=outer)
    assert str(info.value) == CHANGED


def test_a_list_changed_back_to_its_size_converts_what_it_holds(b):
    items = []

    class Swap:
        def __float__(self):
            items[1] = 7.5
            return 1.0

    items.extend([Swap(), 2.0, 3.0])
    node = ks.expr("neg", items).to_expr_dict()["expr"]["args"][0]
    assert node["value"] == [1.0, 7.5, 3.0]


# ---- a __len__ that lies ----------------------------------------------------------------

# Run in a fresh interpreter limited to 1 GiB of address space: reserving from a
# __len__ of 10^9 items would ask for 8 GB and fail.
LYING_SCRIPT = textwrap.dedent("""
    import json, resource
    from collections.abc import Sequence
    resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
    from kestavo_core import _core as ks

    class LyingList(list):
        def __len__(self):
            return 10**9

    class LyingSequence(Sequence):
        def __init__(self, *items):
            self.items = items
        def __getitem__(self, i):
            return self.items[i]
        def __len__(self):
            return 10**9

    kind = {"list": lambda *v: LyingList(v), "sequence": LyingSequence}[KIND]
    b = ks.PyIrBuilder()
    b.begin_system("top")
    b.begin_block("plant", "Plant")
    out = {
        "dim": ks._ks_input("u", kind(3)).dim,
        "matrix dim": ks._ks_state("x", kind(2, 3)).dim,
        "shape keyword": ks.expr("add", 1.0, 2.0, shape=kind(1)).dim,
    }
    r = ks._ks_resource("Root.r", "r", "interpolator", input_dims=kind(kind(2), kind(4)), output_dim=kind(3),
                        value_shape=kind(5), grid_shape=kind(6, 7), output_shape=kind(8))
    out["resource"] = json.loads(b.to_json())["resources"]["Root.r"]
    if KIND == "list":
        out["default_value"] = ks._ks_param("k", [1], default_value=kind(1.5, 2.5)).default_value
        out["literal"] = ks.expr("neg", kind(1.0, 2.0)).dim
    print(json.dumps(out, sort_keys=True))
""")


@pytest.mark.parametrize("kind", ["list", "sequence"])
def test_a_lying_len_reserves_nothing(kind):
    script = f"KIND = {kind!r}\n" + LYING_SCRIPT
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    out = json.loads(done.stdout)
    resource = out.pop("resource")
    expected = {"dim": [3], "matrix dim": [2, 3], "shape keyword": [1]}
    if kind == "list":
        expected.update({"default_value": "[1.5,2.5]", "literal": [2]})
    assert out == expected
    assert {k: resource[k] for k in ("input_dims", "output_dim", "value_shape", "grid_shape", "output_shape")} == {
        "input_dims": [[2], [4]],
        "output_dim": [3],
        "value_shape": [5],
        "grid_shape": [6, 7],
        "output_shape": [8],
    }
