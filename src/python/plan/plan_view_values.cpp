#include "python/plan/plan_view_values.hpp"

#include "python/convert.hpp"
#include "python/plan/layout_values.hpp"

namespace kestavo::py {

PyObject* new_str_pair(std::string_view a, std::string_view b) {
  PyRef first = PyRef::steal(new_str(a));
  if (!first) return nullptr;
  PyRef second = PyRef::steal(new_str(b));
  if (!second) return nullptr;
  return PyTuple_Pack(2, first.get(), second.get());
}

PyObject* new_slice_entry(std::string_view name, std::uint64_t start, const Dimension& dim) {
  PyRef n = PyRef::steal(new_str(name));
  if (!n) return nullptr;
  PyRef s = PyRef::steal(PyLong_FromUnsignedLongLong(start));
  if (!s) return nullptr;
  PyRef size = PyRef::steal(new_exact_int(exact_element_count(dim)));
  if (!size) return nullptr;
  PyRef shape = PyRef::steal(new_dim_list(dim));
  if (!shape) return nullptr;
  return PyTuple_Pack(4, n.get(), s.get(), size.get(), shape.get());
}

PyObject* raise_plan_query_error(const PlanQueryError& error) {
  PyRef message = PyRef::steal(new_str(error.message));
  if (!message) return nullptr;
  PyErr_SetObject(PyExc_ValueError, message.get());
  return nullptr;
}

}  // namespace kestavo::py
