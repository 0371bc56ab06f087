// The extension module kestavo_core._core.
//
// The module is single-phase: its body runs once per process. The first
// interpreter that imports it owns it; a repeated import there (after its
// sys.modules entry is deleted, say) gets the same module object, so the
// classes of objects already made stay the module's classes. Any other
// interpreter is refused, as the heap types belong to the owner.
//
// m_size is 0, never -1: with -1 the interpreter would fill a re-import from
// a copy of the module's dict without calling PyInit__core, and so a
// sub-interpreter's import would bypass the refusal.

#include <cstdint>

#include "python/call.hpp"
#include "python/py.hpp"
#include "python/registration.hpp"
#include "python/types.hpp"

namespace kestavo::py {
namespace {

PyModuleDef module_def = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "_core",
    .m_doc = "Native core of kestavo: expression checking, system descriptions, compilation and plan artifacts.",
    .m_size = 0,
    .m_methods = nullptr,
    .m_slots = nullptr,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

// Plain values, never released: the module lives as long as the process.
PyObject* the_module = nullptr;
std::int64_t owner_interpreter = -1;

PyObject* init_module() {
  const std::int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (interpreter < 0) return nullptr;
  if (the_module) {
    if (interpreter != owner_interpreter) {
      PyErr_SetString(PyExc_ImportError,
                      "kestavo_core._core belongs to the interpreter that first imported it; it cannot be "
                      "imported in another interpreter");
      return nullptr;
    }
    return Py_NewRef(the_module);
  }
  PyObject* module = PyModule_Create(&module_def);
  if (!module) return nullptr;
  if (!register_surface(module)) {
    Py_DECREF(module);
    clear_heap_types();
    return nullptr;
  }
  the_module = Py_NewRef(module);
  owner_interpreter = interpreter;
  return module;
}

}  // namespace
}  // namespace kestavo::py

PyMODINIT_FUNC PyInit__core(void) { return kestavo::py::guarded(kestavo::py::init_module); }
