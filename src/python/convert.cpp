#include "python/convert.hpp"

#include "python/py_ref.hpp"

namespace kestavo::py {

PyObject* new_shape_list(const std::vector<std::uint64_t>& shape) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(shape.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    PyObject* n = PyLong_FromUnsignedLongLong(shape[i]);
    if (!n) return nullptr;
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), n);  // steals n
  }
  return list.release();
}

PyObject* new_dim_list(const Dimension& dim) { return new_shape_list(dim.to_vec()); }

}  // namespace kestavo::py
