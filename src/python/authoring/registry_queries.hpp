#pragma once
// The operation registry queries: the class PyOpSpec and the functions
// get_op_spec and registered_ops_json.

#include "python/py.hpp"
#include "python/type_builder.hpp"

namespace kestavo::py {

extern const ClassSpec op_spec_class;
extern PyMethodDef get_op_spec_def;
extern PyMethodDef registered_ops_json_def;

}  // namespace kestavo::py
