"""PyRouting, PyExecutionSchedule with its iterator, and PyBlockContext."""

import pytest

from kestavo_core import _core as k
from plan_models import compile_builder, demo_plan, diagnostics_only_plan


@pytest.fixture(scope="module")
def plan():
    return demo_plan()


CLASSES = ["PyRouting", "PyExecutionSchedule", "PyBlockContext", "PyBlockProgram", "PyBlockProgramEntry",
           "PyExecutionSlice", "PyBlockExecutionSlice", "PyJacobianPlan"]


@pytest.mark.parametrize("name", CLASSES + ["PyExecutionScheduleIterator"])
def test_class_conventions(plan, name):
    if name == "PyExecutionScheduleIterator":
        assert not hasattr(k, name)
        cls = type(iter(plan.execution_schedule))
    else:
        cls = getattr(k, name)
    assert cls.__name__ == name and cls.__bases__ == (object,)
    assert (cls.__module__, cls.__qualname__) == ("builtins", name)
    assert cls.__doc__
    assert "__dict__" not in dir(cls) and "__weakref__" not in dir(cls)
    with pytest.raises(TypeError) as info:
        cls()
    assert str(info.value) == f"cannot create 'builtins.{name}' instances"
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


@pytest.mark.parametrize("name", CLASSES[2:])
def test_plain_data_classes_keep_the_default_repr(name):
    assert getattr(k, name).__repr__ is object.__repr__


def test_surfaces_and_text_signatures():
    def members(cls):
        return [n for n in vars(cls) if not n.startswith("__")]

    assert members(k.PyRouting) == ["get_source", "has_source", "resolve_source", "dump"]
    assert members(k.PyExecutionSchedule) == ["position", "dependencies_of", "dependents_of", "order"]
    signatures = {
        k.PyRouting.get_source: "($self, sink)", k.PyRouting.has_source: "($self, sink)",
        k.PyRouting.resolve_source: "($self, sink)", k.PyRouting.dump: "($self)",
        k.PyExecutionSchedule.position: "($self, block_path)",
        k.PyExecutionSchedule.dependencies_of: "($self, block_path)",
        k.PyExecutionSchedule.dependents_of: "($self, block_path)",
        k.PyCompiledPlan.block_program: "($self, block_path)",
    }
    for method, signature in signatures.items():
        assert method.__text_signature__ == signature
    assert members(k.PyBlockContext) == [
        "block_path", "input_routes", "output_ports", "state_slices", "state_slice_paths",
        "discrete_state_slices", "discrete_state_slice_paths", "param_slices", "param_slice_paths",
        "state_port_paths", "dstate_port_paths", "output_sources"]
    for cls in (k.PyBlockContext, k.PyExecutionSchedule):
        assert all(getattr(cls, n).__doc__ for n in members(cls))


# --- Routing ---------------------------------------------------------------------

DUMP = {"Root.gain::in": "Root::u", "Root.plant::v": "Root.gain::y", "Root::out": "Root.plant::z"}


def test_routing_of_the_model(plan):
    r = plan.routing
    assert list(r.dump().items()) == list(DUMP.items())  # sink slot order
    assert repr(r) == "Routing(routes=3)"
    assert len(r) == 3 and bool(r)


ROUTE_CASES = [
    # sink, get_source, has_source, resolve_source
    ("Root.plant::v", "Root.gain::y", True, "Root.gain::y"),
    ("Root::out", "Root.plant::z", True, "Root.plant::z"),
    ("Root::u", None, False, "Root::u"),  # an unrouted root input resolves to itself
    ("Root.gain::y", None, False, "Root.gain::y"),
    ("Root.gain::nope", None, False, None),
    ("root.plant::v", None, False, None),
    ("", None, False, None),
]


@pytest.mark.parametrize("sink, source, has, resolved", ROUTE_CASES)
def test_sink_queries(plan, sink, source, has, resolved):
    r = plan.routing
    assert r.get_source(sink) == source
    assert r.get_source(sink=sink) == source
    assert r.has_source(sink) is has
    assert r.resolve_source(sink) == resolved


@pytest.mark.parametrize("method", ["get_source", "has_source", "resolve_source"])
def test_sink_argument_errors(plan, method):
    fn = getattr(plan.routing, method)
    with pytest.raises(TypeError) as info:
        fn(3)
    assert str(info.value) == "argument 'sink': 'int' object cannot be cast as 'str'"
    with pytest.raises(TypeError):
        fn()
    with pytest.raises(TypeError):
        fn("a", "b")
    with pytest.raises(TypeError):
        plan.routing.dump(1)


# --- Schedule --------------------------------------------------------------------

