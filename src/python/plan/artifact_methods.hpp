#pragma once
// PyCompiledPlan.to_artifact_bytes and PyCompiledPlan.from_artifact_bytes:
// the first and second entries of the class's method table.

#include "python/py.hpp"

namespace kestavo::py {

PyMethodDef to_artifact_bytes_def();
PyMethodDef from_artifact_bytes_def();

}  // namespace kestavo::py
