#pragma once
// The module's one test hook, outside its listed surface: no input makes the
// native code throw anything but std::bad_alloc, yet the call wrapper must
// turn any C++ exception into a Python one.

#include "python/py.hpp"

namespace kestavo::py {

// Binds _throw_for_test(in_builder=False) on the module without listing it
// in __all__ (a registration step). The function throws std::length_error
// with the text "thrown for a test"; with in_builder true, from inside a
// declaration's work on the current builder.
bool add_test_hook(PyObject* module);

}  // namespace kestavo::py
