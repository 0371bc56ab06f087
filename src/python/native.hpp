#pragma once
// Python objects that own one native record each.

#include <new>
#include <type_traits>
#include <utility>

#include "python/py.hpp"
#include "python/types.hpp"

namespace kestavo::py {

template <class Record>
struct NativeObject {
  PyObject_HEAD
  Record record;
};

// The record of an object of a class that holds `Record`.
template <class Record>
Record& record_of(PyObject* self) {
  return reinterpret_cast<NativeObject<Record>*>(self)->record;
}

// A new object of the class `id` owning `record`; null with the exception set.
template <class Record>
PyObject* new_native(TypeId id, Record&& record) {
  // Moving in after the allocation must not fail, or the object would be
  // left without a record.
  static_assert(std::is_nothrow_move_constructible_v<Record>);
  PyObject* obj = PyType_GenericAlloc(heap_type(id), 0);
  if (!obj) return nullptr;
  new (&reinterpret_cast<NativeObject<Record>*>(obj)->record) Record(std::move(record));
  return obj;
}

// tp_dealloc of a class that holds `Record`.
template <class Record>
void native_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  record_of<Record>(self).~Record();
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_fn(self);
  Py_DECREF(type);  // instances of heap types hold a reference to their type
}

}  // namespace kestavo::py
