// PyCompiledPlan: the compile result and the hub of the plan views. Every
// view is reached through an accessor here; the accessors of the views live
// beside their classes and are listed in the two tables below.

#include "python/plan/compiled_plan.hpp"

#include <utility>

#include "plan/plan_summary.hpp"
#include "python/call.hpp"
#include "python/convert.hpp"
#include "python/native.hpp"
#include "python/plan/artifact_methods.hpp"
#include "python/plan/block_context.hpp"
#include "python/plan/block_interface.hpp"
#include "python/plan/block_program.hpp"
#include "python/plan/diagnostic.hpp"
#include "python/plan/execution_schedule.hpp"
#include "python/plan/execution_slice.hpp"
#include "python/plan/jacobian_plan.hpp"
#include "python/plan/port_metadata.hpp"
#include "python/plan/resources.hpp"
#include "python/plan/routing.hpp"
#include "python/plan/slice_plans.hpp"
#include "python/plan/variable_space.hpp"
#include "python/plan/vector_layout.hpp"

namespace kestavo::py {

namespace {

// Both point into one record; `plan` is what most views hold.
struct PlanObject {
  // Owns the plan together with its indexes and cached names; holding it keeps all of them alive.
  SharedRecord record;
  // An aliasing pointer into record (see shared_plan_in), so it shares the record's lifetime and
  // frees nothing on its own.
  SharedPlan plan;
};

}  // namespace

// The argument must be a PyCompiledPlan. The reference points into that object's storage, so a
// view copies it to outlive the object.
const SharedPlan& shared_plan_of(PyObject* compiled_plan) { return record_of<PlanObject>(compiled_plan).plan; }

// Used by views that need the indexes or the cached names as well as the plan, such as
// PyBlockInterface.
const SharedRecord& plan_record_of(PyObject* compiled_plan) { return record_of<PlanObject>(compiled_plan).record; }

// Uses std::shared_ptr's aliasing constructor: the result points at record->plan but shares
// record's control block, so any holder keeps the whole PlanRecord alive.
SharedPlan shared_plan_in(const SharedRecord& record) { return SharedPlan(record, &record->plan); }

PyObject* new_compiled_plan(CompiledPlan plan) {
  // PlanRecord's constructor moves the plan in and then builds its indexes from it, so the indexes
  // point at the record's own copy.
  SharedRecord record = std::make_shared<const PlanRecord>(std::move(plan));
  // Made before the next line moves record away, because a moved-from record would be empty.
  SharedPlan shared = shared_plan_in(record);
  // The object holds the only owners at first; views made later add owners, and the record is
  // freed when the last of them goes.
  return new_native(TypeId::CompiledPlan, PlanObject{std::move(record), std::move(shared)});
}

// Gives the path when paths has one for the port, and otherwise debug text such as "PortId(3v1)",
// so the result is never empty for a missing path.
std::string port_to_path_str(PortId port, const PortPathIndex& paths) { return port_path_or_debug(port, paths); }

namespace {

const CompiledPlan& plan_of(PyObject* self) { return *shared_plan_of(self); }

// Gives an empty list when the plan has no execution plan, as the getter's doc states.
PyObject* get_execution_order(PyObject* self) { return new_text_list(plan_execution_order(plan_of(self))); }

// PyBool_FromLong returns a new reference to True or False.
PyObject* get_has_errors(PyObject* self) { return PyBool_FromLong(plan_has_errors(plan_of(self)) ? 1 : 0); }

// The text comes from the core plan's own repr, so Python and native output match.
PyObject* compiled_plan_repr(PyObject* self) { return new_str(kestavo::compiled_plan_repr(plan_of(self))); }

// Methods, in the class's published order. Each accessor is defined beside
// its view class; a line here binds it:
//   1 to_artifact_bytes, 2 from_artifact_bytes (static),
//   30 block_program, 31 block_interface, 32 port_metadata,
//   33 param_default, 38 output_sources.
PyMethodDef compiled_plan_methods[] = {
    to_artifact_bytes_def(),
    from_artifact_bytes_def(),
    compiled_plan_block_program_def(),
    block_interface_method(),
    port_metadata_method(),
    param_default_method(),
    output_sources_method(),
    {},
};

// Getters, in the class's published order:
//   3 routing, 4 layout, 5 contexts, 6-11 full_slice, continuous_slice,
//   dynamics_slice, transition_slice, constraint_slice, observation_slice,
//   12-17 continuous_states_plan, continuous_tangents_plan,
//   discrete_states_plan, parameters_plan, inputs_plan, outputs_plan,
//   18 execution_order, 19 execution_schedule,
//   20-26 x_plan, xdot_plan, xd_plan, u_plan, p_plan, y_plan, effect_plan,
//   27 diagnostics_list, 28 block_programs, 29 jacobian_plans,
//   34-36 param_defaults, state_defaults, discrete_state_defaults,
//   37 resources, 39 effect_layout, 40 has_errors.
PyGetSetDef compiled_plan_getset[] = {
    readonly("routing", getter<compiled_plan_routing>,
             "The resolved connections as a PyRouting, or None when the plan has no routing."),
    readonly("layout", getter<plan_layout>, "The vector layout of the model, or None without one."),
    readonly("contexts", getter<compiled_plan_contexts>,
             "One PyBlockContext per block, in execution order; empty without an execution plan."),
    readonly("full_slice", getter<plan_slice, &ExecutionSlices::full>,
             "The block slice of the continuous-state derivative kernel, as a PyExecutionSlice."),
    readonly("continuous_slice", getter<plan_slice, &ExecutionSlices::continuous>,
             "The block slice of the continuous-state derivative kernel, as a PyExecutionSlice."),
    readonly("dynamics_slice", getter<plan_slice, &ExecutionSlices::dynamics>,
             "The block slice of the continuous-state derivative kernel, as a PyExecutionSlice."),
    readonly("transition_slice", getter<plan_slice, &ExecutionSlices::transition>,
             "The block slice of the discrete-state update kernel, as a PyExecutionSlice."),
    readonly("constraint_slice", getter<plan_slice, &ExecutionSlices::constraint>,
             "The block slice of the constraint kernel, as a PyExecutionSlice."),
    readonly("observation_slice", getter<plan_slice, &ExecutionSlices::observation>,
             "The block slice of the output observation kernel, as a PyExecutionSlice."),
    readonly("continuous_states_plan", getter<plan_slice_plan, &ExecutionPlan::continuous_states_plan>,
             "The slice plan of the continuous states, or None without an execution plan."),
    readonly("continuous_tangents_plan", getter<plan_slice_plan, &ExecutionPlan::continuous_tangents_plan>,
             "The slice plan of the continuous-state derivatives, or None without an execution plan."),
    readonly("discrete_states_plan", getter<plan_slice_plan, &ExecutionPlan::discrete_states_plan>,
             "The slice plan of the discrete states, or None without an execution plan."),
    readonly("parameters_plan", getter<plan_slice_plan, &ExecutionPlan::parameters_plan>,
             "The slice plan of the parameters, or None without an execution plan."),
    readonly("inputs_plan", getter<plan_slice_plan, &ExecutionPlan::inputs_plan>,
             "The slice plan of the system inputs, or None without an execution plan."),
    readonly("outputs_plan", getter<plan_slice_plan, &ExecutionPlan::outputs_plan>,
             "The slice plan of the system outputs, or None without an execution plan."),
    readonly("execution_order", getter<get_execution_order>,
             "The block paths of the execution plan, in execution order; empty without one."),
    readonly("execution_schedule", getter<compiled_plan_execution_schedule>,
             "The execution order with direct dependencies, as a PyExecutionSchedule, or None without a schedule."),
    readonly("x_plan", getter<plan_space, VariableSpaceKind::X>,
             "The continuous-state variables, or None without an execution plan."),
    readonly("xdot_plan", getter<plan_space, VariableSpaceKind::Xdot>,
             "The continuous-state derivative variables, in tangent coordinates, or None without an execution plan."),
    readonly("xd_plan", getter<plan_space, VariableSpaceKind::Xd>,
             "The discrete-state variables, or None without an execution plan."),
    readonly("u_plan", getter<plan_space, VariableSpaceKind::U>,
             "The input variables, or None without an execution plan."),
    readonly("p_plan", getter<plan_space, VariableSpaceKind::P>,
             "The parameter variables, or None without an execution plan."),
    readonly("y_plan", getter<plan_space, VariableSpaceKind::Y>,
             "The output variables, or None without an execution plan."),
    readonly("effect_plan", getter<plan_space, VariableSpaceKind::Effects>, "The effect variables, in layout order."),
    readonly("diagnostics_list", getter<plan_diagnostics_list>,
             "The list of diagnostics, whose elements are typed PyDiagnostic."),
    readonly("block_programs", getter<compiled_plan_block_programs>, "A new dict: block path to its PyBlockProgram."),
    readonly("jacobian_plans", getter<compiled_plan_jacobian_plans>,
             "One PyJacobianPlan per Jacobian query, sorted by block path."),
    readonly("param_defaults", getter<plan_param_defaults>, "All parameter defaults by path."),
    readonly("state_defaults", getter<plan_state_defaults>,
             "All continuous-state defaults by full path; states without a declared initial value are absent."),
    readonly("discrete_state_defaults", getter<plan_discrete_state_defaults>,
             "All discrete-state defaults by full path; discrete states without a declared initial value are absent."),
    readonly("resources", getter<plan_resources>,
        "A dict from path to the data of every resource payload, with kind, path, name, data, grid_points, values, "
        "method, n_out and output_shape."),
    readonly("effect_layout", getter<plan_effect_layout>, "The memory layout of the effect signals."),
    readonly("has_errors", getter<get_has_errors>, "True when a diagnostic of the plan is an error."),
    {},
};

}  // namespace

// Instances are made only by new_compiled_plan; the class has no constructor, so Python code
// cannot create an empty plan.
const ClassSpec compiled_plan_class{
    .id = TypeId::CompiledPlan, .name = "PyCompiledPlan",
    .doc = "The Python-side compile result: wraps a CompiledPlan and gives read-only access to it.",
    .define = [](TypeBuilder& t) {
      // holds<PlanObject> stores the record and the plan pointer in each instance, so freeing the
      // instance drops both owners. The methods and getset tables each end with an empty entry,
      // the sentinel CPython needs to find the end of a table. Each getter runs on the same shared
      // plan and builds a new Python object on every access.
      t.holds<PlanObject>().methods(compiled_plan_methods).getset(compiled_plan_getset).repr(unary<compiled_plan_repr>);
    }};

}  // namespace kestavo::py
