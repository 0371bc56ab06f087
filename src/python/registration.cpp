/*
 * Builds the module's Python surface by walking a fixed table of Binding entries in import order.
 * Each class entry is built into a heap type, each function entry becomes a builtin function bound
 * to the module, and each step entry runs its callback on the module. register_surface creates
 * __all__ first, then hands every entry to run_binding. Class and function names pass through
 * add_to_module, which binds the object and appends its name to __all__. Steps are not appended
 * here, and the walk stops at the first failure with its Python exception left set.
 */
#include "python/registration.hpp"

#include "python/authoring/builder.hpp"
#include "python/authoring/declarations.hpp"
#include "python/authoring/handles.hpp"
#include "python/authoring/registry_queries.hpp"
#include "python/authoring/resource.hpp"
#include "python/authoring/runtime_hooks.hpp"
#include "python/authoring/signal.hpp"
#include "python/authoring/system_ir.hpp"
#include "python/logging_bridge.hpp"
#include "python/plan/block_context.hpp"
#include "python/plan/block_interface.hpp"
#include "python/plan/block_program.hpp"
#include "python/plan/compiled_plan.hpp"
#include "python/plan/compiler.hpp"
#include "python/plan/diagnostic.hpp"
#include "python/plan/execution_schedule.hpp"
#include "python/plan/execution_slice.hpp"
#include "python/plan/expr_node.hpp"
#include "python/plan/jacobian_plan.hpp"
#include "python/plan/port_metadata.hpp"
#include "python/plan/routing.hpp"
#include "python/plan/slice_plans.hpp"
#include "python/plan/variable_space.hpp"
#include "python/plan/vector_layout.hpp"
#include "python/py_ref.hpp"
#include "python/test_hook.hpp"

namespace kestavo::py {

namespace {

// The seven steps, in import order, and the test hook.
const Binding surface[] = {
    // 1. Authoring classes.
    bind(block_handle_class),
    bind(op_spec_class),
    bind(resource_class),
    bind(signal_class),
    run(refuse_array_ufuncs),
    bind(subsystem_handle_class),
    bind(system_ir_class),
    // 2. Expression and registry functions.
    bind(expr_def),
    bind(get_op_spec_def),
    bind(registered_ops_json_def),
    // 3. Block-interface and builder classes.
    bind(block_interface_class),
    bind(port_spec_class),
    bind(ir_builder_class),
    // 4. Declaration functions.
    bind(ks_connect_def),
    bind(ks_constrain_def),
    bind(ks_dstate_def),
    bind(ks_dynamics_def),
    bind(ks_effects_def),
    bind(ks_input_def),
    bind(ks_jacobian_def),
    bind(ks_next_step_def),
    bind(ks_output_def),
    bind(ks_param_def),
    bind(ks_resource_def),
    bind(ks_state_def),
    bind(ks_system_output_def),
    bind(get_current_builder_def),
    // 5. Compiler and plan view classes.
    bind(compiler_class),
    bind(diagnostic_class),
    bind(block_execution_slice_class),
    bind(block_program_class),
    bind(block_program_entry_class),
    bind(compiled_plan_class),
    bind(execution_slice_class),
    bind(expr_node_class),
    bind(index_item_class),
    bind(jacobian_plan_class),
    bind(port_metadata_class),
    bind(block_context_class),
    bind(effect_layout_class),
    bind(execution_schedule_class),
    bind(manifold_segment_class),
    bind(model_dimensions_class),
    bind(routing_class),
    bind(signal_mapping_class),
    bind(slice_plan_class),
    bind(variable_ref_plan_class),
    bind(variable_space_plan_class),
    bind(vector_layout_class),
    // 6. Runtime error hooks.
    bind(raise_missing_derivative_error_def),
    bind(raise_missing_next_state_error_def),
    bind(raise_missing_output_error_def),
    // 7. The logging bridge.
    run(install_logging_bridge),
    // Not part of the surface: the test hook, unlisted.
    run(add_test_hook),
};

// Binds `obj` (a new reference, stolen; null when making it failed) on the
// module under `name` and appends the name to __all__.
bool add_to_module(PyObject* module, PyObject* all, const char* name, PyObject* obj) {
  // Taking ownership first releases obj on every early return below, including when the name
  // string cannot be made; a null obj returns false with its creator's exception still set.
  PyRef owned = PyRef::steal(obj);
  if (!owned) return false;
  PyRef key = PyRef::steal(PyUnicode_FromString(name));
  // PyList_Append takes its own reference to the key, so the PyRef releases this one on return.
  if (!key || PyList_Append(all, key.get()) < 0) return false;
  // PyModule_AddObjectRef adds a reference instead of stealing one, so the module keeps its own
  // and owned drops this one.
  return PyModule_AddObjectRef(module, name, owned.get()) == 0;
}

// module_name becomes each function's __module__, the third argument of PyCFunction_NewEx, while
// module is passed as its self.
bool run_binding(PyObject* module, PyObject* all, PyObject* module_name, const Binding& b) {
  switch (b.kind) {
    case Binding::Kind::Class: return add_to_module(module, all, b.cls->name, build_class(*b.cls));
    case Binding::Kind::Function:
      return add_to_module(module, all, b.function->ml_name, PyCFunction_NewEx(b.function, module, module_name));
    // A step reports failure itself, returning false with its exception set.
    case Binding::Kind::Step: return b.step(module);
  }
  // Reached only if kind holds a value outside the three enumerators.
  return false;
}

}  // namespace

// __all__ is attached before any binding, so each name appended later is visible through the
// module at once; the module and this PyRef each hold a reference to the list.
bool register_surface(PyObject* module) {
  PyRef all = PyRef::steal(PyList_New(0));
  if (!all || PyModule_AddObjectRef(module, "__all__", all.get()) < 0) return false;
  // Fetched once and shared as __module__ by every function in the table.
  PyRef module_name = PyRef::steal(PyModule_GetNameObject(module));
  if (!module_name) return false;
  for (const Binding& b : surface) {
    if (!run_binding(module, all.get(), module_name.get(), b)) return false;
  }
  return true;
}

}  // namespace kestavo::py
