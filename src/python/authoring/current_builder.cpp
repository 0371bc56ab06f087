#include "python/authoring/current_builder.hpp"

#include <cstddef>

namespace kestavo::py {

namespace {

// The key of the slot in the thread state's dict. Made once and never
// released (the module lives as long as the process).
PyObject* slot_key = nullptr;

// How many declarations on this thread hold the slot's builder. A plain
// counter: nothing to release at thread exit.
thread_local std::size_t slot_users = 0;

PyObject* slot_dict() {
  PyObject* dict = PyThreadState_GetDict();
  if (!dict) {
    PyErr_NoMemory();
    return nullptr;
  }
  if (!slot_key) {
    slot_key = PyUnicode_InternFromString("kestavo_core._core.current_builder");
    if (!slot_key) return nullptr;
  }
  return dict;
}

}  // namespace

PyObject* current_builder() {
  PyObject* dict = slot_dict();
  if (!dict) return nullptr;
  PyObject* builder = PyDict_GetItemWithError(dict, slot_key);
  return builder == Py_None ? nullptr : builder;
}

bool reserve_current_builder_slot() {
  PyObject* dict = slot_dict();
  if (!dict) return false;
  const int present = PyDict_Contains(dict, slot_key);
  if (present != 0) return present > 0;
  return PyDict_SetItem(dict, slot_key, Py_None) == 0;
}

void set_current_builder(PyObject* builder) {
  PyObject* dict = PyThreadState_GetDict();
  // The entry exists (reserve_current_builder_slot): replacing its value
  // allocates nothing.
  if (dict && slot_key && PyDict_SetItem(dict, slot_key, builder) < 0) PyErr_Clear();
}

void clear_current_builder() {
  PyObject* dict = PyThreadState_GetDict();
  if (!dict || !slot_key) return;
  const int present = PyDict_Contains(dict, slot_key);
  if (present > 0 && PyDict_SetItem(dict, slot_key, Py_None) < 0) PyErr_Clear();
  if (present < 0) PyErr_Clear();
}

bool current_builder_in_use() { return slot_users != 0; }

CurrentBuilderUse::CurrentBuilderUse() { ++slot_users; }
CurrentBuilderUse::~CurrentBuilderUse() { --slot_users; }

}  // namespace kestavo::py
