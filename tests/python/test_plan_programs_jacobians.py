"""PyBlockProgram, PyBlockProgramEntry, PyExecutionSlice, PyBlockExecutionSlice
and PyJacobianPlan."""

import pytest

from kestavo_core import _core as k
from plan_models import compile_builder, demo_plan, diagnostics_only_plan

SLICES = ["full", "continuous", "dynamics", "transition", "constraint", "observation"]


@pytest.fixture(scope="module")
def plan():
    return demo_plan()


def test_surfaces():
    def members(cls):
        return [n for n in vars(cls) if not n.startswith("__")]

    assert members(k.PyBlockProgram) == ["path", "state_outputs", "input_outputs", "dynamics_entries",
                                         "next_step_entries", "constraint_entries", "effects",
                                         "effect_output_paths"]
    assert members(k.PyBlockProgramEntry) == ["path", "name", "expr"]
    assert members(k.PyExecutionSlice) == ["blocks"]
    assert members(k.PyBlockExecutionSlice) == ["block_path", "input_routes", "state_outputs", "input_outputs",
                                                "dynamics", "next_step", "constraints", "effects"]
    assert members(k.PyJacobianPlan) == ["name", "block_path", "result_path", "output_path", "wrt_path",
                                         "output_shape", "wrt_shape", "output_manifold", "wrt_manifold",
                                         "output_representation", "wrt_representation", "expression",
                                         "leaf_inputs"]
    for cls in (k.PyBlockProgram, k.PyBlockProgramEntry, k.PyExecutionSlice, k.PyBlockExecutionSlice,
                k.PyJacobianPlan):
        assert all(getattr(cls, n).__doc__ for n in members(cls))
    program = demo_plan().block_program("Root.plant")
    with pytest.raises(AttributeError):
        program.path = "x"


def signal_dict(name, path, kind, dim):
    return {"kind": "signal", "name": name, "path": path, "signal_kind": kind, "dim": dim, "dtype": "Float",
            "unit": "", "description": ""}


def test_block_programs_of_the_model(plan):
    programs = plan.block_programs
    assert list(programs) == ["Root.gain", "Root.plant"]
    gain, plant = programs["Root.gain"], programs["Root.plant"]
    assert (gain.path, plant.path) == ("Root.gain", "Root.plant")
    assert gain.state_outputs == {} and list(gain.input_outputs) == ["y"]
    assert gain.input_outputs["y"].expr.op == "mul"
    assert plant.state_outputs["z"].to_dict() == signal_dict("x", "Root.plant::x", "state", [2])
    assert list(plant.input_outputs) == ["w"]
    (dyn,) = plant.dynamics_entries
    assert (dyn.path, dyn.name) == ("Root.plant::x", "x")
    inner = dyn.expr.expr
    assert inner.op == "mul"
    assert [a.path for a in inner.args] == ["Root.plant::x", "Root.plant::v"]
    (nxt,) = plant.next_step_entries
    assert (nxt.path, nxt.name, nxt.expr.expr.op) == ("Root.plant::n", "n", "add")
    assert plant.constraint_entries == [] and plant.effects == {} and plant.effect_output_paths == {}
    assert plan.block_program("Root.plant").dynamics_entries[0].path == "Root.plant::x"
    assert plan.block_program("root.plant") is None and plan.block_program("Root") is None


def test_program_reads_are_new_objects(plan):
    program = plan.block_program("Root.plant")
    assert program is not plan.block_program("Root.plant")
    entry = program.dynamics_entries[0]
    assert entry is not program.dynamics_entries[0]
    first, second = entry.expr, entry.expr
    assert first is not second and first.to_dict() == second.to_dict()
    outputs = program.state_outputs
    outputs.clear()
    assert list(program.state_outputs) == ["z"]


def test_block_program_argument_errors(plan):
    with pytest.raises(TypeError) as info:
        plan.block_program(1)
    assert str(info.value) == "argument 'block_path': 'int' object cannot be cast as 'str'"
    with pytest.raises(TypeError):
        plan.block_program()


def named_states_model(b):
    """States named "x" and "" (names are not checked): program keys
    Root.c::x and Root.c::, the second ending with the separator."""
    u = k._ks_input("u", [1])
    b.begin_block("c", "C")
    i = k._ks_input("i", [1])
    states = [k._ks_state(name, [1]) for name in ("x", "")]
    k._ks_dynamics({x: i * 1.0 for x in states})
    b.end_block()
    k._ks_connect(u, i)


def test_entry_names_and_slice_paths_of_odd_names():
    plan = compile_builder(named_states_model)
    entries = plan.block_program("Root.c").dynamics_entries
    assert [(e.path, e.name) for e in entries] == [("Root.c::", ""), ("Root.c::x", "x")]
    (c,) = plan.contexts
    assert c.state_slices == [("", 0, 1, [1]), ("x", 1, 1, [1])]
    assert c.state_slice_paths == [("Root.c::", 0, 1, [1]), ("Root.c::x", 1, 1, [1])]


# --- Execution slices ------------------------------------------------------------

# Per slice: (block_path, input_routes, state_outputs, input_outputs, dynamics,
# next_step, constraints, effects) per block.
GAIN = ("Root.gain", ["in"], [], ["y"], [], [], [], [])
SLICE_BLOCKS = {
    "full": [GAIN, ("Root.plant", ["v"], ["z"], ["w"], ["x"], ["n"], [], [])],
    "continuous": [GAIN, ("Root.plant", ["v"], ["z"], [], ["x"], ["n"], [], [])],
    "dynamics": [GAIN, ("Root.plant", ["v"], [], [], ["x"], [], [], [])],
    "transition": [GAIN, ("Root.plant", ["v"], [], [], [], ["n"], [], [])],
    "constraint": [],
    "observation": [("Root.plant", [], ["z"], [], [], [], [], [])],
}


