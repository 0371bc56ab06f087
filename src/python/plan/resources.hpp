#pragma once
// The plan's resources getter.

#include "python/py.hpp"

namespace kestavo::py {

// resources of a PyCompiledPlan: resource path -> dict of the resource's fields.
PyObject* plan_resources(PyObject* compiled_plan);

}  // namespace kestavo::py
