#pragma once
// The class PySignal: the Python handle of one signal record.

#include "authoring/signal.hpp"
#include "python/py.hpp"
#include "python/type_builder.hpp"

namespace kestavo::py {

extern const ClassSpec signal_class;

// expr(op, *args, **kwargs)
extern PyMethodDef expr_def;

// Sets __array_ufunc__ = None on the class (a registration step).
bool refuse_array_ufuncs(PyObject* module);

// A new PySignal owning `record`; null with the exception set.
PyObject* new_signal(SignalRecord&& record);

}  // namespace kestavo::py
