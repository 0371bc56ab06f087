#pragma once
// PyExecutionSlice and PyBlockExecutionSlice, and the six slice getters of
// the plan.

#include "python/py.hpp"
#include "python/type_builder.hpp"

namespace kestavo::py {

extern const ClassSpec execution_slice_class;
extern const ClassSpec block_execution_slice_class;

// Getter bodies of PyCompiledPlan (for the call wrapper), each converting its
// own field of the plan's execution slices.
PyObject* compiled_plan_full_slice(PyObject* plan);
PyObject* compiled_plan_continuous_slice(PyObject* plan);
PyObject* compiled_plan_dynamics_slice(PyObject* plan);
PyObject* compiled_plan_transition_slice(PyObject* plan);
PyObject* compiled_plan_constraint_slice(PyObject* plan);
PyObject* compiled_plan_observation_slice(PyObject* plan);

}  // namespace kestavo::py
