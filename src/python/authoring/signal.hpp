#pragma once
// The class PySignal: the Python handle of one signal record.

#include "authoring/signal.hpp"
#include "python/py.hpp"
#include "python/type_builder.hpp"

namespace kestavo::py {

extern const ClassSpec signal_class;

// A new PySignal owning `record`; null with the exception set.
PyObject* new_signal(PySignal&& record);

}  // namespace kestavo::py
