#pragma once
// PySlicePlan and PyEffectLayout (with their iterators), and the plan's
// six slice-plan getters and its `effect_layout` getter.

#include "python/py.hpp"
#include "python/type_builder.hpp"

namespace kestavo::py {

extern const ClassSpec slice_plan_class;
extern const ClassSpec effect_layout_class;

// Getter bodies of PyCompiledPlan (bound through getter<>): a new
// PySlicePlan, or None without an execution plan.
PyObject* plan_continuous_states_plan(PyObject* compiled_plan);
PyObject* plan_continuous_tangents_plan(PyObject* compiled_plan);
PyObject* plan_discrete_states_plan(PyObject* compiled_plan);
PyObject* plan_parameters_plan(PyObject* compiled_plan);
PyObject* plan_inputs_plan(PyObject* compiled_plan);
PyObject* plan_outputs_plan(PyObject* compiled_plan);

// A new PyEffectLayout; never None.
PyObject* plan_effect_layout(PyObject* compiled_plan);

}  // namespace kestavo::py
