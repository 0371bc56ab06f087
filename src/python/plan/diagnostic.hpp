#pragma once
// The class PyDiagnostic and the plan's diagnostics_list getter.

#include "python/py.hpp"
#include "python/type_builder.hpp"

namespace kestavo::py {

extern const ClassSpec diagnostic_class;

// diagnostics_list of a PyCompiledPlan.
PyObject* plan_diagnostics_list(PyObject* compiled_plan);

}  // namespace kestavo::py
