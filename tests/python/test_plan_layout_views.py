"""Layout views of a compiled plan: vector layout and signal mappings, model
dimensions and manifold segments, slice plans, the effect layout and the
variable-space plans."""

import gc

import pytest

from kestavo_core import _core
from plan_models import compile_builder

pytestmark = pytest.mark.skipif(
    not hasattr(_core, "_ks_state") or not hasattr(_core, "PyCompiler"),
    reason="needs the declaration functions and the compiler entry",
)

ORDER = ["Root.gain", "Root.plant"]


def declare_main(b):
    """System input -> gain (parameter default 2.5) -> plant (Vector(2)
    state with an initial value) -> system output."""
    u = _core._ks_input("u", [], unit="N", description="force")
    b.begin_block("gain", "Gain")
    x = _core._ks_input("x", [])
    k = _core._ks_param("k", [], default_value=2.5, unit="1", description="gain factor")
    _core._ks_output("y", k * x, [])
    gain = b.end_block()
    b.begin_block("plant", "Plant")
    f = _core._ks_input("f", [])
    v = _core._ks_state("v", [2], default_value=[0.0, 1.0], unit="m", description="position and speed")
    _core._ks_dynamics({v: v * f})
    _core._ks_output("pos", v, [2])
    plant = b.end_block()
    _core._ks_connect(u, gain["x"])
    _core._ks_connect(gain["y"], plant["f"])
    _core._ks_system_output("out", plant["pos"], [2])


def declare_mismatch(b):
    """A Vector(2) system input driving a Vector(3) block input."""
    u = _core._ks_input("u", [2])
    b.begin_block("sink", "Sink")
    _core._ks_input("w", [3])
    sink = b.end_block()
    _core._ks_connect(u, sink["w"])


def declare_rotations(b):
    """SO3 states in both storage forms, a scalar and a matrix parameter, a
    block effect and a system-level effect."""
    b.begin_block("body", "Body")
    q = _core._ks_state("q", [4], manifold="SO3")
    r = _core._ks_state("r", [3, 3], manifold="SO3")
    s = _core._ks_state("s", [])
    m = _core._ks_param("m", [3, 3])
    w = _core._ks_param("w", [3], unit="rad/s", description="rate")
    _core._ks_dynamics({q: w, r: w * 2.0, s: s * 0.0})
    _core._ks_effects({"heat": s * 2.0})
    _core._ks_output("spin", s + m[0, 0], [])
    body = b.end_block()
    _core._ks_effects({"drag": body["spin"] * 3.0})


@pytest.fixture(scope="module")
def plan():
    return compile_builder(declare_main)


@pytest.fixture(scope="module")
def diag_plan():
    return compile_builder(declare_mismatch)


@pytest.fixture(scope="module")
def rot_plan():
    return compile_builder(declare_rotations)


# --- vector layout and signal mappings -------------------------------------------------


def test_layout_of_the_model(plan):
    layout = plan.layout
    assert repr(layout) == "VectorLayout(x=2, z=0, p=1, u=1, y=2)"
    assert layout.has_continuous_dynamics() is True
    assert layout.has_discrete_dynamics() is False
    cases = {
        "inputs": ("SignalMapping(items=1, total_size=1)", {"Root::u": (0, 1, [1])}),
        "continuous_states": ("SignalMapping(items=1, total_size=2)", {"Root.plant::v": (0, 2, [2])}),
        "continuous_tangents": ("SignalMapping(items=1, total_size=2)", {"Root.plant::v": (0, 2, [2])}),
        "discrete_states": ("SignalMapping(items=0, total_size=0)", {}),
        "outputs": ("SignalMapping(items=1, total_size=2)", {"Root::out": (0, 2, [2])}),
        "parameters": ("SignalMapping(items=1, total_size=1)", {"Root.gain::k": (0, 1, [1])}),
    }
    for name, (text, dump) in cases.items():
        m = getattr(layout, name)
        assert repr(m) == text, name
        assert m.dump() == dump, name
        assert len(m) == len(dump), name


