"""PyCompiledPlan.to_artifact_bytes / from_artifact_bytes.

Artifacts of compiled models come from the C++ tool; they are checked with
independent decoders (zstandard, cbor2) both ways, refused inputs raise the
exact texts, and decompression bombs load in a subprocess under a 1 GiB
address-space limit.
"""

import os
import itertools
import subprocess
import sys
import textwrap

import pytest

from kestavo_core import _core

TOOL = os.environ.get("KESTAVO_TEST_TOOL")
if not TOOL:
    pytest.skip("KESTAVO_TEST_TOOL is not set", allow_module_level=True)

import cbor2  # noqa: E402
import zstandard  # noqa: E402
from artifact_support import (PREFIX, SCHEMA_VERSION, compress, document_of, envelope, head, item_end,  # noqa: E402
                              plan_entries, plan_map, read_head, text_head, value_at)

Plan = _core.PyCompiledPlan
VERSION_HEAD = cbor2.dumps(SCHEMA_VERSION)
EOF_TEXT = 'Io(Error { kind: UnexpectedEof, message: "failed to fill whole buffer" })'


@pytest.fixture(scope="module")
def artifacts(tmp_path_factory):
    out = tmp_path_factory.mktemp("artifacts")
    listed = subprocess.run([TOOL, "artifact-cases", str(out)], check=True, capture_output=True, text=True)
    return {name: (out / f"{name}.artifact").read_bytes() for name in listed.stdout.split()}


def raised(data):
    try:
        Plan.from_artifact_bytes(data)
    except ValueError as e:
        return e.args[0]
    return "ok"


# ---- methods --------------------------------------------------------------------


def test_method_table_and_docstrings():
    names = [k for k in Plan.__dict__ if not k.startswith("__")]
    assert names[:2] == ["to_artifact_bytes", "from_artifact_bytes"]
    assert Plan.to_artifact_bytes.__text_signature__ == "($self)"
    assert Plan.to_artifact_bytes.__doc__ == "把完整编译产物序列化为带版本号的 zstd 载荷。"
    assert Plan.from_artifact_bytes.__text_signature__ == "(data)"
    assert Plan.from_artifact_bytes.__doc__ == "从 `to_artifact_bytes` 产生的字节恢复编译产物，版本不符时报错。"


def test_argument_errors(artifacts):
    good = artifacts["small"]
    f = "PyCompiledPlan.from_artifact_bytes()"
    cases = [
        ((), {}, f"{f} missing 1 required positional argument: 'data'"),
        ((good, good), {}, f"{f} takes 1 positional arguments but 2 were given"),
        ((), {"data": good, "other": 1}, f"{f} got an unexpected keyword argument 'other'"),
        ((good,), {"data": good}, f"{f} got multiple values for argument 'data'"),
        ((bytearray(good),), {}, "argument 'data': 'bytearray' object cannot be cast as 'bytes'"),
        ((memoryview(good),), {}, "argument 'data': 'memoryview' object cannot be cast as 'bytes'"),
        (("text",), {}, "argument 'data': 'str' object cannot be cast as 'bytes'"),
        ((None,), {}, "argument 'data': 'NoneType' object cannot be cast as 'bytes'"),
    ]
    for args, kwargs, text in cases:
        with pytest.raises(TypeError) as e:
            Plan.from_artifact_bytes(*args, **kwargs)
        assert e.value.args[0] == text


def test_bytes_subclass_and_keyword(artifacts):
    class Sub(bytes):
        pass

    good = artifacts["small"]
    a = Plan.from_artifact_bytes(Sub(good)).to_artifact_bytes()
    b = Plan.from_artifact_bytes(data=good).to_artifact_bytes()
    assert a == b == good


# ---- round trips and independent decoders ----------------------------------------------


def test_real_models_round_trip_byte_identical(artifacts):
    for name, data in artifacts.items():
        plan = Plan.from_artifact_bytes(data)
        again = plan.to_artifact_bytes()
        assert type(again) is bytes
        assert again == data, name
        assert Plan.from_artifact_bytes(again).to_artifact_bytes() == data