def test_schedule_of_the_model(plan):
    s = plan.execution_schedule
    assert s.order == ["Root.gain", "Root.plant"]
    assert repr(s) == "ExecutionSchedule(blocks=2)"
    assert len(s) == 2 and bool(s)
    assert [s.position(p) for p in ("Root.gain", "Root.plant", "Root.none", "")] == [0, 1, None, None]
    assert s.dependents_of("Root.gain") == ["Root.plant"]
    assert s.dependencies_of("Root.plant") == ["Root.gain"]
    assert s.dependents_of("Root.plant") == [] and s.dependencies_of("Root.gain") == []
    assert s.dependents_of("Root.none") == [] and s.dependencies_of("Root.none") == []
    with pytest.raises(TypeError) as info:
        s.position(None)
    assert str(info.value) == "argument 'block_path': 'NoneType' object cannot be cast as 'str'"


def test_schedule_iteration(plan):
    s = plan.execution_schedule
    first, second = iter(s), iter(s)
    assert first is not second and iter(first) is first
    assert next(first) == "Root.gain"
    assert list(second) == s.order
    assert list(first) == ["Root.plant"]
    with pytest.raises(StopIteration):
        next(first)
    assert list(first) == []


def parallel_model(b):
    """`use` reads two input-fed outputs of `src`: two edges src -> use."""
    u = k._ks_input("u", [1])
    b.begin_block("src", "Split")
    i = k._ks_input("i", [1])
    a = k._ks_output("a", i * 2.0, [1])
    c = k._ks_output("c", i * 3.0, [1])
    b.end_block()
    b.begin_block("use", "Sum")
    p = k._ks_input("p", [1])
    q = k._ks_input("q", [1])
    k._ks_output("s", p + q, [1])
    b.end_block()
    k._ks_connect(u, i)
    k._ks_connect(a, p)
    k._ks_connect(c, q)


def test_parallel_edges_are_listed_once_each():
    s = compile_builder(parallel_model).execution_schedule
    assert s.dependents_of("Root.src") == ["Root.use", "Root.use"]
    assert s.dependencies_of("Root.use") == ["Root.src", "Root.src"]


def test_diagnostics_only_plan():
    plan = diagnostics_only_plan()
    assert plan.has_errors
    assert plan.routing is None and plan.execution_schedule is None
    assert plan.contexts == []


# --- Block contexts --------------------------------------------------------------

CONTEXTS = {
    "Root.gain": {
        "input_routes": [("in", "Root::u")],
        "output_ports": [("y", "Root.gain::y")],
        "state_slices": [], "state_slice_paths": [],
        "discrete_state_slices": [], "discrete_state_slice_paths": [],
        "param_slices": [("k", 0, 1, [1])],
        "param_slice_paths": [("Root.gain::k", 0, 1, [1])],
        "state_port_paths": [], "dstate_port_paths": [],
        "output_sources": {"y": "input"},
    },
    "Root.plant": {
        "input_routes": [("v", "Root.gain::y")],
        "output_ports": [("w", "Root.plant::w"), ("z", "Root.plant::z")],
        "state_slices": [("x", 0, 2, [2])],
        "state_slice_paths": [("Root.plant::x", 0, 2, [2])],
        "discrete_state_slices": [("n", 0, 1, [1])],
        "discrete_state_slice_paths": [("Root.plant::n", 0, 1, [1])],
        "param_slices": [], "param_slice_paths": [],
        "state_port_paths": [("x", "Root.plant::x")],
        "dstate_port_paths": [("n", "Root.plant::n")],
        "output_sources": {"w": "input", "z": "state"},
    },
}


def test_contexts_of_the_model(plan):
    contexts = plan.contexts
    assert [c.block_path for c in contexts] == ["Root.gain", "Root.plant"]
    for c in contexts:
        for name, expected in CONTEXTS[c.block_path].items():
            assert getattr(c, name) == expected, (c.block_path, name)


def test_contexts_are_new_objects_and_outlive_the_plan():
    plan = demo_plan()
    first, second = plan.contexts, plan.contexts
    assert first is not second and first[0] is not second[0]
    sources = first[1].output_sources
    sources["w"] = "changed"
    assert first[1].output_sources == {"w": "input", "z": "state"}
    routing, schedule = plan.routing, plan.execution_schedule
    del plan
    assert first[1].state_slice_paths == [("Root.plant::x", 0, 2, [2])]
    assert routing.dump() == DUMP and schedule.order == ["Root.gain", "Root.plant"]


def matrix_state_model(b):
    b.begin_block("m", "Mat")
    x = k._ks_state("x", [3, 3])
    k._ks_dynamics({x: x * 0.0})
    k._ks_output("y", x, [3, 3])
    b.end_block()


def test_matrix_state_slice():
    (c,) = compile_builder(matrix_state_model).contexts
    assert c.state_slices == [("x", 0, 9, [3, 3])]
    assert c.state_slice_paths == [("Root.m::x", 0, 9, [3, 3])]
