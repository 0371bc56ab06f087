"""PyCompiler, PyCompiledPlan and its diagnostics, port metadata, defaults,
block interface and resources views."""

import pytest

from kestavo_core import _core
from builder_support import builder_report


def build_model():
    """System input u, a gain with a parameter default, a plant with a Vector(2)
    state and its initial value, a system output."""
    b = _core.PyIrBuilder()
    b.begin_system("demo")
    u = _core._ks_input("u", [2], unit="N", description="force")
    b.begin_block("gain", "Gain")
    x = _core._ks_input("x", [2], unit="V", description="gain input")
    k = _core._ks_param("k", [], default_value=2.5, unit="1", description="gain factor")
    _core._ks_output("y", k * x, [2], unit="V", description="amplified")
    gain = b.end_block()
    b.begin_block("plant", "Plant")
    pu = _core._ks_input("u", [2])
    s = _core._ks_state("s", [2], default_value=[0.0, 1.0], unit="m", description="position")
    _core._ks_dynamics({s: pu - s})
    _core._ks_output("y", s, [2])
    plant = b.end_block()
    _core._ks_connect(u, gain.x)
    _core._ks_connect(gain.y, plant.u)
    _core._ks_system_output("y", plant.y, [2])
    b.end_system()
    return b


def build_mismatch():
    """A Vector(2) input connected to a Vector(3) input: validation fails."""
    b = _core.PyIrBuilder()
    b.begin_system("bad")
    u = _core._ks_input("u", [2])
    b.begin_block("sink", "Sink")
    _core._ks_input("v", [3])
    sink = b.end_block()
    _core._ks_connect(u, sink.v)
    b.end_system()
    return b


@pytest.fixture(scope="module")
def plan():
    return _core.PyCompiler.compile_from_builder(build_model())


@pytest.fixture(scope="module")
def bad_plan():
    return _core.PyCompiler.compile_from_builder(build_mismatch())


def test_surface_of_the_plan_accessors_written_here():
    names = [n for n in vars(_core.PyCompiledPlan) if not n.startswith("__")]
    mine = ["block_interface", "port_metadata", "param_default", "output_sources", "execution_order",
            "diagnostics_list", "param_defaults", "state_defaults", "discrete_state_defaults", "resources",
            "has_errors"]
    assert [n for n in names if n in mine] == mine
    signatures = {"block_interface": "($self, block_path)", "port_metadata": "($self, port_path)",
                  "param_default": "($self, port_path)", "output_sources": "($self, block_path)"}
    for name, sig in signatures.items():
        assert getattr(_core.PyCompiledPlan, name).__text_signature__ == sig
    for name in mine:
        assert getattr(_core.PyCompiledPlan, name).__doc__
    assert [n for n in vars(_core.PyDiagnostic) if not n.startswith("__")] == ["level", "code", "message",
                                                                                "location", "help"]
    assert [n for n in vars(_core.PyPortMetadata) if not n.startswith("__")] == [
        "name", "path", "dim", "dtype", "unit", "description", "default_value", "manifold", "representation"]
    assert [n for n in vars(_core.PyPortSpec) if not n.startswith("__")] == [
        "name", "dim", "dtype", "unit", "description", "manifold", "source"]
    assert [n for n in vars(_core.PyBlockInterface) if not n.startswith("__")] == [
        "type_id", "inputs", "outputs", "states", "discrete_states", "params"]


# --- PyCompiler -------------------------------------------------------------------------

def test_compiler_object():
    assert repr(_core.PyCompiler()) == "PyCompiler"
    with pytest.raises(TypeError):
        _core.PyCompiler(1)
    with pytest.raises(TypeError):
        _core.PyCompiler(x=1)
    assert _core.PyCompiler.compile_from_builder.__text_signature__ == "(builder)"
    assert "skipping the JSON round trip" in _core.PyCompiler.compile_from_builder.__doc__
    # Static: reachable from an instance too.
    assert isinstance(_core.PyCompiler().compile_from_builder(build_model()), _core.PyCompiledPlan)