def test_our_frames_and_documents(artifacts):
    for name, data in artifacts.items():
        assert data[:5] == b"\x28\xB5\x2F\xFD\x00", name
        params = zstandard.get_frame_parameters(data)
        assert params.content_size == zstandard.CONTENTSIZE_UNKNOWN
        assert params.has_checksum is False
        assert params.dict_id == 0
        doc = document_of(data)
        assert doc[:23] == PREFIX
        value = cbor2.loads(doc)
        assert list(value) == ["schema_version", "plan"]
        assert value["schema_version"] == SCHEMA_VERSION
        assert list(value["plan"]) == [
            "routing", "schedule", "layout", "execution_plan", "execution_order", "execution_slices",
            "jacobian_plans", "signal_to_port", "port_metadata", "param_defaults", "state_defaults",
            "discrete_state_defaults", "block_interfaces", "block_programs", "resources", "effect_layout",
            "diagnostics",
        ]
    diag = cbor2.loads(document_of(artifacts["diagnostics"]))["plan"]
    assert diag["routing"] is None and diag["execution_order"] == [] and diag["diagnostics"]
    assert diag["diagnostics"][0]["level"] == "Error"


def test_we_read_what_others_write(artifacts):
    data = artifacts["small"]
    doc = document_of(data)
    value = cbor2.loads(doc)
    with_size = zstandard.ZstdCompressor(level=3, write_checksum=True, write_content_size=True).compress(doc)
    # Two frames: the document split anywhere still reads as one.
    cut = len(doc) // 2
    two_frames = compress(doc[:cut]) + compress(doc[cut:])
    skippable = b"\x5A\x2A\x4D\x18\x04\x00\x00\x00skip"
    # Indefinite lengths, byte-string keys, tags, reordered and unknown keys.
    entries = plan_entries(data)
    indefinite_plan = (b"\xBF" + b"".join(text_head(k) + v for k, v in reversed(entries)) + text_head("note")
                       + b"\x7F" + text_head("in ") + text_head("chunks") + b"\xFF" + b"\xFF")
    byte_keys = b"\xB2" + b"".join(bytes([0x40 + len(k)]) + k.encode() + v for k, v in entries)
    byte_keys += text_head("unknown") + cbor2.dumps({"x": [1.5, None, b"\x00"]})
    tagged = b"\xD9\xD9\xF7" + envelope(b"\xC6" + indefinite_plan)
    for other in (with_size, two_frames, skippable + compress(doc), compress(envelope(byte_keys)), compress(tagged)):
        plan = Plan.from_artifact_bytes(other)
        assert plan.to_artifact_bytes() == data
        assert cbor2.loads(document_of(plan.to_artifact_bytes())) == value


def test_warnings_and_infos_reach_the_diagnostics_list(artifacts):
    # Compiles give errors only; warnings and infos arrive through artifacts.
    written = [
        ("Warning", "kestavo::check::unread_output", "Output 'Root.plant::y' is never read", "Root.plant::y",
         "connect it or drop it"),
        ("Info", "kestavo::check::folded", "Expression folded to a constant", None, "nothing to do"),
        ("Warning", "kestavo::check::unit_guess", "Unit of 'Root::u' taken as 'm'", "Root::u", None),
        ("Info", "kestavo::check::empty_block", "Block 'Root.idle' has no ports", "Root.idle", None),
    ]
    fields = ("level", "code", "message", "location", "help")
    diagnostics = cbor2.dumps([dict(zip(fields, entry)) for entry in written])
    entries = [(k, diagnostics if k == "diagnostics" else v) for k, v in plan_entries(artifacts["small"])]
    document = envelope(plan_map(entries))
    plan = Plan.from_artifact_bytes(compress(document))
    got = plan.diagnostics_list
    assert [tuple(getattr(d, f) for f in fields) for d in got] == [
        ("warning", "kestavo::check::unread_output", "Output 'Root.plant::y' is never read", "Root.plant::y",
         "connect it or drop it"),
        ("info", "kestavo::check::folded", "Expression folded to a constant", None, "nothing to do"),
        ("warning", "kestavo::check::unit_guess", "Unit of 'Root::u' taken as 'm'", "Root::u", None),
        ("info", "kestavo::check::empty_block", "Block 'Root.idle' has no ports", "Root.idle", None),
    ]
    assert [repr(d) for d in got[:2]] == [
        "PyDiagnostic(level='warning', code='kestavo::check::unread_output', "
        "message='Output 'Root.plant::y' is never read')",
        "PyDiagnostic(level='info', code='kestavo::check::folded', message='Expression folded to a constant')",
    ]
    assert plan.has_errors is False
    assert document_of(plan.to_artifact_bytes()) == document


