// Conversions of Python values. They call back into Python (index and float
// conversions, tolist, dict iteration), so every borrowed item is held by a
// strong reference across such calls, and container lengths are re-read.

#include "python/authoring/values.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "authoring/expr_signal.hpp"
#include "authoring/resource.hpp"
#include "authoring/signal.hpp"
#include "error/kestavo_error.hpp"
#include "python/args.hpp"
#include "python/errors.hpp"
#include "python/native.hpp"
#include "python/py_ref.hpp"
#include "python/types.hpp"

namespace kestavo::py {

namespace {

// Deeper values are refused: the conversion recurses once per level.
constexpr int kMaxDepth = 64;

// Lets a conversion step raise and return false in one expression.
bool raise_kestavo(KestavoError&& error) {
  raise_error(std::move(error));
  return false;
}

bool raise_conversion(std::string message) { return raise_kestavo(KestavoError::TypeConversionError(std::move(message))); }

bool too_deep() {
  return raise_conversion("Cannot convert a value nested more than 64 levels deep to a Kestavo literal.");
}

// After a failed conversion rule: true (exception cleared) when the next rule
// may be tried, false when the exception must be raised.
bool may_try_next() {
  // Only these three exception types mean that a rule does not apply. Others, such as MemoryError
  // or KeyboardInterrupt, are left set and end the conversion.
  if (PyErr_ExceptionMatches(PyExc_TypeError) || PyErr_ExceptionMatches(PyExc_ValueError) ||
      PyErr_ExceptionMatches(PyExc_OverflowError)) {
    PyErr_Clear();
    return true;
  }
  return false;
}

// NumPy's boolean scalar, known by its type (its truth value would accept
// far too much).
bool is_numpy_bool(PyObject* obj) {
  // int, float and str values, and their subclasses, are ruled out first. After that, the type
  // must be named 'bool' or 'bool_' and defined in the module 'numpy'. Any failure reading
  // __module__ is cleared and counts as not a NumPy boolean.
  if (PyLong_Check(obj) || PyFloat_Check(obj) || PyUnicode_Check(obj)) return false;
  const std::string name = type_name_of(obj);
  if (name != "bool" && name != "bool_") return false;
  PyRef module = PyRef::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj)), "__module__"));
  if (!module) {
    PyErr_Clear();
    return false;
  }
  const char* text = PyUnicode_Check(module.get()) ? PyUnicode_AsUTF8AndSize(module.get(), nullptr) : nullptr;
  if (!text) {
    PyErr_Clear();
    return false;
  }
  return std::string_view(text) == "numpy";
}

// The signed 64-bit conversion through the integer-index protocol: 1 with
// `out`, 0 when the object has no such conversion or does not fit (exception
// cleared), -1 when the exception must be raised.
int try_int64(PyObject* obj, std::int64_t& out) {
  // An exact int takes the fast path. An overflow returns 0, so a value such as 2**70 falls
  // through to the float rule and becomes 1.1805916207174113e21. Other types go through __index__;
  // a float has no __index__, so its TypeError is cleared and 0 is returned.
  if (PyLong_CheckExact(obj)) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(obj, &overflow);
    if (overflow == 0 && !(v == -1 && PyErr_Occurred())) {
      out = v;
      return 1;
    }
    if (overflow != 0) return 0;
    return may_try_next() ? 0 : -1;
  }
  PyRef index = PyRef::steal(PyNumber_Index(obj));
  if (!index) return may_try_next() ? 0 : -1;
  const long long v = PyLong_AsLongLong(index.get());
  if (v == -1 && PyErr_Occurred()) return may_try_next() ? 0 : -1;
  out = v;
  return 1;
}

// The signed 64-bit conversion as a selector or slice bound: its error is
// raised as is.
bool to_int64(PyObject* obj, std::int64_t& out) {
  // Unlike try_int64, nothing is cleared here: a non-integer bound or a bound beyond 64 bits
  // raises.
  PyRef index = PyRef::steal(PyNumber_Index(obj));
  if (!index) return false;
  const long long v = PyLong_AsLongLong(index.get());
  if (v == -1 && PyErr_Occurred()) return false;
  out = v;
  return true;
}

bool json_of(PyObject* obj, int depth, JsonValue& out);