def rows(execution_slice):
    return [(b.block_path, b.input_routes, b.state_outputs, b.input_outputs, b.dynamics, b.next_step,
             b.constraints, b.effects) for b in execution_slice.blocks]


@pytest.mark.parametrize("name", SLICES)
def test_slices_of_the_model(plan, name):
    got = rows(getattr(plan, name + "_slice"))
    expected = [tuple(sorted(x) if isinstance(x, list) else x for x in row) for row in SLICE_BLOCKS[name]]
    assert got == expected


def test_slice_lists_are_sorted_and_new():
    plan = compile_builder(named_states_model)
    (block,) = plan.full_slice.blocks
    assert block.dynamics == ["", "x"]
    first = block.dynamics
    first.append("zzz")
    assert block.dynamics == ["", "x"]
    assert plan.full_slice is not plan.full_slice
    assert plan.full_slice.blocks[0] is not plan.full_slice.blocks[0]


def test_diagnostics_only_plan_has_no_programs_slices_or_jacobians():
    plan = diagnostics_only_plan()
    assert plan.block_programs == {} and plan.block_program("Root.sink") is None
    assert plan.jacobian_plans == []
    for name in SLICES:
        assert getattr(plan, name + "_slice").blocks == []


# --- Jacobian plans --------------------------------------------------------------

def jacobian_model(b):
    u = k._ks_input("u", [1])
    w = k._ks_input("w", [3])
    m = k._ks_input("M", [3, 3])
    b.begin_block("b", "Rot")
    bw = k._ks_input("w", [3])
    q = k._ks_state("q", [4], manifold="SO3")
    r = k._ks_state("r", [3, 3], manifold="SO3")
    k._ks_dynamics({q: bw, r: bw})
    oq = k._ks_output("oq", q, [4])
    orr = k._ks_output("orr", r, [3, 3])
    b.end_block()
    b.begin_block("a", "Gain")
    s = k._ks_input("s", [1])
    av = k._ks_input("v", [3])
    am = k._ks_input("mm", [3, 3])
    om = k._ks_output("m", am * 2.0, [3, 3])
    ov = k._ks_output("vo", av * s, [3])
    b.end_block()
    for src, dst in ((u, s), (w, av), (m, am), (w, bw)):
        k._ks_connect(src, dst)
    # Declared out of block-path order.
    k._ks_jacobian(om, m, name="zz")
    k._ks_jacobian(oq, q, name="q_of_q")
    k._ks_jacobian(ov, u, name="aa")
    k._ks_jacobian(orr, r, name="mm")


JACOBIANS = [
    # name, output, wrt, shapes, manifolds, representations, leaf inputs
    ("aa", "Root.a::vo", "Root::u", [3], [1], "Euclidean", "Euclidean", None, None,
     [("Root::u", "wrt"), ("Root::w", "leaf_1")]),
    ("mm", "Root.b::orr", "Root.b::r", [3, 3], [3, 3], "SO3", "SO3", "RotationMatrix", "RotationMatrix",
     [("Root.b::r", "")]),
    ("q_of_q", "Root.b::oq", "Root.b::q", [4], [4], "SO3", "SO3", "Quaternion", "Quaternion",
     [("Root.b::q", "")]),
    ("zz", "Root.a::m", "Root::M", [3, 3], [3, 3], "Euclidean", "Euclidean", None, None, [("Root::M", "wrt")]),
]


def test_jacobian_plans_sorted_by_block_path():
    plans = compile_builder(jacobian_model).jacobian_plans
    got = [(j.name, j.output_path, j.wrt_path, j.output_shape, j.wrt_shape, j.output_manifold, j.wrt_manifold,
            j.output_representation, j.wrt_representation, j.leaf_inputs) for j in plans]
    assert got == [row for row in JACOBIANS]
    assert [(j.block_path, j.result_path) for j in plans] == [
        (f"Root.{row[0]}", f"Root.{row[0]}::value") for row in JACOBIANS]
    zz = plans[-1]
    assert zz.expression.expr.op == "mul"
    assert [a.kind for a in zz.expression.expr.args] == ["signal", "literal"]
    first, second = zz.expression, zz.expression
    assert first is not second and first.to_dict() == second.to_dict()
    assert zz.leaf_inputs is not zz.leaf_inputs


def test_a_model_without_queries_has_no_jacobian_plans(plan):
    assert plan.jacobian_plans == []


# --- Deep expressions ------------------------------------------------------------

def test_deep_program_expression_is_walked_in_linear_steps():
    depth = 10**5

    def deep(b):
        u = k._ks_input("u", [1])
        b.begin_block("d", "Deep")
        i = k._ks_input("i", [1])
        s = i
        for _ in range(depth):
            s = s + 1.0
        k._ks_output("y", s, [1])
        b.end_block()
        k._ks_connect(u, i)

    plan = compile_builder(deep)
    node = plan.block_program("Root.d").input_outputs["y"]
    steps = 0
    while True:
        if node.kind == "signal" and node.expr is not None:
            node = node.expr
        elif node.kind == "expr":
            node = node.args[0]
            steps += 1
        else:
            break
    assert steps == depth and node.path == "Root.d::i"
    del plan
