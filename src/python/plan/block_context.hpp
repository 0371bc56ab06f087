#pragma once
// PyBlockContext and the plan getter that makes it.

#include "python/py.hpp"
#include "python/type_builder.hpp"

namespace kestavo::py {

extern const ClassSpec block_context_class;

// PyCompiledPlan.contexts (a getter body for the call wrapper): one
// PyBlockContext per context, in execution order.
PyObject* compiled_plan_contexts(PyObject* plan);

}  // namespace kestavo::py
