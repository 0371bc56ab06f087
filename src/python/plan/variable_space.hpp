#pragma once
// PyVariableSpacePlan and PyVariableRefPlan, and the getter of the plan's
// spaces (x, xdot, xd, p, u, y and effects).

#include "error/kestavo_error.hpp"
#include "plan/plan_indexes.hpp"
#include "python/py.hpp"
#include "python/type_builder.hpp"

namespace kestavo::py {

extern const ClassSpec variable_ref_plan_class;
extern const ClassSpec variable_space_plan_class;

// The getter body of PyCompiledPlan's spaces (bound through
// getter<plan_space, kind>): a new PyVariableSpacePlan, or None without an
// execution plan (the effect space is never None).
Result<PyObject*> plan_space(PyObject* compiled_plan, VariableSpaceKind kind);

}  // namespace kestavo::py
