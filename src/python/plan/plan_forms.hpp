#pragma once
// The plan records' elements as the views show them: a to_py per element
// type, beside the generic ones of python/record_form.hpp (found through
// the DictContext argument wherever a view getter converts a field).

#include "ir/output_source.hpp"
#include "plan/exact_count.hpp"
#include "plan/execution_plan.hpp"
#include "python/plan/plan_view_values.hpp"
#include "python/py.hpp"
#include "python/record_form.hpp"

namespace kestavo::py {

// New references, or null with the exception set.
// An exact int, even past 64 bits.
PyObject* to_py(ExactCount n, DictContext& ctx);
// "state" or "input".
PyObject* to_py(OutputSource source, DictContext& ctx);
// (start, size, shape, key).
PyObject* to_py(const SliceEntry& entry, DictContext& ctx);
// (name, start, size, shape), of a slice or of a stored context's view of one.
template <class Text>
PyObject* to_py(const NamedSliceOf<Text>& s, DictContext&) {
  return new_slice_entry(s.name, s.offset, s.dim);
}

}  // namespace kestavo::py