def test_integer_defaults_past_int64_read_back_as_floats(artifacts):
    # A default is a JSON value and reaches Python as its nearest number: an
    # unsigned integer past 2**63 - 1 becomes a float, one within it stays an
    # int. The artifact keeps both integers as written.
    plan_doc = cbor2.loads(document_of(artifacts["small"]))["plan"]
    above, within = sorted(plan_doc["port_metadata"])[:2]
    values = {above: 2**64 - 1, within: 2**63 - 1}
    plan_doc["param_defaults"] = dict(values)
    for path, value in values.items():
        plan_doc["port_metadata"][path]["default_value"] = value
    plan = Plan.from_artifact_bytes(compress(envelope(cbor2.dumps(plan_doc))))
    for got in (plan.param_defaults[above], plan.param_default(above), plan.port_metadata(above).default_value):
        assert type(got) is float and repr(got) == "1.8446744073709552e+19"
    for got in (plan.param_defaults[within], plan.param_default(within), plan.port_metadata(within).default_value):
        assert type(got) is int and got == 2**63 - 1
    written = cbor2.loads(document_of(plan.to_artifact_bytes()))["plan"]
    assert written["param_defaults"] == values
    assert {path: written["port_metadata"][path]["default_value"] for path in values} == values


# ---- refusals ---------------------------------------------------------------------------


def test_compression_refusals(artifacts):
    good = artifacts["small"]
    checked = zstandard.ZstdCompressor(level=3, write_checksum=True).compress(document_of(good))
    broken_sum = checked[:-1] + bytes([checked[-1] ^ 0xFF])
    cases = [
        (b"", "incomplete frame"),
        (good[:-1], "incomplete frame"),
        (good[:3], "incomplete frame"),
        (good + bytes(8), "Unknown frame descriptor"),
        (document_of(good), "Unknown frame descriptor"),
        (broken_sum, "Restored data doesn't match checksum"),
        (good + good, "ok"),
        # A decoding error loses to what the compression layer finds later.
        (compress(envelope(b"\xA0")) + good[:9], "incomplete frame"),
        (compress(envelope(b"\xA0")), 'Semantic(None, "missing field `execution_order`")'),
    ]
    for data, text in cases:
        assert raised(data) == text


