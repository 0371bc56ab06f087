#include "python/plan/plan_forms.hpp"

#include "python/plan/layout_values.hpp"
#include "python/py_ref.hpp"

namespace kestavo::py {

PyObject* to_py(ExactCount n, DictContext&) { return new_exact_int(n); }

PyObject* to_py(OutputSource source, DictContext&) { return fixed_text(name_of(source)); }

PyObject* to_py(const SliceEntry& e, DictContext&) {
  PyRef start = PyRef::steal(PyLong_FromUnsignedLongLong(e.start));
  if (!start) return nullptr;
  PyRef size = PyRef::steal(new_exact_int(exact_element_count(e.dim)));
  if (!size) return nullptr;
  PyRef shape = PyRef::steal(new_shape_list(e.dim));
  if (!shape) return nullptr;
  PyRef key = PyRef::steal(new_str(e.key));
  if (!key) return nullptr;
  return PyTuple_Pack(4, start.get(), size.get(), shape.get(), key.get());
}

}  // namespace kestavo::py
