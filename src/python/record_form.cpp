#include "python/record_form.hpp"

#include <iterator>

namespace kestavo::py {

namespace {

// The texts that values repeat: node and selector kinds, signal kinds,
// element types, manifolds, representations, the resource kind and the
// default method. Made on first use and kept for the life of the process
// (the module is made once per process); plain pointers, so nothing is
// released after the interpreter has gone.
constexpr std::string_view kFixedTexts[] = {
    "list",   "index", "expr",  "signal", "literal",      "resource",      "integer",        "slice",
    "input",  "state", "dstate", "param", "output",       "system_input",  "system_output",  "const",
    "Float",  "Bool",  "Euclidean",       "SO3",          "Quaternion",    "RotationMatrix", "interpolator",
    "linear"};
PyObject* fixed_objects[std::size(kFixedTexts)] = {};

}  // namespace

PyObject* interned_key(PyObject*& slot, std::string_view text) {
  if (!slot) {
    slot = new_str(text);
    if (slot) PyUnicode_InternInPlace(&slot);
  }
  return slot;
}

PyObject* fixed_text(std::string_view text) {
  for (std::size_t i = 0; i < std::size(kFixedTexts); ++i) {
    if (kFixedTexts[i] != text) continue;
    PyObject* slot = interned_key(fixed_objects[i], text);
    return slot ? Py_NewRef(slot) : nullptr;
  }
  return new_str(text);
}

}  // namespace kestavo::py