def test_envelope_and_plan_refusals(artifacts):
    entries = plan_entries(artifacts["small"])
    plan = plan_map(entries)
    sem = lambda m: f'Semantic(None, "{m}")'  # noqa: E731
    without = lambda *keys: [e for e in entries if e[0] not in keys]  # noqa: E731
    replaced = lambda key, v: [(k, v if k == key else old) for k, old in entries]  # noqa: E731
    deep = lambda n: plan_map(entries + [("deep", b"\x81" * n + b"\x00")])  # noqa: E731
    cases = [
        (envelope(plan, SCHEMA_VERSION - 1),
         f"unsupported compiled plan schema version {SCHEMA_VERSION - 1}; expected {SCHEMA_VERSION}"),
        (envelope(plan_map(without("diagnostics")), SCHEMA_VERSION - 1), sem("missing field `diagnostics`")),
        (b"\xA0", sem("missing field `schema_version`")),
        (b"\xA1" + text_head("schema_version") + VERSION_HEAD, sem("missing field `plan`")),
        (b"\xA2" + text_head("schema_version") + b"\x20" + text_head("plan") + plan, sem("unexpected negative integer")),
        (envelope(plan, 2**32), sem("invalid value: integer `4294967296`, expected u32")),
        (b"\xA2" + text_head("schema_version") + text_head(str(SCHEMA_VERSION)) + text_head("plan") + plan,
         sem("invalid type: string, expected integer")),
        (b"\x82" + VERSION_HEAD + plan, sem("invalid type: sequence, expected map")),
        (b"\xA3" + envelope(plan)[1:] + text_head("plan") + plan, sem("duplicate field `plan`")),
        (envelope(b"\xA0"), sem("missing field `execution_order`")),
        (envelope(plan_map(without("param_defaults", "diagnostics"))), sem("missing field `param_defaults`")),
        (envelope(plan_map(replaced("state_defaults", b"\xF6"))), sem("invalid type: null, expected map")),
        (envelope(plan_map(replaced("execution_order", b"\xF6"))), sem("invalid type: null, expected array")),
        (envelope(plan_map(entries + [("routing", b"\xF6")])), sem("duplicate field `routing`")),
        (envelope(b"\x91" + b"\xF6" * 17), sem("invalid type: sequence, expected map")),
        (envelope(plan_map(entries + [("k" * 4096, b"\x01")])), "ok"),
        (envelope(plan_map(entries + [("k" * 4097, b"\x01")])),
         sem("invalid type: string, expected str or bytes")),
        (envelope(deep(2046)), "ok"),
        (envelope(deep(2047)), "RecursionLimitExceeded"),
        (envelope(plan_map(entries + [("odd", b"\xF0")])), sem("invalid type: simple, expected known simple value")),
        (envelope(plan)[:-3], EOF_TEXT),
        (envelope(plan_map(entries[:-1], b"\xB1") + b"\x62\xC3\x28"), None),
    ]
    for doc, text in cases:
        if text is None:  # a text key that is not UTF-8: a syntax error at the key's head
            text = f"Syntax({len(doc) - 3})"
        assert raised(compress(doc)) == text, text


# ---- decompression bombs ------------------------------------------------------------------

BLOCK = 128 * 1024
GIB4 = 4 * 1024**3


def frame(blocks):
    """A frame of 128 KiB window without content size or checksum."""
    return b"\x28\xB5\x2F\xFD\x00\x38" + b"".join(blocks)


def raw_blocks(data, last):
    pieces = [data[i:i + BLOCK] for i in range(0, len(data), BLOCK)] or [b""]
    out = []
    for i, piece in enumerate(pieces):
        flag = 1 if last and i == len(pieces) - 1 else 0
        out.append(((len(piece) << 3) | flag).to_bytes(3, "little") + piece)
    return out


def rle_blocks(total, last):
    count = total // BLOCK
    one = ((BLOCK << 3) | 2).to_bytes(3, "little") + b"\x00"
    final = ((BLOCK << 3) | 2 | (1 if last else 0)).to_bytes(3, "little") + b"\x00"
    return [one] * (count - 1) + [final]


