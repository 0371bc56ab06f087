#pragma once
// Registration of the module's surface, in its fixed order.

#include <span>

#include "python/py.hpp"

namespace kestavo::py {

// One registration step: binds its classes and functions on the module.
using RegisterFn = bool (*)(PyObject* module);

// The steps in import order; each file that adds to the surface has its entry here.
std::span<const RegisterFn> registration_steps();

}  // namespace kestavo::py
