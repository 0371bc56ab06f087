/*
 * Converts a JsonValue tree into new Python objects without recursion. json_value_to_py keeps a
 * stack of Frames, one per list or dict being filled, and each step does one of three things: it
 * attaches the top frame's next scalar, pushes a frame for a nested container, or pops a finished
 * frame and attaches it to its parent. On failure the stacked PyRefs release everything built so
 * far.
 */
#include "python/json_value.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "python/convert.hpp"
#include "python/py_ref.hpp"

namespace kestavo::py {

namespace {

PyObject* scalar_to_py(const JsonValue& v, JsonNumberForm numbers) {
  if (v.is_null()) Py_RETURN_NONE;
  if (v.is_bool()) return PyBool_FromLong(v.as_bool() ? 1 : 0);
  if (v.is_uint()) {
    const std::uint64_t u = v.as_uint();
    // Under Nearest, a uint above INT64_MAX becomes a float: for example, 2^64 - 1 gives
    // 1.8446744073709552e+19. Under AsWritten it stays an exact int.
    if (numbers == JsonNumberForm::Nearest &&
        u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return PyFloat_FromDouble(static_cast<double>(u));
    }
    return PyLong_FromUnsignedLongLong(u);
  }
  if (v.is_negative_int()) return PyLong_FromLongLong(v.as_negative_int());
  if (v.is_double()) {
    // AsWritten gives NaN and infinities as None, while Nearest keeps them as float.
    if (numbers == JsonNumberForm::AsWritten && !std::isfinite(v.as_double())) Py_RETURN_NONE;
    return PyFloat_FromDouble(v.as_double());
  }
  // Any other scalar is read as a string.
  return new_str(v.as_string());
}

bool is_container(const JsonValue& v) { return v.is_array() || v.is_object(); }

// One array or object being filled.
struct Frame {
  const JsonValue* source;
  PyRef container;
  std::size_t index = 0;  // the next element or entry
};

PyRef new_container(const JsonValue& v, Frame& frame) {
  frame.source = &v;
  if (v.is_array()) {
    const std::size_t n = v.as_array().size();
    // A length beyond the range of Py_ssize_t is refused as MemoryError before the cast could
    // wrap.
    if (n > static_cast<std::size_t>(std::numeric_limits<Py_ssize_t>::max())) return PyRef::steal(PyErr_NoMemory());
    return PyRef::steal(PyList_New(static_cast<Py_ssize_t>(n)));
  }
  return PyRef::steal(PyDict_New());
}

bool at_end(const Frame& f) {
  if (f.source->is_array()) return f.index == f.source->as_array().size();
  return f.index == f.source->as_object().size();
}

const JsonValue& next_child(const Frame& f) {
  if (f.source->is_array()) return f.source->as_array()[f.index];
  // Object entries are reached by position through begin(), in the object's own order.
  return f.source->as_object().begin()[f.index].second;
}

// Stores `item` at the frame's position and advances it.
bool attach(Frame& f, PyRef item) {
  if (f.source->is_array()) {
    // PyList_SetItem steals the reference, also on failure.
    if (PyList_SetItem(f.container.get(), static_cast<Py_ssize_t>(f.index), item.release()) < 0) return false;
    ++f.index;
    return true;
  }
  PyRef key = PyRef::steal(new_str(f.source->as_object().begin()[f.index].first));
  if (!key || PyDict_SetItem(f.container.get(), key.get(), item.get()) < 0) return false;
  ++f.index;
  return true;
}

}  // namespace

PyObject* json_value_to_py(const JsonValue& value, JsonNumberForm numbers) {
  if (!is_container(value)) return scalar_to_py(value, numbers);
  std::vector<Frame> stack;
  stack.emplace_back();
  stack.back().container = new_container(value, stack.back());
  if (!stack.back().container) return nullptr;
  for (;;) {
    Frame& top = stack.back();
    if (at_end(top)) {
      // The container is moved out before pop_back destroys its frame, and when no frame is left
      // it is the result.
      PyRef done = std::move(top.container);
      stack.pop_back();
      if (stack.empty()) return done.release();
      if (!attach(stack.back(), std::move(done))) return nullptr;
      continue;
    }
    const JsonValue& child = next_child(top);
    if (!is_container(child)) {
      PyRef item = PyRef::steal(scalar_to_py(child, numbers));
      if (!item || !attach(top, std::move(item))) return nullptr;
      continue;
    }
    Frame frame;
    frame.container = new_container(child, frame);
    if (!frame.container) return nullptr;
    stack.push_back(std::move(frame));  // `top` is not used after this
  }
}

}  // namespace kestavo::py
