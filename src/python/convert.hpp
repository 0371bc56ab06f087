#pragma once
// Native values to new Python objects.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "python/py.hpp"

namespace kestavo::py {

// A new str from UTF-8 text; null with the exception set.
inline PyObject* new_str(std::string_view utf8) {
  return PyUnicode_FromStringAndSize(utf8.data(), static_cast<Py_ssize_t>(utf8.size()));
}

// A record field as a new Python object, by the field's type (the `member`
// getters of call.hpp): texts as str, counts as int, enumerations as their
// text, an absent optional as None.
inline PyObject* to_python(std::string_view text) { return new_str(text); }
inline PyObject* to_python(const std::string& text) { return new_str(text); }
inline PyObject* to_python(std::uint64_t n) { return PyLong_FromUnsignedLongLong(n); }
template <class E>
  requires std::is_enum_v<E>
PyObject* to_python(E value) {
  return new_str(to_string(value));
}
template <class T>
PyObject* to_python(const std::optional<T>& value) {
  if (!value) Py_RETURN_NONE;
  return to_python(*value);
}

}  // namespace kestavo::py
