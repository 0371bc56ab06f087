#pragma once
// Python objects that own one native record each.

#include <new>
#include <type_traits>
#include <utility>

#include "python/py.hpp"
#include "python/types.hpp"

namespace kestavo::py {

// Frees an object of the module's classes whose record, if any, is gone
// already: the tp_dealloc of a class that holds nothing.
inline void free_object(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_fn(self);
  Py_DECREF(type);  // instances of heap types hold a reference to their type
}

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

// An object of the class `id` allocated ahead of its record, so that a call
// can make its Python result before it changes anything: fill() cannot fail.
// Unfilled, it is freed without touching a record.
template <class Record>
class PreparedObject {
 public:
  explicit PreparedObject(TypeId id) : obj_(PyType_GenericAlloc(heap_type(id), 0)) {}
  PreparedObject(const PreparedObject&) = delete;
  PreparedObject& operator=(const PreparedObject&) = delete;
  ~PreparedObject() {
    if (obj_) free_object(obj_);
  }
  // False when the allocation failed (MemoryError set).
  explicit operator bool() const { return obj_ != nullptr; }
  // The object, now owning `record` (a new reference).
  PyObject* fill(Record&& record) noexcept {
    static_assert(std::is_nothrow_move_constructible_v<Record>);
    new (&reinterpret_cast<NativeObject<Record>*>(obj_)->record) Record(std::move(record));
    return std::exchange(obj_, nullptr);
  }

 private:
  PyObject* obj_;
};

// tp_dealloc of a class that holds `Record`.
template <class Record>
void native_dealloc(PyObject* self) {
  record_of<Record>(self).~Record();
  free_object(self);
}

}  // namespace kestavo::py