@pytest.mark.parametrize("arg, type_name", [(3, "int"), (None, "NoneType"), ("b", "str")])
def test_compile_refuses_a_non_builder(arg, type_name):
    with pytest.raises(TypeError) as info:
        _core.PyCompiler.compile_from_builder(arg)
    assert str(info.value) == f"argument 'builder': '{type_name}' object cannot be cast as 'PyIrBuilder'"


def test_compile_refuses_a_frozen_description_and_bad_calls():
    ir = build_model().finalize()
    with pytest.raises(TypeError) as info:
        _core.PyCompiler.compile_from_builder(builder=ir)
    assert str(info.value) == "argument 'builder': 'PySystemIr' object cannot be cast as 'PyIrBuilder'"
    for args, kwargs in [((), {}), ((build_model(), 1), {}), ((), {"other": 1})]:
        with pytest.raises(TypeError):
            _core.PyCompiler.compile_from_builder(*args, **kwargs)


def test_compile_refuses_a_failed_builder_and_leaves_it_unchanged():
    b = build_model()
    before = b.to_json()
    b._mark_failed()
    with pytest.raises(ValueError) as info:
        _core.PyCompiler.compile_from_builder(b)
    assert str(info.value) == builder_report("system construction failed; its IR cannot be compiled.")
    assert b.to_json() == before


def test_compile_refuses_a_mutably_borrowed_builder():
    b = _core.PyIrBuilder()
    b.begin_system("s")
    seen = []

    class Key:
        # Runs while _ks_dynamics holds the builder for writing.
        @property
        def path(self):
            try:
                _core.PyCompiler.compile_from_builder(b)
            except RuntimeError as err:
                seen.append(str(err))
            return "Root.blk::x"

    b.begin_block("blk", "T")
    x = _core._ks_state("x", [1])
    _core._ks_dynamics({Key(): x})
    b.end_block()
    b.end_system()
    assert seen == ["Already mutably borrowed"]


def test_compile_twice_and_after_more_declarations():
    b = build_model()
    first = _core.PyCompiler.compile_from_builder(b)
    second = _core.PyCompiler.compile_from_builder(b)
    assert first is not second and repr(first) == repr(second)
    b.begin_system("demo")
    b.begin_block("extra", "Extra")
    _core._ks_param("p", [3], default_value=[1, 2, 3])
    b.end_block()
    b.end_system()
    third = _core.PyCompiler.compile_from_builder(b)
    assert third.param_defaults == {"Root.extra::p": [1, 2, 3], "Root.gain::k": 2.5}
    assert first.param_defaults == {"Root.gain::k": 2.5}
    assert "Root.extra" not in first.execution_order and "Root.extra" in third.execution_order


def test_compile_inside_an_open_subsystem_sees_the_subsystem_only():
    b = build_model()
    b.begin_system("demo")
    b.begin_subsystem("inner")
    b.begin_block("leaf", "Leaf")
    _core._ks_param("q", [], default_value=-1)
    b.end_block()
    plan = _core.PyCompiler.compile_from_builder(b)
    assert repr(plan) == "PyCompiledPlan(blocks=1, x=0, z=0, p=1, u=0, y=0, diags=0)"
    assert list(plan.param_defaults.values()) == [-1]
    b.end_subsystem()
    b.end_system()


# --- The end-to-end model ---------------------------------------------------------------

def test_plan_summary(plan):
    assert repr(plan) == "PyCompiledPlan(blocks=2, x=2, z=0, p=1, u=2, y=2, diags=0)"
    assert plan.has_errors is False
    assert plan.execution_order == ["Root.gain", "Root.plant"]
    assert plan.diagnostics_list == []


PORTS = [
    ("Root::u", ("u", "Root::u", [2], "Float", "N", "force", None, "Euclidean", None)),
    ("Root.gain::x", ("x", "Root.gain::x", [2], "Float", "V", "gain input", None, "Euclidean", None)),
    ("Root.gain::k", ("k", "Root.gain::k", [1], "Float", "1", "gain factor", 2.5, "Euclidean", None)),
    ("Root.gain::y", ("y", "Root.gain::y", [2], "Float", "V", "amplified", None, "Euclidean", None)),
    ("Root.plant::s", ("s", "Root.plant::s", [2], "Float", "m", "position", [0.0, 1.0], "Euclidean", None)),
    ("Root::y", ("y", "Root::y", [2], "Float", "", "", None, "Euclidean", None)),
]


