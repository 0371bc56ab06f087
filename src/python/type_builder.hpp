#pragma once
// Builds the module's heap types: base object, final, no __dict__, and no
// constructor unless one is given.

#include <string_view>
#include <vector>

#include "python/py.hpp"

namespace kestavo::py {

class TypeBuilder {
 public:
  // `name` is the bare class name; the type is created as "builtins.<name>",
  // so __module__ reads "builtins".
  TypeBuilder(const char* name, int basicsize, const char* doc);

  TypeBuilder& slot(int id, void* fn);
  TypeBuilder& methods(PyMethodDef* defs) { return slot(Py_tp_methods, defs); }
  TypeBuilder& getset(PyGetSetDef* defs) { return slot(Py_tp_getset, defs); }
  TypeBuilder& dealloc(destructor fn) { return slot(Py_tp_dealloc, reinterpret_cast<void*>(fn)); }
  TypeBuilder& repr(reprfunc fn) { return slot(Py_tp_repr, reinterpret_cast<void*>(fn)); }
  // Without a constructor, calling the class raises
  // "cannot create 'builtins.X' instances".
  TypeBuilder& constructor(newfunc fn);

  // New reference to the type object, or null with an exception set.
  PyObject* build();

 private:
  const char* name_;
  int basicsize_;
  bool has_new_ = false;
  std::vector<PyType_Slot> slots_;
};

// Adds `obj` (a new reference, stolen) to the module under `name` and appends
// the name to __all__.
bool add_to_module(PyObject* module, const char* name, PyObject* obj);

}  // namespace kestavo::py
