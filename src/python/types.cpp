/*
 * Keeps one owned reference per TypeId in a static array of raw pointers indexed by the enum's
 * value: set_heap_type stores, heap_type lends, clear_heap_types releases.
 */
#include "python/types.hpp"

namespace kestavo::py {

namespace {
constexpr std::size_t kTypeCount = static_cast<std::size_t>(TypeId::Count);
// Trivially destructible on purpose (see the header).
PyObject* heap_types[kTypeCount] = {};
}  // namespace

PyTypeObject* heap_type(TypeId id) {
  return reinterpret_cast<PyTypeObject*>(heap_types[static_cast<std::size_t>(id)]);
}

void set_heap_type(TypeId id, PyObject* type) {
  PyObject*& slot = heap_types[static_cast<std::size_t>(id)];
  PyObject* previous = slot;
  // The new reference is taken before the old one is dropped, so storing the same type again never
  // frees it in between.
  slot = Py_NewRef(type);
  Py_XDECREF(previous);
}

void clear_heap_types() {
  // Py_CLEAR nulls each slot, so heap_type yields null until the type is rebuilt.
  for (PyObject*& slot : heap_types) Py_CLEAR(slot);
}

}  // namespace kestavo::py
