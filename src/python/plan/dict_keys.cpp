#include "python/plan/dict_keys.hpp"

#include <array>
#include <iterator>

namespace kestavo::py {

namespace {

constexpr std::size_t kKeyCount = static_cast<std::size_t>(Key::Count);

#define KESTAVO_DICT_KEY_NAME(name) #name,
constexpr std::array<const char*, kKeyCount> kKeyNames = {KESTAVO_DICT_KEYS(KESTAVO_DICT_KEY_NAME)};
#undef KESTAVO_DICT_KEY_NAME

// Made on first use and kept for the life of the process (the module is
// made once per process); plain pointers, so nothing is released after the
// interpreter has gone.
PyObject* key_objects[kKeyCount] = {};

// The texts that values repeat: node and selector kinds, signal kinds,
// element types, manifolds, representations, the resource kind and the
// default method.
constexpr std::string_view kFixedTexts[] = {
    "list",   "index", "expr",  "signal", "literal",      "resource",      "integer",        "slice",
    "input",  "state", "dstate", "param", "output",       "system_input",  "system_output",  "const",
    "Float",  "Bool",  "Euclidean",       "SO3",          "Quaternion",    "RotationMatrix", "interpolator",
    "linear"};
PyObject* fixed_objects[std::size(kFixedTexts)] = {};

PyObject* new_str(std::string_view text) {
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

}  // namespace

PyObject* key_object(Key key) {
  PyObject*& slot = key_objects[static_cast<std::size_t>(key)];
  if (!slot) slot = PyUnicode_InternFromString(kKeyNames[static_cast<std::size_t>(key)]);
  return slot;
}

PyObject* fixed_text(std::string_view text) {
  for (std::size_t i = 0; i < std::size(kFixedTexts); ++i) {
    if (kFixedTexts[i] != text) continue;
    PyObject*& slot = fixed_objects[i];
    if (!slot) {
      slot = new_str(text);
      if (!slot) return nullptr;
      PyUnicode_InternInPlace(&slot);
    }
    return Py_NewRef(slot);
  }
  return new_str(text);
}

bool put(PyObject* dict, Key key, PyObject* value) {
  if (!value) return false;
  PyObject* k = key_object(key);
  const int rc = k ? PyDict_SetItem(dict, k, value) : -1;
  Py_DECREF(value);
  return rc == 0;
}

}  // namespace kestavo::py
