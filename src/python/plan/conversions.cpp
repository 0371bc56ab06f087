#include "python/plan/conversions.hpp"

#include "python/convert.hpp"
#include "python/py_ref.hpp"

namespace kestavo::py {

PyObject* new_dim_list(const Dimension& dim) {
  const std::vector<std::uint64_t> dims = dim.to_vec();
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(dims.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < dims.size(); ++i) {
    PyObject* n = PyLong_FromUnsignedLongLong(dims[i]);
    if (!n) return nullptr;
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), n);
  }
  return list.release();
}

PyObject* new_str_list(const std::vector<std::string>& items) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < items.size(); ++i) {
    PyObject* s = new_str(items[i]);
    if (!s) return nullptr;
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), s);
  }
  return list.release();
}

PyObject* new_optional_str(const std::optional<std::string_view>& text) {
  if (!text) Py_RETURN_NONE;
  return new_str(*text);
}

}  // namespace kestavo::py