// The array is filled in place, one slot per item. The size check after each item stops the loop
// before an index past a shrunk list is read.
bool json_of_sequence(PyObject* obj, int depth, JsonValue& out) {
  SequenceItems seq;
  if (!seq.read(obj)) return false;
  JsonValue items = JsonValue::array_of_nulls(seq.size());
  for (std::size_t i = 0; i < seq.size(); ++i) {
    if (!json_of(seq.item(i).get(), depth + 1, items.as_array()[i]) || !seq.unchanged()) return false;
  }
  out = std::move(items);
  return true;
}

bool dict_changed(const char* what) {
  PyErr_SetString(PyExc_RuntimeError, what);
  return false;
}

// The keys are taken first; a change to the dict while its values convert
// is found by its size, by a key that went missing, or by the final sweep.
bool json_of_dict(PyObject* obj, int depth, JsonValue& out) {
  // Gathered in dict order and sorted once; a repeated key keeps its last value.
  JsonValue::Object::Entries fields;
  // The size and the key list are both taken before any value converts, and both serve as the
  // reference for the checks below.
  const Py_ssize_t size = PyDict_Size(obj);
  PyRef keys = PyRef::steal(PyDict_Keys(obj));
  if (!keys) return false;
  fields.reserve(static_cast<std::size_t>(size));
  for (Py_ssize_t i = 0; i < size; ++i) {
    PyRef key = PyRef::borrow(PyList_GetItem(keys.get(), i));
    std::string_view name;
    // Only string keys are accepted; any other key raises through extract_str.
    if (!extract_str("key", key.get(), name)) return false;
    std::string owned_name(name);
    PyRef value = PyRef::borrow(PyDict_GetItemWithError(obj, key.get()));
    if (!value) {
      if (PyErr_Occurred()) return false;
      return dict_changed("dictionary keys changed during iteration");
    }
    JsonValue converted;
    if (!json_of(value.get(), depth + 1, converted)) return false;
    // A value's conversion can run Python code, for example tolist or __index__, that adds or
    // removes entries.
    if (PyDict_Size(obj) != size) return dict_changed("dictionary changed size during iteration");
    fields.emplace_back(std::move(owned_name), std::move(converted));
  }
  // Catches a change that keeps the size: if converting the value of 'b' deletes 'a' and adds 'c',
  // then 'a' was already read and only this sweep finds it missing.
  for (Py_ssize_t i = 0; i < size; ++i) {
    const int has = PyDict_Contains(obj, PyList_GetItem(keys.get(), i));
    if (has < 0) return false;
    if (has == 0) return dict_changed("dictionary keys changed during iteration");
  }
  out = JsonValue::from_entries(fields.data(), fields.size());
  return true;
}

