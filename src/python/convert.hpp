#pragma once
// Native values to new Python objects.

#include <string_view>

#include "python/py.hpp"

namespace kestavo::py {

// A new str from UTF-8 text; null with the exception set.
inline PyObject* new_str(std::string_view utf8) {
  return PyUnicode_FromStringAndSize(utf8.data(), static_cast<Py_ssize_t>(utf8.size()));
}

}  // namespace kestavo::py