def test_mapping_lookups(plan):
    m = plan.layout.continuous_states
    assert m.get_layout("Root.plant::v") == (0, 2, [2])
    assert m.get_start("Root.plant::v") == 0
    assert m.get_size("Root.plant::v") == 2
    assert m.get_shape("Root.plant::v") == [2]
    assert m.get_layout(path="Root.plant::v") == (0, 2, [2])
    for absent in ["", "Root.plant::V", "Root.plant::v ", "Root::u"]:
        assert m.get_layout(absent) is None
        assert m.get_start(absent) is None
        assert m.get_size(absent) is None
        assert m.get_shape(absent) is None


def test_mapping_keys_dump_and_iteration_agree(plan):
    m = plan.layout.continuous_states
    items = list(m)
    assert items == [("Root.plant::v", 0, 2, [2])]
    assert [p for p, *_ in items] == m.keys == list(m.dump())
    assert list(m) == items
    assert len(m) == len(m.keys) == len(m.dump())
    it = iter(m)
    assert iter(it) is it
    assert next(it) == ("Root.plant::v", 0, 2, [2])
    with pytest.raises(StopIteration):
        next(it)
    with pytest.raises(StopIteration):
        next(it)


def test_mapping_has_no_membership_slot(plan):
    m = plan.layout.continuous_states
    assert ("Root.plant::v" in m) is False
    assert (("Root.plant::v", 0, 2, [2]) in m) is True
    with pytest.raises(TypeError):
        m[0]


def test_mapping_iterator_class_is_not_bound(plan):
    it = iter(plan.layout.inputs)
    cls = type(it)
    assert cls.__name__ == "PySignalMappingIterator"
    assert not hasattr(_core, "PySignalMappingIterator")


def test_dimensions(plan):
    d = plan.layout.dimensions
    assert repr(d) == "ModelDimensions(x=2, z=0, p=1, u=1, y=2)"
    assert list(d.dump().items()) == [
        ("n_continuous_states", 2), ("n_discrete_states", 0), ("n_parameters", 1), ("n_inputs", 1), ("n_outputs", 2)
    ]
    assert (d.n_continuous_states, d.n_discrete_states, d.n_parameters, d.n_inputs, d.n_outputs) == (2, 0, 1, 1, 2)


def segment_fields(s):
    return (s.path, s.manifold, s.representation, s.storage_start, s.storage_end, s.tangent_start, s.tangent_end,
            s.storage_shape)


def test_manifold_segments(plan, rot_plan):
    [seg] = plan.layout.manifold_segments_plan
    assert segment_fields(seg) == ("Root.plant::v", "Euclidean", None, 0, 2, 0, 2, [2])
    assert repr(seg).startswith("<builtins.PyManifoldSegment object at ")
    assert seg.storage_shape is not seg.storage_shape
    got = [segment_fields(s) for s in rot_plan.layout.manifold_segments_plan]
    assert got == sorted(got, key=lambda f: f[3])
    by_path = {f[0]: f for f in got}
    q = by_path["Root.body::q"]
    r = by_path["Root.body::r"]
    s = by_path["Root.body::s"]
    assert (q[1], q[2], q[4] - q[3], q[6] - q[5], q[7]) == ("SO3", "Quaternion", 4, 3, [4])
    assert (r[1], r[2], r[4] - r[3], r[6] - r[5], r[7]) == ("SO3", "RotationMatrix", 9, 3, [3, 3])
    assert (s[1], s[2], s[4] - s[3], s[6] - s[5], s[7]) == ("Euclidean", None, 1, 1, [1])


# --- slice plans and the effect layout ----------------------------------------------------


