#include "python/logging_bridge.hpp"

namespace kestavo::py {

namespace {
// Kept, never released: the module lives as long as the process, and nothing
// may be released after the interpreter is finalised.
PyObject* logging_module = nullptr;
}  // namespace

bool install_logging_bridge(PyObject*) {
  if (logging_module) return true;
  logging_module = PyImport_ImportModule("logging");
  return logging_module != nullptr;
}

}  // namespace kestavo::py
