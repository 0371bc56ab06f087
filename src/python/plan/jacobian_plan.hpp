#pragma once
// PyJacobianPlan and the plan getter that makes it.

#include "python/py.hpp"
#include "python/type_builder.hpp"

namespace kestavo::py {

extern const ClassSpec jacobian_plan_class;

// PyCompiledPlan.jacobian_plans (a getter body for the call wrapper).
PyObject* compiled_plan_jacobian_plans(PyObject* plan);

}  // namespace kestavo::py