def test_slice_plans(plan):
    cases = {
        "continuous_states_plan": ("SlicePlan(slices=1, total_size=2)", [(0, 2, [2], "Root.plant::v")]),
        "continuous_tangents_plan": ("SlicePlan(slices=1, total_size=2)", [(0, 2, [2], "Root.plant::v")]),
        "discrete_states_plan": ("SlicePlan(slices=0, total_size=0)", []),
        "parameters_plan": ("SlicePlan(slices=1, total_size=1)", [(0, 1, [1], "Root.gain::k")]),
        "inputs_plan": ("SlicePlan(slices=1, total_size=1)", [(0, 1, [1], "Root::u")]),
        "outputs_plan": ("SlicePlan(slices=1, total_size=2)", [(0, 2, [2], "Root::out")]),
    }
    for name, (text, slices) in cases.items():
        sp = getattr(plan, name)
        assert repr(sp) == text, name
        assert sp.slices == list(sp) == slices, name
        assert sp.keys == [t[3] for t in slices], name
        assert len(sp) == len(slices) and bool(sp) is bool(slices), name
    it = iter(plan.parameters_plan)
    assert iter(it) is it and type(it).__name__ == "PySlicePlanIterator"
    assert not hasattr(_core, "PySlicePlanIterator")


def test_slice_plan_shapes(rot_plan):
    by_key = {t[3]: t for t in rot_plan.continuous_states_plan}
    assert by_key["Root.body::r"][1:3] == (9, [3, 3])
    assert by_key["Root.body::q"][1:3] == (4, [4])
    assert by_key["Root.body::s"][1:3] == (1, [1])
    tangents = {t[3]: t for t in rot_plan.continuous_tangents_plan}
    assert tangents["Root.body::r"][1:3] == (3, [3])


def test_effect_layout(rot_plan):
    e = rot_plan.effect_layout
    paths = e.paths
    assert sorted(paths) == ["Root.body::heat", "Root::drag"]
    assert repr(e) == "EffectLayout(effects=2, total_size=2)"
    assert len(e) == 2 and e.total_size == 2
    items = list(e)
    assert [t[0] for t in items] == paths == list(e.dump())
    for path, start, size, shape in items:
        assert e.contains(path) is True
        assert e.get_layout(path) == e.dump()[path] == (start, size, shape)
        assert e.get_start(path) == start and e.get_size(path) == size == 1
    assert [t[1] for t in items] == [0, 1]
    for absent in ["", "root::drag", "Root::Drag", "Root.body::heat2"]:
        assert e.contains(absent) is False
        assert e.get_layout(absent) is None and e.get_start(absent) is None and e.get_size(absent) is None
    assert ("Root::drag" in e) is False
    it = iter(e)
    assert type(it).__name__ == "PyEffectLayoutIterator" and not hasattr(_core, "PyEffectLayoutIterator")


def test_empty_effect_layout(plan):
    e = plan.effect_layout
    assert (e.paths, e.total_size, len(e), e.dump(), list(e)) == ([], 0, 0, {}, [])
    assert repr(e) == "EffectLayout(effects=0, total_size=0)"


# --- variable-space plans -------------------------------------------------------------------


def ref_fields(r):
    return (r.name, r.path, r.kind, r.dim, r.unit, r.description, r.start, r.size, r.default_value, r.manifold,
            r.representation)


def test_variable_spaces_of_the_model(plan):
    expected = {
        "x_plan": ("x", 2, [("v", "Root.plant::v", "x", [2], "m", "position and speed", 0, 2, "[0.0,1.0]",
                             "Euclidean", None)]),
        "xdot_plan": ("xdot", 2, [("v", "Root.plant::v", "xdot", [2], "m", "position and speed", 0, 2,
                                   "[0.0,1.0]", "Euclidean", None)]),
        "xd_plan": ("xd", 0, []),
        "p_plan": ("p", 1, [("k", "Root.gain::k", "p", [1], "1", "gain factor", 0, 1, "2.5", "Euclidean", None)]),
        "u_plan": ("u", 1, [("u", "Root::u", "u", [1], "N", "force", 0, 1, None, "Euclidean", None)]),
        "y_plan": ("y", 2, [("out", "Root::out", "y", [2], "", "", 0, 2, None, "Euclidean", None)]),
    }
    for name, (kind, total, refs) in expected.items():
        sp = getattr(plan, name)
        assert repr(sp) == f"VariableSpacePlan(kind='{kind}', refs={len(refs)}, total_size={total})", name
        assert (sp.kind, sp.total_size, len(sp)) == (kind, total, len(refs)), name
        assert [ref_fields(r) for r in sp.refs] == refs, name
        assert sp.names == [r[0] for r in refs], name
    [v] = plan.x_plan.refs
    assert repr(v) == "VariableRefPlan(name='v', path='Root.plant::v', kind='x', start=0, size=2)"