@pytest.mark.parametrize("path, fields", PORTS, ids=[p for p, _ in PORTS])
def test_port_metadata(plan, path, fields):
    m = plan.port_metadata(path)
    assert (m.name, m.path, m.dim, m.dtype, m.unit, m.description, m.default_value, m.manifold,
            m.representation) == fields
    assert repr(m) == f"PyPortMetadata(name='{fields[0]}', path='{path}', dim={fields[2]!r})"


def test_port_metadata_default_is_made_once(plan):
    m = plan.port_metadata("Root.plant::s")
    assert m.default_value is m.default_value
    m.default_value.append(9.0)
    assert m.default_value == [0.0, 1.0, 9.0]
    assert plan.port_metadata("Root.plant::s").default_value == [0.0, 1.0]


def test_a_description_past_64_kib_comes_back_whole():
    # 70,000 bytes, past what a 16-bit size holds, in the plan's compact
    # tables and through an artifact; the port declared after it keeps its own.
    text = "".join(chr(0x61 + i % 26) for i in range(69998)) + "\u00e9"
    assert len(text.encode()) == 70000
    b = _core.PyIrBuilder()
    b.begin_system("long")
    b.begin_block("blk", "T")
    _core._ks_param("k", [], default_value=1.5, unit="m", description=text)
    _core._ks_param("n", [2], default_value=[3, 4], unit="s", description="next one")
    b.end_block()
    b.end_system()
    plan = _core.PyCompiler.compile_from_builder(b)
    data = plan.to_artifact_bytes()
    again = _core.PyCompiledPlan.from_artifact_bytes(data)
    for p in (plan, again):
        k = p.port_metadata("Root.blk::k")
        assert (k.description, k.unit, k.default_value) == (text, "m", 1.5)
        n = p.port_metadata("Root.blk::n")
        assert (n.description, n.unit, n.default_value) == ("next one", "s", [3, 4])
        params = p.block_interface("Root.blk").params
        assert (params["k"].description, params["n"].description) == (text, "next one")
    assert again.to_artifact_bytes() == data


@pytest.mark.parametrize("path", ["gain", "gain::k", "Root.gain::k ", "", "Root.gain::z"])
def test_unknown_paths_give_none(plan, path):
    assert plan.port_metadata(path) is None
    assert plan.param_default(path) is None
    assert plan.block_interface(path) is None
    assert plan.output_sources(path) is None


def test_defaults(plan):
    assert plan.param_default("Root.gain::k") == 2.5
    assert plan.param_default("Root.gain::x") is None
    assert plan.param_defaults == {"Root.gain::k": 2.5}
    assert plan.state_defaults == {"Root.plant::s": [0.0, 1.0]}
    assert plan.discrete_state_defaults == {}


def test_block_interfaces(plan):
    gain = plan.block_interface("Root.gain")
    assert repr(gain) == "PyBlockInterface(type_id='Root.gain', inputs=1, outputs=1, states=0, dstates=0, params=1)"
    assert gain.type_id == "Root.gain"
    spec = gain.params["k"]
    assert repr(spec) == "PyPortSpec(name='k', dim=[1])"
    assert (spec.name, spec.dim, spec.dtype, spec.unit, spec.description, spec.manifold, spec.source) == (
        "k", [1], "Float", "1", "gain factor", None, None)
    y = gain.outputs["y"]
    assert (y.name, y.dim, y.unit, y.description, y.manifold, y.source) == ("y", [2], "V", "amplified", None,
                                                                         "input")
    assert list(gain.inputs) == ["x"] and gain.inputs["x"].source is None and gain.inputs["x"].manifold is None
    assert gain.states == {} and gain.discrete_states == {}

    plant = plan.block_interface("Root.plant")
    assert repr(plant) == (
        "PyBlockInterface(type_id='Root.plant', inputs=1, outputs=1, states=1, dstates=0, params=0)")
    s = plant.states["s"]
    assert (s.name, s.dim, s.unit, s.description, s.manifold, s.source) == ("s", [2], "m", "position",
                                                                           "Euclidean", None)
    assert plant.outputs["y"].source == "state"
    assert plan.output_sources("Root.gain") == {"y": "input"}
    assert plan.output_sources("Root.plant") == {"y": "state"}


