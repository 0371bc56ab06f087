#pragma once
// PyExecutionSchedule, its iterator, and the plan getter that makes it.

#include "python/py.hpp"
#include "python/type_builder.hpp"

namespace kestavo::py {

extern const ClassSpec execution_schedule_class;

// PyCompiledPlan.execution_schedule (a getter body for the call wrapper):
// the view, or None without a schedule.
PyObject* compiled_plan_execution_schedule(PyObject* plan);

}  // namespace kestavo::py