def test_variable_spaces_with_rotations_and_clashing_names(rot_plan):
    x = {r.path: ref_fields(r) for r in rot_plan.x_plan.refs}
    xdot = {r.path: ref_fields(r) for r in rot_plan.xdot_plan.refs}
    assert x["Root.body::q"][3] == [4] and x["Root.body::q"][7] == 4
    assert x["Root.body::q"][9:] == ("SO3", "Quaternion")
    assert xdot["Root.body::q"][3] == [3] and xdot["Root.body::q"][7] == 3
    assert xdot["Root.body::q"][9:] == ("SO3", "Quaternion")
    assert xdot["Root.body::r"][9:] == ("SO3", "RotationMatrix")
    assert x["Root.body::s"][9:] == ("Euclidean", None)
    m, w = rot_plan.p_plan.refs
    assert (m.name, m.dim, m.size, m.default_value) == ("m", [3, 3], 9, None)
    assert (w.name, w.dim, w.size, w.unit, w.description) == ("w", [3], 3, "rad/s", "rate")
    eff = rot_plan.effect_plan
    assert (eff.kind, eff.total_size, len(eff)) == ("effects", 2, 2)
    assert sorted(eff.names) == ["drag", "heat"]
    assert [r.path for r in eff.refs] == rot_plan.effect_layout.paths
    for r in eff.refs:
        assert (r.unit, r.description, r.default_value, r.manifold, r.representation) == ("", "", None, None, None)


# --- the diagnostics-only plan ---------------------------------------------------------------


def test_diagnostics_only_plan_views(diag_plan):
    assert diag_plan.has_errors is True
    assert diag_plan.layout is None
    for name in ["continuous_states_plan", "continuous_tangents_plan", "discrete_states_plan", "parameters_plan",
                 "inputs_plan", "outputs_plan", "x_plan", "xdot_plan", "xd_plan", "p_plan", "u_plan", "y_plan"]:
        assert getattr(diag_plan, name) is None, name
    e = diag_plan.effect_layout
    assert repr(e) == "EffectLayout(effects=0, total_size=0)"
    assert (e.paths, len(e), e.dump(), list(e)) == ([], 0, {}, [])
    assert repr(diag_plan.effect_plan) == "VariableSpacePlan(kind='effects', refs=0, total_size=0)"
    assert diag_plan.effect_plan.refs == []


# --- argument errors, conventions, copies --------------------------------------------------


def path_methods(plan):
    m = plan.layout.inputs
    e = plan.effect_layout
    return [m.get_layout, m.get_start, m.get_size, m.get_shape, e.get_layout, e.get_start, e.get_size, e.contains]


def test_path_argument_errors(plan):
    for method in path_methods(plan):
        with pytest.raises(TypeError) as err:
            method(5)
        assert str(err.value) == "argument 'path': 'int' object cannot be cast as 'str'"
        with pytest.raises(TypeError) as err:
            method(path=b"Root::u")
        assert str(err.value) == "argument 'path': 'bytes' object cannot be cast as 'str'"
        for args, kwargs in [((), {}), (("a", "b"), {}), ((), {"paths": "a"}), (("a",), {"path": "a"})]:
            with pytest.raises(TypeError):
                method(*args, **kwargs)
    for method in [plan.layout.has_continuous_dynamics, plan.layout.inputs.dump, plan.layout.dimensions.dump,
                   plan.effect_layout.dump]:
        with pytest.raises(TypeError):
            method(1)


def test_str_subclass_path(plan):
    class Path(str):
        pass

    assert plan.layout.inputs.get_start(Path("Root::u")) == 0


