#pragma once
// The class PyPortMetadata and the plan's port metadata and default
// accessors.

#include "python/py.hpp"
#include "python/type_builder.hpp"

namespace kestavo::py {

extern const ClassSpec port_metadata_class;

// Methods of PyCompiledPlan.
PyMethodDef port_metadata_method();
PyMethodDef param_default_method();

// Getters of PyCompiledPlan.
PyObject* plan_param_defaults(PyObject* compiled_plan);
PyObject* plan_state_defaults(PyObject* compiled_plan);
PyObject* plan_discrete_state_defaults(PyObject* compiled_plan);

}  // namespace kestavo::py
