#pragma once
// PyExecutionSlice and PyBlockExecutionSlice, and the getter of the plan's
// slices.

#include "plan/execution_slices.hpp"
#include "python/py.hpp"
#include "python/type_builder.hpp"

namespace kestavo::py {

extern const ClassSpec execution_slice_class;
extern const ClassSpec block_execution_slice_class;

// The getter body of PyCompiledPlan's slices (bound through
// getter<plan_slice, field>): the plan's execution slice `field`.
PyObject* plan_slice(PyObject* compiled_plan, ExecutionSlice ExecutionSlices::*field);

}  // namespace kestavo::py