def test_a_block_without_ports():
    b = _core.PyIrBuilder()
    b.begin_system("s")
    b.begin_block("empty", "Nothing")
    b.end_block()
    b.end_system()
    plan = _core.PyCompiler.compile_from_builder(b)
    assert repr(plan.block_interface("Root.empty")) == (
        "PyBlockInterface(type_id='Root.empty', inputs=0, outputs=0, states=0, dstates=0, params=0)")
    assert plan.output_sources("Root.empty") == {}


# --- The diagnostics-only plan --------------------------------------------------------

def test_diagnostics_only_plan(bad_plan):
    assert bad_plan.has_errors is True
    [d] = bad_plan.diagnostics_list
    assert (d.level, d.code, d.message, d.location, d.help) == (
        "error", "kestavo::check::dim_mismatch", "Dim mismatch: 'Root::u' Vector(2) \u2192 'Root.sink::v' Vector(3)",
        "Root::u", None)
    assert repr(d) == f"PyDiagnostic(level='error', code='{d.code}', message='{d.message}')"
    assert repr(bad_plan) == "PyCompiledPlan(blocks=0, x=0, z=0, p=0, u=0, y=0, diags=1)"
    assert bad_plan.execution_order == []
    for getter in ("param_defaults", "state_defaults", "discrete_state_defaults", "resources"):
        assert getattr(bad_plan, getter) == {}
    for path in ("Root.sink", "Root.sink::v", "Root::u"):
        assert bad_plan.port_metadata(path) is None
        assert bad_plan.param_default(path) is None
        assert bad_plan.block_interface(path) is None
        assert bad_plan.output_sources(path) is None


# --- Argument errors -------------------------------------------------------------------

@pytest.mark.parametrize("method, arg", [("port_metadata", "port_path"), ("param_default", "port_path"),
                                         ("block_interface", "block_path"), ("output_sources", "block_path")])
def test_path_argument_errors(plan, method, arg):
    fn = getattr(plan, method)
    with pytest.raises(TypeError) as info:
        fn(3)
    assert str(info.value) == f"argument '{arg}': 'int' object cannot be cast as 'str'"
    with pytest.raises(TypeError) as info:
        fn(**{arg: b"Root.gain"})
    assert str(info.value) == f"argument '{arg}': 'bytes' object cannot be cast as 'str'"
    for args, kwargs in [((), {}), (("a", "b"), {}), (("a",), {"other": 1})]:
        with pytest.raises(TypeError):
            fn(*args, **kwargs)
    with pytest.raises(TypeError):
        getattr(_core.PyCompiledPlan, method)(object(), "Root.gain")


# --- Copies --------------------------------------------------------------------------

def test_reads_are_distinct_equal_objects(plan):
    for name in ("execution_order", "diagnostics_list", "param_defaults", "state_defaults",
                 "discrete_state_defaults", "resources"):
        first, second = getattr(plan, name), getattr(plan, name)
        assert first == second and first is not second
    a, b = plan.block_interface("Root.gain"), plan.block_interface("Root.gain")
    assert a is not b and a.inputs is not a.inputs
    assert repr(a.inputs) == repr(b.inputs)
    assert plan.port_metadata("Root.gain::k") is not plan.port_metadata("Root.gain::k")
    assert plan.output_sources("Root.gain") is not plan.output_sources("Root.gain")


def test_changing_a_result_changes_nothing_later(plan):
    plan.state_defaults["Root.plant::s"].append(5.0)
    defaults = plan.state_defaults
    defaults["Root.plant::s"][0] = 7.0
    defaults["new"] = 1
    assert plan.state_defaults == {"Root.plant::s": [0.0, 1.0]}
    order = plan.execution_order
    order.clear()
    assert plan.execution_order == ["Root.gain", "Root.plant"]
    sources = plan.output_sources("Root.gain")
    sources["y"] = "state"
    assert plan.output_sources("Root.gain") == {"y": "input"}
    inputs = plan.block_interface("Root.gain").inputs
    inputs.clear()
    assert list(plan.block_interface("Root.gain").inputs) == ["x"]


