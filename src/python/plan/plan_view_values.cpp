#include "python/plan/plan_view_values.hpp"

#include "python/plan/conversions.hpp"

namespace kestavo::py {

PyObject* new_str_pair(std::string_view a, std::string_view b) {
  PyRef first = PyRef::steal(new_str(a));
  if (!first) return nullptr;
  PyRef second = PyRef::steal(new_str(b));
  if (!second) return nullptr;
  return PyTuple_Pack(2, first.get(), second.get());
}

PyObject* new_element_count(const Dimension& dim) {
  std::uint64_t count = 0;
  if (dim.element_count(count)) return PyLong_FromUnsignedLongLong(count);
  // Only a matrix can overflow: multiply as Python ints.
  PyRef rows = PyRef::steal(PyLong_FromUnsignedLongLong(dim.rows()));
  if (!rows) return nullptr;
  PyRef cols = PyRef::steal(PyLong_FromUnsignedLongLong(dim.cols()));
  if (!cols) return nullptr;
  return PyNumber_Multiply(rows.get(), cols.get());
}

PyObject* new_slice_entry(std::string_view name, std::uint64_t start, const Dimension& dim) {
  PyRef n = PyRef::steal(new_str(name));
  if (!n) return nullptr;
  PyRef s = PyRef::steal(PyLong_FromUnsignedLongLong(start));
  if (!s) return nullptr;
  PyRef size = PyRef::steal(new_element_count(dim));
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
