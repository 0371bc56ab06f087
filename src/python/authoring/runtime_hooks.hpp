#pragma once
// The runtime error hooks: the package's runtime reports a value that a
// block's method did not compute through these, as the system's own errors.

#include "python/py.hpp"

namespace kestavo::py {

extern PyMethodDef raise_missing_derivative_error_def;
extern PyMethodDef raise_missing_next_state_error_def;
extern PyMethodDef raise_missing_output_error_def;

}  // namespace kestavo::py