def load_under_limit(path):
    """Loads the artifact at `path` in a fresh interpreter limited to 1 GiB of address space."""
    script = textwrap.dedent(f"""
        import resource
        resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
        from kestavo_core import _core
        data = open({str(path)!r}, "rb").read()
        plan = _core.PyCompiledPlan.from_artifact_bytes(data)
        open({str(path) + ".out"!r}, "wb").write(plan.to_artifact_bytes())
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    with open(str(path) + ".out", "rb") as f:
        return f.read()


def test_bombs_load_in_bounded_memory(artifacts, tmp_path):
    good = artifacts["small"]
    # The artifact, then a frame of RLE blocks expanding to 4 GiB.
    after = tmp_path / "after.artifact"
    after.write_bytes(good + frame(rle_blocks(GIB4, True)))
    assert len(after.read_bytes()) < 200 * 1024
    assert load_under_limit(after) == good
    # An unknown key of the plan holding a 4 GiB byte string.
    entries = plan_entries(good)
    doc_start = PREFIX[:-1] + b"\xB2" + text_head("bomb") + head(2, GIB4)
    doc_end = b"".join(text_head(k) + v for k, v in entries)
    inside = tmp_path / "inside.artifact"
    inside.write_bytes(frame(raw_blocks(doc_start, False) + rle_blocks(GIB4, False) + raw_blocks(doc_end, True)))
    assert load_under_limit(inside) == good


# The plan's lists and tables, each by the keys that lead to it.
COUNTED = [
    ("plan", "routing", "routes"),
    ("plan", "execution_plan", "contexts"),
    ("plan", "execution_slices", "full", "blocks"),
    ("plan", "port_metadata"),
    ("plan", "block_interfaces"),
    ("plan", "signal_to_port"),
]


def declaring_most(doc, keys):
    """The document up to the list (or map) under `keys`, which declares 2**32 - 1 entries
    and holds its first one whole; then the document ends."""
    at = value_at(doc, keys)
    major, n, first = read_head(doc, at)
    assert n >= 1, keys
    end = item_end(doc, first)
    if major == 5:
        end = item_end(doc, end)
    return doc[:at] + head(major, 2**32 - 1) + doc[first:end]


def test_declared_counts_reserve_no_memory(artifacts, tmp_path):
    # The stores size their rows from the count declared and from the first
    # row: an artifact of a few KiB that claims 2**32 - 1 rows must end in
    # the decoding error, within 512 MiB of address space, not in memory.
    doc = document_of(artifacts["small"])
    paths = []
    for i, keys in enumerate(COUNTED):
        path = tmp_path / f"counted{i}.artifact"
        data = compress(declaring_most(doc, keys))
        assert len(data) < 64 * 1024
        path.write_bytes(data)
        paths.append(str(path))
    script = textwrap.dedent(f"""
        import resource
        resource.setrlimit(resource.RLIMIT_AS, (512 << 20, 512 << 20))
        from kestavo_core import _core
        for path in {paths!r}:
            try:
                _core.PyCompiledPlan.from_artifact_bytes(open(path, "rb").read())
                print("loaded")
            except BaseException as e:
                print(type(e).__name__, e.args)
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    got = done.stdout.splitlines()
    assert list(zip(COUNTED, got)) == [(keys, f"ValueError {(EOF_TEXT,)}") for keys in COUNTED]


# ---- writer limits ------------------------------------------------------------------------


def chain_model(steps):
    """A system input feeding a block whose output adds its input `steps` times to its state."""
    b = _core.PyIrBuilder()
    b.begin_system("Root")
    src = _core._ks_input("src", [3])
    b.begin_block("plant", "Plant")
    u = _core._ks_input("u", [3])
    p = _core._ks_param("k", [1], default_value=2.0)
    x = _core._ks_state("x", [3])
    s = x
    for _ in range(steps):
        s = s + u
    _core._ks_output("y", s, [3])
    _core._ks_dynamics({x: p * u - x})
    b.end_block()
    _core._ks_connect(src, u)
    b.end_system()
    return _core.PyCompiler.compile_from_builder(b)


TOO_DEEP = 'Value("the plan nests more than 2048 levels deep and could not be read back")'


def saved(steps):
    try:
        return chain_model(steps).to_artifact_bytes()
    except ValueError as e:
        assert e.args[0] == TOO_DEEP
        return None


def test_writer_refuses_exactly_what_could_not_be_read_back():
    # The longest chain that saves loads again; one step more is refused.
    lo, hi = 600, 760
    assert saved(lo) is not None and saved(hi) is None
    while hi - lo > 1:
        mid = (lo + hi) // 2
        lo, hi = (mid, hi) if saved(mid) is not None else (lo, mid)
    data = saved(lo)
    assert Plan.from_artifact_bytes(data).to_artifact_bytes() == data
    assert saved(lo + 1) is None
    # The bytes the writer would have produced are indeed unreadable.
    assert saved(hi) is None


def test_writer_refuses_shared_trees_too_large_to_write():
    b = _core.PyIrBuilder()
    b.begin_system("Root")
    b.begin_block("plant", "Plant")
    x = _core._ks_state("x", [1])
    s = x
    for _ in range(30):  # 2^30 nodes once written out
        s = s + s
    _core._ks_output("y", s, [1])
    _core._ks_dynamics({x: -x})
    b.end_block()
    b.end_system()
    plan = _core.PyCompiler.compile_from_builder(b)
    with pytest.raises(ValueError) as e:
        plan.to_artifact_bytes()
    assert e.value.args[0] == 'Value("the plan\'s expressions would be written as more than 10000000 nodes")'


# ---- inconsistent plans ---------------------------------------------------------------------

BIG = 2**64 - 1


def _id(i, v=1):
    return {"idx": i, "version": v}


def crafted_plans(artifact):
    base = cbor2.loads(document_of(artifact))["plan"]
    frozen = type(next(iter(base["schedule"]["position"])))  # how cbor2 gives map keys that are maps

    def variant(change):
        plan = cbor2.loads(cbor2.dumps(base))
        change(plan)
        return plan

    def dangling(p):
        p["execution_order"] = [_id(77), _id(3, 9)]
        p["signal_to_port"]["Root.ghost::y"] = _id(4000)
        p["schedule"]["order"].append(_id(55))
        p["execution_plan"]["contexts"][0]["input_routes"].append(["ghost", _id(999)])
        p["execution_plan"]["output_routes"] = [[_id(998), _id(997)], [_id(996), None]]

    def cycle(p):
        routes = p["routing"]["routes"]
        routes[2] = {"value": _id(4), "version": 1}
        routes[4] = {"value": _id(2), "version": 1}
        routes[1] = {"value": _id(1), "version": 1}

    def no_nodes(p):
        s = p["schedule"]
        s["graph"]["nodes"] = []
        s["graph"]["edges"] = []
        s["node_to_block"] = {7: _id(1)}
        s["block_to_node"] = {frozen(_id(2)): 40}

    def ordered_paths(p):
        p["effect_layout"] = {"effect_layout": {"Root.a::e": [BIG, {"Matrix": [2**63, 4]}]},
                              "ordered_paths": ["Root.nowhere::e", "Root.a::e", "Root.a::e"], "total_size": 3}

    def so3(p):
        port = p["port_metadata"]["Root.b::x"]
        port["manifold"] = "SO3"
        port["dim"] = [3]
        p["layout"]["continuous_manifolds"]["port_manifolds"] = {frozen(_id(6)): "SO3"}

    def huge(p):
        layout = p["layout"]
        for name in ("continuous_states", "inputs", "outputs"):
            mapping = layout[name]
            for key in mapping["port_layout"]:
                mapping["port_layout"][key] = [BIG - 1, {"Matrix": [2**32, 2**32 + 1]}]
            mapping["total_size"] = BIG
        ep = p["execution_plan"]
        ep["continuous_states_plan"] = {"slices": [[BIG, {"Vector": BIG}, "Root.b::x"], [0, {"Scalar": []}, "x"]],
                                        "total_size": 1}
        ep["contexts"][2]["state_slices"] = [["x", BIG, {"Matrix": [BIG, BIG]}]]

    def programs(p):
        p["block_programs"].pop("Root.a", None)
        p["block_interfaces"]["Root.q"] = p["block_interfaces"]["Root.b"]
        p["execution_slices"]["full"]["blocks"].append(
            {"block_path": "Root.missing", "input_routes": ["zz"], "state_outputs": [], "input_outputs": ["y"],
             "dynamics": ["nothing"], "next_step": [], "constraints": [], "effects": ["e"]})

    for change in (dangling, cycle, no_nodes, ordered_paths, so3, huge, programs):
        yield change.__name__, variant(change)


# The module's classes, known by identity: every one reports "builtins" as
# its module. Its iterator types are made on first use and never bound in
# the module; they join as walks reach them.
MODULE_TYPES = {v for v in vars(_core).values() if isinstance(v, type) and not issubclass(v, BaseException)}
PLAIN_ITERATORS = {type(iter(v)) for v in ([], (), {}, "", b"", set(), {}.keys(), {}.values(), {}.items(), range(0))}
# What a view may raise on an inconsistent plan: never anything else.
VIEW_ERRORS = (ValueError, KeyError, TypeError)
# Arguments a method is called with when it takes one: besides the paths,
# numbers in and out of every range.
NUMBERS = [0, 1, -1, 2**32, 2**64]


def walk(obj, budget, paths=(), seen_types=None):
    """Reads every public attribute, item and entry reachable from obj (within budget);
    methods are called without arguments, else with each of `paths` and numbers, else
    with two paths. Returns how many of the module's objects it read."""
    stack = [obj]
    seen = 0
    read = 0
    one_argument = list(paths) + NUMBERS
    while stack and seen < budget:
        value = stack.pop()
        seen += 1
        if isinstance(value, (str, bytes, int, float, bool, type(None))):
            continue
        if isinstance(value, dict):
            stack.extend(value.values())
            continue
        if isinstance(value, (list, tuple)):
            stack.extend(value)
            continue
        if type(value) not in MODULE_TYPES:
            continue
        read += 1
        if seen_types is not None:
            seen_types.add(type(value))
        for name in dir(value):
            if name.startswith("_"):
                continue
            try:
                attr = getattr(value, name)
            except VIEW_ERRORS:
                continue
            if not callable(attr):
                stack.append(attr)
                continue
            try:
                stack.append(attr())
                continue
            except VIEW_ERRORS:
                pass
            for argument in one_argument:
                try:
                    stack.append(attr(argument))
                except VIEW_ERRORS:
                    pass
            for first, second in zip(paths, list(paths)[1:] + list(paths)[:1]):
                try:
                    stack.append(attr(first, second))
                except VIEW_ERRORS:
                    pass
        try:
            iterator = iter(value)
        except VIEW_ERRORS:
            continue
        if type(iterator) not in PLAIN_ITERATORS:
            MODULE_TYPES.add(type(iterator))
        try:
            keys = list(itertools.islice(iterator, 64))
        except VIEW_ERRORS:
            continue
        stack.extend(keys)
        if hasattr(type(value), "__getitem__"):
            for key in keys:
                try:
                    stack.append(value[key])
                except VIEW_ERRORS:
                    pass
    return read


def test_inconsistent_artifacts_are_safe_to_view(artifacts):
    seen_types = set()
    for name, crafted in crafted_plans(artifacts["small"]):
        doc = envelope(cbor2.dumps(crafted))
        plan = Plan.from_artifact_bytes(compress(doc))
        # Every getter and every method, with paths of the plan and made-up ones.
        paths = list(crafted["signal_to_port"]) + list(crafted["block_interfaces"]) + ["Root.none", ""]
        read = 0
        for attr in [n for n in dir(Plan) if not n.startswith("_")]:
            try:
                value = getattr(plan, attr)
            except VIEW_ERRORS:
                continue
            if not callable(value):
                read += walk(value, 20000, paths, seen_types)
                continue
            if attr in ("to_artifact_bytes", "from_artifact_bytes"):
                continue
            for path in paths:
                try:
                    read += walk(value(path), 20000, paths, seen_types)
                except VIEW_ERRORS:
                    pass
        assert read > 0, name
        # And the plan writes back to what it read.
        assert Plan.from_artifact_bytes(plan.to_artifact_bytes()).to_artifact_bytes() == plan.to_artifact_bytes()
    # The views themselves were read, not only the lists and dicts that hold them.
    names = {t.__name__ for t in seen_types}
    for view in ("PyBlockInterface", "PyPortMetadata", "PyRouting", "PyVectorLayout", "PyExecutionSchedule",
                 "PyBlockContext", "PyExecutionSlice", "PyBlockProgram", "PyJacobianPlan", "PyEffectLayout"):
        assert view in names, (view, sorted(names))
