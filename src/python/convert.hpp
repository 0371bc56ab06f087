#pragma once
// Native values to new Python objects.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "model/types.hpp"
#include "support/indexed_iterator.hpp"

#include "python/py.hpp"
#include "python/py_ref.hpp"

namespace kestavo::py {

// A new str from UTF-8 text; null with the exception set.
inline PyObject* new_str(std::string_view utf8) {
  return PyUnicode_FromStringAndSize(utf8.data(), static_cast<Py_ssize_t>(utf8.size()));
}

// A shape as a list: scalar [1], Vector(n) [n], Matrix(r, c) [r, c]; null
// with the exception set.
PyObject* new_shape_list(const std::vector<std::uint64_t>& shape);
PyObject* new_dim_list(const Dimension& dim);

// A new list of one item per member of `range`, in its order, each made by
// `make(member)` (a new reference or null). Nothing partial survives a
// failure.
template <class Range, class Make>
PyObject* new_list_of(const Range& range, Make&& make) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(std::size(range))));
  if (!list) return nullptr;
  Py_ssize_t i = 0;
  for (const auto& member : range) {
    PyObject* item = make(member);
    if (!item) return nullptr;
    PyList_SetItem(list.get(), i++, item);
  }
  return list.release();
}

// A new tuple of the items `make()...` return (new references or null),
// made left to right; none is made once one has failed.
template <class... Make>
PyObject* new_tuple_of(Make&&... make) {
  PyRef tuple = PyRef::steal(PyTuple_New(sizeof...(Make)));
  if (!tuple) return nullptr;
  Py_ssize_t i = 0;
  const auto place = [&](PyObject* item) { return item != nullptr && PyTuple_SetItem(tuple.get(), i++, item) == 0; };
  return (place(make()) && ...) ? tuple.release() : nullptr;
}

// The indexes 0 to count - 1 as a range. (std::views::iota would do, but
// clang 14 cannot use libstdc++ 12's.)
struct IndexRange {
  static std::size_t index(std::nullptr_t, std::size_t i) { return i; }
  using iterator = ViewIterator<std::nullptr_t, std::size_t, std::size_t, &IndexRange::index>;
  std::size_t count;
  std::size_t size() const { return count; }
  iterator begin() const { return {nullptr, 0}; }
  iterator end() const { return {nullptr, count}; }
};

// A new list of `count` items, the i-th made by `make(i)`.
template <class Make>
PyObject* new_list(std::size_t count, Make&& make) {
  return new_list_of(IndexRange{count}, make);
}

// A new dict of one entry per (key, value) member of `map`, in its order:
// the key as str, the value made by `make(value)` (a new reference or null).
template <class Map, class Make>
PyObject* new_text_dict(const Map& map, Make&& make) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [key, value] : map) {
    PyRef k = PyRef::steal(new_str(key));
    PyRef v = k ? PyRef::steal(make(value)) : PyRef();
    if (!v || PyDict_SetItem(dict.get(), k.get(), v.get()) < 0) return nullptr;
  }
  return dict.release();
}

// A list of strs from a range of string-like values.
template <class Range>
PyObject* new_text_list(const Range& range) {
  return new_list_of(range, [](const auto& s) { return new_str(s); });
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
