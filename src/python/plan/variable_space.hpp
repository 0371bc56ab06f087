#pragma once
// PyVariableSpacePlan and PyVariableRefPlan, and the plan's seven getters
// that build them (x, xdot, xd, p, u, y and effects).

#include "error/kestavo_error.hpp"
#include "python/py.hpp"
#include "python/type_builder.hpp"

namespace kestavo::py {

extern const ClassSpec variable_ref_plan_class;
extern const ClassSpec variable_space_plan_class;

// Getter bodies of PyCompiledPlan (bound through getter<>): a new
// PyVariableSpacePlan, or None without an execution plan.
Result<PyObject*> plan_x_plan(PyObject* compiled_plan);
Result<PyObject*> plan_xdot_plan(PyObject* compiled_plan);
Result<PyObject*> plan_xd_plan(PyObject* compiled_plan);
Result<PyObject*> plan_u_plan(PyObject* compiled_plan);
Result<PyObject*> plan_p_plan(PyObject* compiled_plan);
Result<PyObject*> plan_y_plan(PyObject* compiled_plan);
// The effect space; never None.
Result<PyObject*> plan_effect_plan(PyObject* compiled_plan);

}  // namespace kestavo::py