// The rules run in order, and the order matters. bool comes before the integer rule because bool
// is an int subclass. A float subclass such as numpy.float64 is not exact, so it fails rule 3 with
// a cleared TypeError and converts in rule 4. Strings and containers skip rules 3 and 4.
bool json_of(PyObject* obj, int depth, JsonValue& out) {
  if (depth > kMaxDepth) return too_deep();
  // 1. None.
  if (obj == Py_None) {
    out = JsonValue(JsonValue::Null{});
    return true;
  }
  // 2. Booleans.
  if (PyBool_Check(obj)) {
    out = JsonValue(obj == Py_True);
    return true;
  }
  if (is_numpy_bool(obj)) {
    const int truth = PyObject_IsTrue(obj);
    if (truth < 0) return false;
    out = JsonValue(truth == 1);
    return true;
  }
  // Exact floats need no protocol.
  if (PyFloat_CheckExact(obj)) {
    const double d = PyFloat_AsDouble(obj);
    if (!std::isfinite(d)) {
      PyRef text = PyRef::steal(PyObject_Repr(obj));
      if (!text) return false;
      const char* utf8 = PyUnicode_AsUTF8AndSize(text.get(), nullptr);
      if (!utf8) return false;
      return raise_conversion(std::string("Cannot convert non-finite float ") + utf8 + " to a Kestavo literal.");
    }
    out = JsonValue(d);
    return true;
  }
  // 3. Integers through the integer-index protocol.
  if (!PyUnicode_Check(obj) && !PyList_Check(obj) && !PyTuple_Check(obj) && !PyDict_Check(obj)) {
    std::int64_t i = 0;
    const int got = try_int64(obj, i);
    if (got < 0) return false;
    if (got == 1) {
      out = JsonValue(i);
      return true;
    }
    // 4. Float conversion.
    const double d = PyFloat_AsDouble(obj);
    // A value with neither conversion, such as a slice, leaves the exception cleared and goes on
    // to the later rules.
    if (d == -1.0 && PyErr_Occurred()) {
      if (!may_try_next()) return false;
    } else if (!std::isfinite(d)) {
      // The repr is taken from a new Python float, so the message shows the converted value, for
      // example inf or nan.
      PyRef as_float = PyRef::steal(PyFloat_FromDouble(d));
      if (!as_float) return false;
      PyRef text = PyRef::steal(PyObject_Repr(as_float.get()));
      if (!text) return false;
      const char* utf8 = PyUnicode_AsUTF8AndSize(text.get(), nullptr);
      if (!utf8) return false;
      return raise_conversion(std::string("Cannot convert non-finite float ") + utf8 + " to a Kestavo literal.");
    } else {
      out = JsonValue(d);
      return true;
    }
  }
  // 5. Text.
  if (PyUnicode_Check(obj)) {
    Py_ssize_t len = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(obj, &len);
    if (!utf8) return false;
    out = JsonValue(std::string_view(utf8, static_cast<std::size_t>(len)));
    return true;
  }
  // 6, 7. Lists and tuples.
  if (PyList_Check(obj) || PyTuple_Check(obj)) return json_of_sequence(obj, depth, out);
  // 8. Dicts.
  if (PyDict_Check(obj)) return json_of_dict(obj, depth, out);
  // 9. Slices.
  if (PySlice_Check(obj)) {
    // A slice becomes an object of the form {"_type": "slice", "start": 1, "stop": 5, "step":
    // null} for 1:5; a missing bound becomes null.
    std::optional<std::int64_t> bounds[3];
    const char* names[3] = {"start", "stop", "step"};
    for (int k = 0; k < 3; ++k) {
      if (!optional_bound(obj, names[k], bounds[k])) return false;
    }
    JsonValue::Object fields;
    fields.emplace("_type", JsonValue("slice"));
    for (int k = 0; k < 3; ++k) {
      fields.emplace(names[k], bounds[k] ? JsonValue(*bounds[k]) : JsonValue(JsonValue::Null{}));
    }
    out = JsonValue(std::move(fields));
    return true;
  }
  // 10. Array-likes.
  if (!is_signal(obj) && !is_resource(obj)) {
    PyRef tolist = PyRef::steal(PyObject_GetAttrString(obj, "tolist"));
    if (!tolist) {
      if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
      PyErr_Clear();
    } else {
      PyRef listed = PyRef::steal(PyObject_CallNoArgs(tolist.get()));
      if (!listed) return false;
      return json_of(listed.get(), depth + 1, out);
    }
  }
  // 11.
  return raise_conversion("Cannot convert object of type " + type_name_of(obj) + " to a Kestavo literal.");
}

bool node_of(PyObject* obj, int depth, ExprNode& out);

// A list or tuple: a list node when some item is not a literal, else one
// literal folded from the values already converted.
bool node_of_sequence(PyObject* obj, int depth, ExprNode& out) {
  SequenceItems seq;
  if (!seq.read(obj)) return false;
  std::vector<ExprNode> items;
  items.reserve(seq.size());
  bool all_literal = true;
  for (std::size_t i = 0; i < seq.size(); ++i) {
    ExprNode node;
    if (!node_of(seq.item(i).get(), depth + 1, node) || !seq.unchanged()) return false;
    all_literal = all_literal && node.is_literal();
    items.push_back(std::move(node));
  }
  if (!all_literal) {
    out = ExprNode(ExprNode::List{std::move(items)});
    return true;
  }
  JsonValue values = JsonValue::array_of_nulls(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) values.as_array()[i] = items[i].as_literal().value;
  Result<ExprNode> literal = literal_from_json(std::move(values));
  if (!literal) return raise_kestavo(std::move(literal).error());
  out = std::move(literal).value();
  return true;
}

