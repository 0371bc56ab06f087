/*
 * Converts a JsonValue tree into Python objects without native recursion. json_scalar_to_py turns
 * each leaf into a Python object. json_value_to_py builds containers from the top down, using an
 * explicit stack of frames that each pair a JSON node with its Python container. Each container is
 * made empty, attached to its parent at once, and pushed so it is filled later. On any failure the
 * owning reference of the root releases the partly built tree, and null is returned with the
 * exception set.
 */
#pragma once
// Temporary: JSON values to Python objects until the shared conversion lands.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "codec/json_value.hpp"
#include "python/py.hpp"
#include "python/py_ref.hpp"

namespace kestavo::py {

inline PyObject* json_scalar_to_py(const JsonValue& v) {
  if (v.is_null()) Py_RETURN_NONE;
  if (v.is_bool()) return PyBool_FromLong(v.as_bool() ? 1 : 0);
  // Only unsigned values above INT64_MAX become floats and lose precision: 2^64-1 comes back as
  // 1.8446744073709552e19. Smaller ones stay exact ints.
  if (v.is_uint()) {
    const std::uint64_t u = v.as_uint();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return PyFloat_FromDouble(static_cast<double>(u));
    return PyLong_FromUnsignedLongLong(u);
  }
  if (v.is_negative_int()) return PyLong_FromLongLong(v.as_negative_int());
  if (v.is_double()) return PyFloat_FromDouble(v.as_double());
  // Every case not tested above is read as a string.
  const std::string& s = v.as_string();
  return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
}

inline PyObject* json_value_to_py(const JsonValue& root) {
  struct Frame {
    const JsonValue* value;
    PyObject* target;  // borrowed: owned by the result
  };
  auto make = [](const JsonValue& v) -> PyObject* {
    if (v.is_array()) return PyList_New(0);
    if (v.is_object()) return PyDict_New();
    return json_scalar_to_py(v);
  };
  PyRef out = PyRef::steal(make(root));
  if (!out) return nullptr;
  std::vector<Frame> stack;
  // A scalar root is pushed nowhere; it is returned as made.
  if (root.is_array() || root.is_object()) stack.push_back({&root, out.get()});
  while (!stack.empty()) {
    const Frame f = stack.back();
    stack.pop_back();
    // Marks where this frame's children begin on the stack, so that only they are reversed below.
    const std::size_t first = stack.size();
    auto add = [&](const JsonValue& child, PyObject* key) -> bool {
      PyRef c = PyRef::steal(make(child));
      if (!c) return false;
      const int rc = key ? PyDict_SetItem(f.target, key, c.get()) : PyList_Append(f.target, c.get());
      if (rc < 0) return false;
      // Empty containers are still pushed; their frame loops over nothing.
      if (child.is_array() || child.is_object()) stack.push_back({&child, c.get()});
      return true;
    };
    if (f.value->is_array()) {
      for (const JsonValue& child : f.value->as_array())
        if (!add(child, nullptr)) return nullptr;
    } else {
      for (const auto& [k, child] : f.value->as_object()) {
        PyRef key = PyRef::steal(PyUnicode_FromStringAndSize(k.data(), static_cast<Py_ssize_t>(k.size())));
        if (!key || !add(child, key.get())) return nullptr;
      }
    }
    // Children were pushed first to last, so popping would fill the last sibling first; reversing
    // them makes the first child's container fill first. For example, [[1],[2]] fills [1] before
    // [2].
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
  }
  return out.release();
}

}  // namespace kestavo::py
