/*
 * Builds the small tuples that the plan views share, and turns a plan query refusal into a Python
 * ValueError.
 */
#include "python/plan/plan_view_values.hpp"

#include "python/convert.hpp"
#include "python/plan/layout_values.hpp"

namespace kestavo::py {

PyObject* new_str_pair(std::string_view a, std::string_view b) {
  return new_tuple_of([&] { return new_str(a); }, [&] { return new_str(b); });
}

PyObject* new_slice_entry(std::string_view name, std::uint64_t start, const Dimension& dim) {
  return new_tuple_of([&] { return new_str(name); }, [&] { return PyLong_FromUnsignedLongLong(start); },
                      [&] { return new_exact_int(exact_element_count(dim)); }, [&] { return new_dim_list(dim); });
}

// The message becomes a str before it is raised. If that conversion fails, its own error stays
// set, and null is still returned.
PyObject* raise_plan_query_error(const PlanQueryError& error) {
  PyRef message = PyRef::steal(new_str(error.message));
  if (!message) return nullptr;
  PyErr_SetObject(PyExc_ValueError, message.get());
  return nullptr;
}

}  // namespace kestavo::py