// Signals and resources give their own nodes, and lists and tuples convert item by item so that
// they can mix both. Every other value goes through json_of at the same depth and becomes one
// literal.
bool node_of(PyObject* obj, int depth, ExprNode& out) {
  if (depth > kMaxDepth) return too_deep();
  if (is_signal(obj)) {
    out = record_of<SignalRecord>(obj).to_expr_node();
    return true;
  }
  if (is_resource(obj)) {
    out = record_of<ResourceRecord>(obj).to_expr_node();
    return true;
  }
  if (PyList_Check(obj) || PyTuple_Check(obj)) return node_of_sequence(obj, depth, out);
  JsonValue value;
  if (!json_of(obj, depth, value)) return false;
  Result<ExprNode> literal = literal_from_json(std::move(value));
  if (!literal) return raise_kestavo(std::move(literal).error());
  out = std::move(literal).value();
  return true;
}

}  // namespace

// out is left as it was for None, so callers start it empty. A bound that is not None must be an
// integer within 64 bits.
bool optional_bound(PyObject* slice, const char* attr, std::optional<std::int64_t>& out) {
  PyRef value = PyRef::steal(PyObject_GetAttrString(slice, attr));
  if (!value) return false;
  if (value.get() == Py_None) return true;
  std::int64_t v = 0;
  if (!to_int64(value.get(), v)) return false;
  out = v;
  return true;
}

// A list or a tuple is read in place with only its size recorded. Any other iterable is drained
// into taken_, which keeps a reference to each item. PyIter_Next returns null both at the end and
// on error, and PyErr_Occurred tells the two apart.
bool SequenceItems::read(PyObject* seq) {
  seq_ = seq;
  if (PyList_Check(seq)) {
    size_ = static_cast<std::size_t>(PyList_Size(seq));
    return true;
  }
  if (PyTuple_Check(seq)) {
    size_ = static_cast<std::size_t>(PyTuple_Size(seq));
    return true;
  }
  PyRef iter = PyRef::steal(PyObject_GetIter(seq));
  if (!iter) return false;
  while (PyRef item = PyRef::steal(PyIter_Next(iter.get()))) taken_.push_back(std::move(item));
  if (PyErr_Occurred()) return false;
  size_ = taken_.size();
  return true;
}

// A list item is read again from the live list at each call. The unchanged check after each item
// keeps i within range.
PyRef SequenceItems::item(std::size_t i) const {
  const auto at = static_cast<Py_ssize_t>(i);
  if (PyList_Check(seq_)) return PyRef::borrow(PyList_GetItem(seq_, at));
  if (PyTuple_Check(seq_)) return PyRef::borrow(PyTuple_GetItem(seq_, at));
  return PyRef::borrow(taken_[i].get());
}

// Only a list can change size during the conversion: a tuple is immutable, and taken_ belongs to
// this object.
bool SequenceItems::unchanged() const {
  if (!PyList_Check(seq_) || static_cast<std::size_t>(PyList_Size(seq_)) == size_) return true;
  PyErr_SetString(PyExc_RuntimeError, "list changed size during conversion");
  return false;
}

// An exact type test: an instance of a subclass is not counted as a signal.
bool is_signal(PyObject* obj) { return Py_TYPE(obj) == heap_type(TypeId::Signal); }

// collections.abc.Sequence is looked up once and kept. When the import fails, or isinstance
// returns -1, the result is false with the exception left set, so callers must check
// PyErr_Occurred.
bool is_sequence(PyObject* obj) {
  if (PyList_Check(obj) || PyTuple_Check(obj)) return true;
  static PyObject* abc_sequence = nullptr;  // held for the life of the process
  if (!abc_sequence) {
    PyRef abc = PyRef::steal(PyImport_ImportModule("collections.abc"));
    if (!abc) return false;
    abc_sequence = PyObject_GetAttrString(abc.get(), "Sequence");
    if (!abc_sequence) return false;
  }
  return PyObject_IsInstance(obj, abc_sequence) == 1;
}
bool is_resource(PyObject* obj) { return Py_TYPE(obj) == heap_type(TypeId::Resource); }

// Depth starts at 1, so the top value counts as the first level against kMaxDepth. nullopt means
// an exception is set.
std::optional<ExprNode> py_to_expr_node(PyObject* obj) {
  ExprNode node;
  if (!node_of(obj, 1, node)) return std::nullopt;
  return node;
}

// Uses the JSON rules alone, so a signal or a resource given here is refused with the conversion
// error.
std::optional<JsonValue> py_to_json_value(PyObject* obj) {
  JsonValue value;
  if (!json_of(obj, 1, value)) return std::nullopt;
  return value;
}

}  // namespace kestavo::py
