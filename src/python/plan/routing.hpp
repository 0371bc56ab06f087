#pragma once
// PyRouting and the plan getter that makes it.

#include "python/py.hpp"
#include "python/type_builder.hpp"

namespace kestavo::py {

extern const ClassSpec routing_class;

// PyCompiledPlan.routing (a getter body for the call wrapper): the view, or
// None without routing.
PyObject* compiled_plan_routing(PyObject* plan);

}  // namespace kestavo::py
