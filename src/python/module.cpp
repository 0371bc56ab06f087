// The extension module kestavo_core._core.

#include "python/module.hpp"

#include "python/py_ref.hpp"

namespace kestavo::py {
namespace {

int module_exec(PyObject* module) {
  PyRef all = PyRef::steal(PyList_New(0));
  if (!all || PyModule_AddObjectRef(module, "__all__", all.get()) < 0) return -1;
  for (RegisterFn step : registration_steps()) {
    if (!step(module)) return -1;
  }
  return 0;
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_core",
    "Native core of kestavo: expression checking, system descriptions, compilation and plan artifacts.",
    0,
    nullptr,
    module_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace kestavo::py

PyMODINIT_FUNC PyInit__core(void) { return PyModuleDef_Init(&kestavo::py::module_def); }