def test_views_outlive_the_plan():
    plan = _core.PyCompiler.compile_from_builder(build_model())
    iface = plan.block_interface("Root.plant")
    meta = plan.port_metadata("Root.plant::s")
    diags = _core.PyCompiler.compile_from_builder(build_mismatch()).diagnostics_list
    del plan
    assert iface.states["s"].manifold == "Euclidean"
    assert meta.default_value == [0.0, 1.0]
    assert diags[0].level == "error"


# --- JSON values and resources ----------------------------------------------------------

JSON_VALUES = [
    ("max_int", 2**63 - 1, 2**63 - 1, int),
    ("above_int", 2**63, float(2**63), float),
    ("max_u64", 2**64 - 1, float(2**64 - 1), float),
    ("min_int", -2**63, -2**63, int),
    ("int_one", 1, 1, int),
    ("float_one", 1.0, 1.0, float),
    ("flag", False, False, bool),
    ("text", "t\u00e9", "t\u00e9", str),
    ("nested", [[None, [True]], []], [[None, [True]], []], list),
]


@pytest.fixture(scope="module")
def json_plan():
    b = _core.PyIrBuilder()
    b.begin_system("j")
    b.begin_block("blk", "T")
    for name, value, _, _ in JSON_VALUES:
        _core._ks_param(name, [], default_value=value)
    _core._ks_param("obj", [], default_value={"b": 1, "a": [None, {"z": -1}], "B": {}})
    b.end_block()
    _core._ks_resource("Root.tab", "tab", "interpolator", method="cubic", n_out=3, output_shape=(3,),
                       data={"grid_points": [[0.0, 1.0], [2, 3]], "values": [1, -2], "extra": None})
    _core._ks_resource("Root.bare", "bare", "interpolator")
    _core._ks_resource("Root.list", "list", "interpolator", data=["grid_points", "values"])
    b.end_system()
    return _core.PyCompiler.compile_from_builder(b)


@pytest.mark.parametrize("name, value, expected, kind", JSON_VALUES, ids=[row[0] for row in JSON_VALUES])
def test_json_values(json_plan, name, value, expected, kind):
    got = json_plan.param_default(f"Root.blk::{name}")
    assert type(got) is kind and got == expected
    assert json_plan.param_defaults[f"Root.blk::{name}"] == expected


def test_json_object_keys_in_byte_order(json_plan):
    got = json_plan.param_default("Root.blk::obj")
    assert list(got) == ["B", "a", "b"]
    assert got == {"B": {}, "a": [None, {"z": -1}], "b": 1}


def test_nested_json_default():
    # The declaration takes values nested up to 64 levels.
    value = []
    for _ in range(63):
        value = [value]
    b = _core.PyIrBuilder()
    b.begin_system("deep")
    b.begin_block("blk", "T")
    _core._ks_param("p", [], default_value=value)
    b.end_block()
    b.end_system()
    got = _core.PyCompiler.compile_from_builder(b).param_default("Root.blk::p")
    assert got == value and got is not value


def test_resources(json_plan):
    resources = json_plan.resources
    assert list(resources) == ["Root.bare", "Root.list", "Root.tab"]
    tab = resources["Root.tab"]
    assert list(tab.items()) == [
        ("kind", "interpolator"), ("path", "Root.tab"), ("name", "tab"),
        ("data", {"extra": None, "grid_points": [[0.0, 1.0], [2, 3]], "values": [1, -2]}),
        ("grid_points", [[0.0, 1.0], [2, 3]]), ("values", [1, -2]), ("method", "cubic"), ("n_out", 3),
        ("output_shape", [3])]
    assert tab["grid_points"] is not tab["data"]["grid_points"]
    assert resources["Root.bare"] == {"kind": "interpolator", "path": "Root.bare", "name": "bare", "data": None,
                                      "grid_points": None, "values": None, "method": "linear", "n_out": None,
                                      "output_shape": None}
    lst = resources["Root.list"]
    assert (lst["data"], lst["grid_points"], lst["values"]) == (["grid_points", "values"], None, None)
