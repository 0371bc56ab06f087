"""PyRouting, PyExecutionSchedule with its iterator, and PyBlockContext."""

import gc

import pytest

from kestavo_core import _core as k
from builder_support import message_of
from plan_models import compile_builder, demo_plan, diagnostics_only_plan


@pytest.fixture(scope="module")
def plan():
    return demo_plan()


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


def test_views_first_asked_after_the_plan_is_gone_still_answer():
    """The lookups behind these views are made when first needed, which here
    is after the plan object is released."""
    plan = demo_plan()
    routing, schedule, contexts = plan.routing, plan.execution_schedule, plan.contexts
    outputs, states, effects = plan.layout.outputs, plan.x_plan, plan.effect_plan
    del plan
    gc.collect()
    assert routing.get_source("Root.plant::v") == "Root.gain::y"
    assert routing.resolve_source("Root::out") == "Root.plant::z"
    assert schedule.position("Root.plant") == 1
    assert schedule.dependents_of("Root.gain") == ["Root.plant"]
    assert contexts[1].input_routes == [("v", "Root.gain::y")]
    assert contexts[1].state_slice_paths == [("Root.plant::x", 0, 2, [2])]
    assert outputs.get_layout("Root::out") == (0, 2, [2])
    assert list(outputs) == [("Root::out", 0, 2, [2])]
    assert states.names == ["x"] and effects.names == []


def test_views_of_one_plan_agree_and_hand_out_new_lists():
    plan = demo_plan()
    held, views = plan.routing, [plan.routing for _ in range(3)]
    assert [v.get_source(s) for v in views for s in DUMP] == [held.get_source(s) for s in DUMP] * 3
    assert [len(c.output_ports) for c in plan.contexts] == [1, 2]
    assert [c.output_ports for c in plan.contexts] == [c.output_ports for c in plan.contexts]
    names = plan.x_plan.names
    again = plan.x_plan.names
    assert names == again == ["x"] and names is not again
    names.append("junk")
    assert plan.x_plan.names == ["x"] and plan.xd_plan.names == ["n"] and plan.p_plan.names == ["k"]
    assert plan.layout.outputs.keys == ["Root::out"] and plan.layout.inputs.get_start("Root::u") == 0
    assert plan.execution_schedule.order == plan.execution_schedule.order == ["Root.gain", "Root.plant"]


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


# --- Outputs reading the block's own outputs ----------------------------------------

LOOP = ("Algebraic loop detected: Algebraic loop detected involving these blocks: Root.a",
        "kestavo::compiler::algebraic_loop")


def gain_chain(b, feedback=False, extra=False):
    """Block a: y1 = 2u + k, y2 = 3 y1 (y2 = 6u + 3k); `extra` adds y3 = y2 * y2.
    u is fed by y2 with `feedback`, by the system input x otherwise."""
    x = k._ks_input("x", [])
    b.begin_block("a", "A")
    u = k._ks_input("u", [])
    p = k._ks_param("k", [], default_value=1.0)
    y1 = k._ks_output("y1", u * 2.0 + p, [])
    y2 = k._ks_output("y2", y1 * 3.0, [])
    if extra:
        k._ks_output("y3", y2 * y2, [])
    b.end_block()
    k._ks_connect(y2 if feedback else x, u)
    return y2


def two_blocks(b):
    """b, added after a, reads a's y2."""
    y2 = gain_chain(b)
    b.begin_block("b", "B")
    q = k._ks_input("q", [])
    k._ks_output("s", q * 1.0, [])
    b.end_block()
    k._ks_connect(y2, q)


def own_cycle(b, connected=False):
    """y1 re-declared as y2 + 1 after y2 = 2 y1: the outputs read each other."""
    if connected:
        x = k._ks_input("x", [])
    b.begin_block("a", "A")
    if connected:
        u = k._ks_input("u", [])
        first = u * 1.0
    else:
        first = k._ks_param("k", [], default_value=1.0) * 1.0
    y1 = k._ks_output("y1", first, [])
    y2 = k._ks_output("y2", y1 * 2.0, [])
    k._ks_output("y1", y2 + 1.0, [])
    b.end_block()
    if connected:
        b.begin_block("b", "B")
        q = k._ks_input("q", [])
        k._ks_output("s", q * 1.0, [])
        b.end_block()
        k._ks_connect(x, u)
        k._ks_connect(y2, q)


def state_chain(b):
    """y2 = 3 y1, y1 = x a state: y2 may feed u back."""
    b.begin_block("a", "A")
    u = k._ks_input("u", [])
    x = k._ks_state("x", [])
    k._ks_dynamics({x: u * 1.0})
    y1 = k._ks_output("y1", x * 1.0, [])
    y2 = k._ks_output("y2", y1 * 3.0, [])
    b.end_block()
    k._ks_connect(y2, u)


def queried_feedback(b):
    """The fed-back chain with a Jacobian query on y2: the query is prepared,
    and refused, before the schedule runs."""
    y2 = gain_chain(b, feedback=True)
    k._ks_jacobian(y2, k._ks_input("w", []))


OWN_OUTPUT_CASES = {
    "chain": (gain_chain, {"Root.a": {"y1": "input", "y2": "input"}}, ["Root.a"], {}),
    "chain_fed_back": (lambda b: gain_chain(b, feedback=True), LOOP),
    "chain_fed_back_queried": (queried_feedback, (
        "Invalid system Jacobian query 'Root.a::y2': cyclic output expression dependency",
        "kestavo::compiler::invalid_jacobian_query")),
    "three_outputs": (lambda b: gain_chain(b, extra=True),
                      {"Root.a": {"y1": "input", "y2": "input", "y3": "input"}}, ["Root.a"], {}),
    # Without the rule b would run first: no-dependency blocks run in the
    # reverse of their order of addition.
    "two_blocks": (two_blocks, {"Root.a": {"y1": "input", "y2": "input"}, "Root.b": {"s": "input"}},
                   ["Root.a", "Root.b"], {"Root.b": ["Root.a"]}),
    "own_cycle": (own_cycle, LOOP),
    "own_cycle_connected": (lambda b: own_cycle(b, connected=True), LOOP),
    "state_chain_fed_back": (state_chain, {"Root.a": {"y1": "state", "y2": "state"}}, ["Root.a"], {}),
}


@pytest.mark.parametrize("name", OWN_OUTPUT_CASES)
def test_outputs_reading_own_outputs(name):
    build, *expected = OWN_OUTPUT_CASES[name]
    if len(expected) == 1:
        with pytest.raises(ValueError) as info:
            compile_builder(build)
        message, code = expected[0]
        assert message_of(info.value) == message
        assert info.value.args[0].startswith("\x1b[31m" + code + "\x1b[0m")
        return
    sources, order, dependencies = expected
    plan = compile_builder(build)
    restored = k.PyCompiledPlan.from_artifact_bytes(plan.to_artifact_bytes())
    for path, outputs in sources.items():
        assert plan.output_sources(path) == outputs
        assert restored.output_sources(path) == outputs
        assert {n: s.source for n, s in plan.block_interface(path).outputs.items()} == outputs
        program = plan.block_program(path)
        assert sorted(program.input_outputs) == sorted(n for n, s in outputs.items() if s == "input")
        assert sorted(program.state_outputs) == sorted(n for n, s in outputs.items() if s == "state")
    assert {c.block_path: c.output_sources for c in plan.contexts} == sources
    schedule = plan.execution_schedule
    assert schedule.order == order
    assert {p: schedule.dependencies_of(p) for p in order} == {p: dependencies.get(p, []) for p in order}
