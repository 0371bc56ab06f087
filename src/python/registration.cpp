#include "python/registration.hpp"

#include "python/authoring/registry_queries.hpp"
#include "python/py_ref.hpp"

namespace kestavo::py {

namespace {

const Binding surface[] = {
    // Authoring classes.
    bind(op_spec_class),
    // Expression and registry functions.
    bind(get_op_spec_def),
    bind(registered_ops_json_def),
};

// Binds `obj` (a new reference, stolen; null when making it failed) on the
// module under `name` and appends the name to __all__.
bool add_to_module(PyObject* module, PyObject* all, const char* name, PyObject* obj) {
  PyRef owned = PyRef::steal(obj);
  if (!owned) return false;
  PyRef key = PyRef::steal(PyUnicode_FromString(name));
  if (!key || PyList_Append(all, key.get()) < 0) return false;
  return PyModule_AddObjectRef(module, name, owned.get()) == 0;
}

bool run_binding(PyObject* module, PyObject* all, PyObject* module_name, const Binding& b) {
  switch (b.kind) {
    case Binding::Kind::Class: return add_to_module(module, all, b.cls->name, build_class(*b.cls));
    case Binding::Kind::Function:
      return add_to_module(module, all, b.function->ml_name, PyCFunction_NewEx(b.function, module, module_name));
    case Binding::Kind::Step: return b.step(module);
  }
  return false;
}

}  // namespace

bool register_surface(PyObject* module) {
  PyRef all = PyRef::steal(PyList_New(0));
  if (!all || PyModule_AddObjectRef(module, "__all__", all.get()) < 0) return false;
  PyRef module_name = PyRef::steal(PyModule_GetNameObject(module));
  if (!module_name) return false;
  for (const Binding& b : surface) {
    if (!run_binding(module, all.get(), module_name.get(), b)) return false;
  }
  return true;
}

}  // namespace kestavo::py