TEXT_SIGNATURES = {
    ("PySignalMapping", "get_layout"): "($self, path)",
    ("PySignalMapping", "get_start"): "($self, path)",
    ("PySignalMapping", "get_size"): "($self, path)",
    ("PySignalMapping", "get_shape"): "($self, path)",
    ("PySignalMapping", "dump"): "($self)",
    ("PyEffectLayout", "get_layout"): "($self, path)",
    ("PyEffectLayout", "get_start"): "($self, path)",
    ("PyEffectLayout", "get_size"): "($self, path)",
    ("PyEffectLayout", "contains"): "($self, path)",
    ("PyEffectLayout", "dump"): "($self)",
    ("PyVectorLayout", "has_continuous_dynamics"): "($self)",
    ("PyVectorLayout", "has_discrete_dynamics"): "($self)",
    ("PyModelDimensions", "dump"): "($self)",
}

def test_text_signatures():
    for (cls, method), sig in TEXT_SIGNATURES.items():
        assert getattr(getattr(_core, cls), method).__text_signature__ == sig, (cls, method)


def test_copies_and_lifetime():
    p = compile_builder(declare_main)
    layout = p.layout
    a, b = layout.inputs, layout.inputs
    assert a is not b and a.dump() == b.dump()
    assert p.layout is not p.layout
    keys = a.keys
    keys.append("junk")
    assert a.keys == ["Root::u"]
    dump = a.dump()
    dump["Root::u"] = None
    assert a.dump() == {"Root::u": (0, 1, [1])}
    shape = a.get_shape("Root::u")
    shape.append(7)
    assert a.get_shape("Root::u") == [1]
    refs = p.x_plan.refs
    assert refs[0] is not p.x_plan.refs[0]
    slices = p.parameters_plan.slices
    slices.clear()
    assert p.parameters_plan.slices == [(0, 1, [1], "Root.gain::k")]
    it = iter(p.effect_layout)
    views = [layout, a, p.parameters_plan, p.effect_layout, p.x_plan, layout.dimensions, iter(a), it]
    del p, layout
    gc.collect()
    assert views[1].get_layout("Root::u") == (0, 1, [1])
    assert repr(views[0]) == "VectorLayout(x=2, z=0, p=1, u=1, y=2)"
    assert list(views[2]) == [(0, 1, [1], "Root.gain::k")]
    assert views[3].paths == [] and list(views[7]) == []
    assert views[4].names == ["v"]
    assert list(views[6]) == [("Root::u", 0, 1, [1])]


def declare_clashing_names(b):
    """States x in Root.plant, Root.ctrl and Root.sub.plant, a state v, and
    parameters x and x_gain."""

    def block(name, states, params=()):
        b.begin_block(name, "Stage")
        signals = [_core._ks_state(s, []) for s in states]
        for p in params:
            _core._ks_param(p, [])
        _core._ks_dynamics({s: s * -1.0 for s in signals})
        b.end_block()

    block("plant", ["x", "v"], params=["x_gain"])
    block("ctrl", ["x"])
    block("gain", [], params=["x"])
    b.begin_subsystem("sub")
    block("plant", ["x"])
    b.end_subsystem()


def test_naming_rule_in_a_compiled_plan():
    p = compile_builder(declare_clashing_names)
    assert not p.has_errors, [d.message for d in p.diagnostics_list]
    names = {r.path: r.name for r in p.x_plan.refs}
    assert names == {"Root.plant::x": "plant.x", "Root.ctrl::x": "ctrl.x", "Root.sub.plant::x": "sub.plant.x",
                     "Root.plant::v": "v"}
    assert p.x_plan.names == [r.name for r in p.x_plan.refs]
    assert [r.start for r in p.x_plan.refs] == sorted(r.start for r in p.x_plan.refs)
    # Names are made per space: the parameter x keeps its short name.
    assert {r.path: r.name for r in p.p_plan.refs} == {"Root.gain::x": "x", "Root.plant::x_gain": "x_gain"}
    assert p.xdot_plan.names == p.x_plan.names
