/*
 * Builds Python values for plan layouts: exact element counts that may exceed 64 bits, (start,
 * count, shape) tuples, and dict entries keyed by path. It also holds the helpers iterator classes
 * use: returning self and making a heap type on first use.
 */
#include "python/plan/layout_values.hpp"

#include "python/convert.hpp"
#include "python/py_ref.hpp"

namespace kestavo::py {

// Splits the count into 64-bit halves. For example, 2^64+5 gives high 1 and low 5, and is rebuilt
// as (1 << 64) | 5 with Python int arithmetic.
PyObject* new_exact_int(ExactCount value) {
  const auto low = static_cast<std::uint64_t>(value);
  const auto high = static_cast<std::uint64_t>(value >> 64);
  if (high == 0) return PyLong_FromUnsignedLongLong(low);
  // Above 64 bits only for restored plans: (high << 64) | low.
  PyRef hi = PyRef::steal(PyLong_FromUnsignedLongLong(high));
  if (!hi) return nullptr;
  PyRef shift = PyRef::steal(PyLong_FromLong(64));
  if (!shift) return nullptr;
  PyRef shifted = PyRef::steal(PyNumber_Lshift(hi.get(), shift.get()));
  if (!shifted) return nullptr;
  PyRef lo = PyRef::steal(PyLong_FromUnsignedLongLong(low));
  if (!lo) return nullptr;
  return PyNumber_Or(shifted.get(), lo.get());
}

PyObject* new_layout_triple(std::uint64_t start, const Dimension& dim) {
  return new_tuple_of([&] { return PyLong_FromUnsignedLongLong(start); },
                      [&] { return new_exact_int(exact_element_count(dim)); }, [&] { return new_dim_list(dim); });
}

// False with the exception set if the key, the tuple or the insertion fails.
bool set_layout_item(PyObject* dict, std::string_view path, std::uint64_t start, const Dimension& dim) {
  PyRef key = PyRef::steal(new_str(path));
  if (!key) return false;
  PyRef value = PyRef::steal(new_layout_triple(start, dim));
  return value && PyDict_SetItem(dict, key.get(), value.get()) == 0;
}

PyObject* iterator_self(PyObject* self) { return Py_NewRef(self); }

// The first call builds the type. The pointer returned is looked up again in the type table, which
// holds its own reference, so releasing `type` here leaves the type alive.
PyTypeObject* lazy_class(const ClassSpec& spec) {
  if (PyTypeObject* made = heap_type(spec.id)) return made;
  PyRef type = PyRef::steal(build_class(spec));  // the table keeps its own reference
  if (!type) return nullptr;
  return heap_type(spec.id);
}

}  // namespace kestavo::py
