#pragma once
// The class PyCompiler: compiles what a PyIrBuilder holds into a
// PyCompiledPlan.

#include "python/type_builder.hpp"

namespace kestavo::py {

extern const ClassSpec compiler_class;

}  // namespace kestavo::py
