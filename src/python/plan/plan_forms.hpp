#pragma once
// The plan records' elements as the views show them: a to_py per element
// type, beside the generic ones of python/record_form.hpp (found through
// the DictContext argument wherever a view getter converts a field).

#include "plan/execution_plan.hpp"
#include "python/py.hpp"
#include "python/record_form.hpp"

namespace kestavo::py {

// (start, size, shape, key). New reference, or null with the exception set.
PyObject* to_py(const SliceEntry& entry, DictContext& ctx);
// (name, start, size, shape).
PyObject* to_py(const NamedSlice& slice, DictContext& ctx);

}  // namespace kestavo::py
