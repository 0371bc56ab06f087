#pragma once
// PySlicePlan and PyEffectLayout (with their iterators), and the plan's
// slice-plan getters and its `effect_layout` getter.

#include "plan/execution_plan.hpp"
#include "python/py.hpp"
#include "python/type_builder.hpp"

namespace kestavo::py {

extern const ClassSpec slice_plan_class;
extern const ClassSpec effect_layout_class;

// The getter body of PyCompiledPlan's slice plans (bound through
// getter<plan_slice_plan, member>): a new PySlicePlan of the execution
// plan's `member`, or None without an execution plan.
PyObject* plan_slice_plan(PyObject* compiled_plan, SlicePlan ExecutionPlan::*member);

// A new PyEffectLayout; never None.
PyObject* plan_effect_layout(PyObject* compiled_plan);

}  // namespace kestavo::py
