#pragma once
// Small conversions shared by the schedule, routing, context, program, slice
// and Jacobian plan views. Each returns a new reference, or null with the
// Python exception set.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/types.hpp"
#include "plan/plan_query_error.hpp"
#include "python/convert.hpp"
#include "python/py.hpp"
#include "python/py_ref.hpp"

namespace kestavo::py {

// A new list of `count` items, the i-th made by `make(i)` (a new reference
// or null). Nothing partial survives a failure.
template <class Make>
PyObject* new_list(std::size_t count, Make&& make) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(count)));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    PyObject* item = make(i);
    if (!item) return nullptr;
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);
  }
  return list.release();
}

// A list of strs from a range of string-like values.
template <class Range>
PyObject* new_text_list(const Range& range) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(std::size(range))));
  if (!list) return nullptr;
  Py_ssize_t i = 0;
  for (const auto& s : range) {
    PyObject* item = new_str(s);
    if (!item) return nullptr;
    PyList_SetItem(list.get(), i++, item);
  }
  return list.release();
}

// (a, b) of two strs.
PyObject* new_str_pair(std::string_view a, std::string_view b);

// The element count of a shape as an exact int, even past 64 bits.
PyObject* new_element_count(const Dimension& dim);

// (name, start, size, shape) of one slice.
PyObject* new_slice_entry(std::string_view name, std::uint64_t start, const Dimension& dim);

// ValueError with the refusal's message; always null.
PyObject* raise_plan_query_error(const PlanQueryError& error);

}  // namespace kestavo::py
