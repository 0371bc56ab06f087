#pragma once
// Registration of the operation registry queries.

#include "python/py.hpp"

namespace kestavo::py {

// The class PyOpSpec.
bool register_op_spec_class(PyObject* module);
// The functions get_op_spec and registered_ops_json, in that order.
bool register_op_registry_functions(PyObject* module);

}  // namespace kestavo::py
