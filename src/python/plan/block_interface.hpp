#pragma once
// The classes PyBlockInterface and PyPortSpec and the plan's block_interface
// and output_sources methods.

#include "python/py.hpp"
#include "python/type_builder.hpp"

namespace kestavo::py {

extern const ClassSpec block_interface_class;
extern const ClassSpec port_spec_class;

// Methods of PyCompiledPlan.
PyMethodDef block_interface_method();
PyMethodDef output_sources_method();

}  // namespace kestavo::py
