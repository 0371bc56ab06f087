// PySignal: the handle of a declared port or of an expression on signals.

#include "python/authoring/signal.hpp"

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "authoring/expr_signal.hpp"
#include "codec/json_writer.hpp"
#include "ir/expr_json.hpp"
#include "python/args.hpp"
#include "python/call.hpp"
#include "python/convert.hpp"
#include "python/errors.hpp"
#include "python/native.hpp"
#include "python/authoring/declarations.hpp"
#include "python/authoring/values.hpp"
#include "python/authoring/expr_dict.hpp"
#include "support/siphash.hpp"

namespace kestavo::py {

namespace {

// The SignalRecord inside a PySignal; callers must first know the object is a signal.
const SignalRecord& signal_of(PyObject* self) { return record_of<SignalRecord>(self); }

// The result of make_expr_signal as a new handle.
PyObject* finish(Result<SignalRecord>&& made) {
  // A failed make_expr_signal becomes a raised Python exception and a null return.
  if (!made) return raise_error(std::move(made).error());
  return new_signal(std::move(made).value());
}

// `other` is converted first; the list is [self, other], or [other, self]
// when reflected.
// Exact signals, floats and ints that fit skip the general conversion; these
// paths never raise.
std::optional<ExprNode> fast_operand(PyObject* other) {
  // A non-finite float and an int outside 64 bits return nullopt without an exception, so
  // binary_expr falls back to py_to_expr_node. That path raises the conversion error for inf or
  // nan, and it tries the float conversion for a large int. PyLong_CheckExact excludes bool, so
  // True also takes the general path.
  if (is_signal(other)) return signal_of(other).to_expr_node();
  if (PyFloat_CheckExact(other)) {
    const double d = PyFloat_AsDouble(other);
    if (std::isfinite(d)) return ExprNode(ExprNode::Literal{DType::Float, Dimension::scalar(), JsonValue(d)});
    return std::nullopt;
  }
  if (PyLong_CheckExact(other)) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(other, &overflow);
    if (overflow == 0 && !(v == -1 && PyErr_Occurred())) {
      return ExprNode(
          ExprNode::Literal{DType::Float, Dimension::scalar(), JsonValue(static_cast<std::int64_t>(v))});
    }
    // On overflow no exception is set; the clear covers the other failure case, so the fallback
    // starts clean.
    PyErr_Clear();
  }
  return std::nullopt;
}

// The registry record of an operator, found once.
const OpSpec& op_spec(const char* name) {
  // Looked up by name at first use through the static references in the callers; a name absent
  // from the registry ends the process.
  const OpSpec* spec = find_op(name);
  if (!spec) std::abort();  // the operators' names are registered
  return *spec;
}

// The new handle of `op` on `args`, its record made in place. On any way
// out but success the object is dropped, and its dealloc destroys the record.
PyObject* operator_result(const OpSpec& op, std::vector<ExprNode>&& args) {
  // The signal object is allocated first and its record is built in place by
  // make_expr_signal_into, so no SignalRecord is moved into the object afterwards. The expression
  // has no keywords and no stated shape or dtype.
  PyRef obj = PyRef::steal(PyType_GenericAlloc(heap_type(TypeId::Signal), 0));
  if (!obj) return nullptr;
  SignalRecord* record = new (&record_of<SignalRecord>(obj.get())) SignalRecord();
  std::optional<KestavoError> error =
      make_expr_signal_into(*record, op, std::move(args), {}, std::nullopt, std::nullopt);
  if (error) return raise_error(std::move(*error));
  return obj.release();
}

PyObject* unary_expr(PyObject* self, const OpSpec& op) {
  std::vector<ExprNode> args;
  args.push_back(signal_of(self).to_expr_node());
  return operator_result(op, std::move(args));
}

// The operand order follows Python's. For 2 - s, Python calls the reflected slot, so reflected is
// true and args become [2, s]; for s - 2 they become [s, 2].
PyObject* binary_expr(PyObject* self, const OpSpec& op, PyObject* other, bool reflected) {
  std::optional<ExprNode> other_node = fast_operand(other);
  if (!other_node) other_node = py_to_expr_node(other);
  if (!other_node) return nullptr;
  std::vector<ExprNode> args;
  args.reserve(2);
  if (reflected) args.push_back(std::move(*other_node));
  args.push_back(signal_of(self).to_expr_node());
  if (!reflected) args.push_back(std::move(*other_node));
  return operator_result(op, std::move(args));
}

// spec is resolved once per operator instantiation. Python calls the slot with the operands in
// source order: for 3 * s, x is 3 and y is s, so the second branch builds mul with args [3, s].
// NotImplemented is returned only when neither operand is exactly a PySignal.
template <const char* Op>
PyObject* arithmetic(PyObject* x, PyObject* y) {
  static const OpSpec& spec = op_spec(Op);
  if (is_signal(x)) return binary_expr(x, spec, y, false);
  if (is_signal(y)) return binary_expr(y, spec, x, true);
  Py_RETURN_NOTIMPLEMENTED;
}

// Named arrays, because a string literal cannot be a template argument of arithmetic.
constexpr char kAdd[] = "add";
constexpr char kSub[] = "sub";
constexpr char kMul[] = "mul";
constexpr char kTrueDiv[] = "truediv";
constexpr char kMatMul[] = "matmul";
constexpr char kPow[] = "pow";

// The modulus of pow(a, b, m) is accepted and dropped.
PyObject* power(PyObject* x, PyObject* y, PyObject*) { return arithmetic<kPow>(x, y); }

// Builds a one-argument 'neg' expression; the registry lookup happens once.
PyObject* negative(PyObject* self) {
  static const OpSpec& spec = op_spec("neg");
  return unary_expr(self, spec);
}

constexpr const char* kTruthValue = "Signal cannot be used as a Python boolean. Use ks.math.where or ks.math.if_else.";

// Every truth test raises, so 'if s:', 'not s', 'and', 'or' and chained comparisons such as a < s
// < b fail with this message instead of silently picking a branch.
int truth(PyObject*) {
  raise_error(KestavoError::TypeConversionError(kTruthValue));
  return -1;
}

constexpr const char* kSelectorCount = "Normal indexing requires one or two integer/slice selectors.";
constexpr const char* kSelectorKind =
    "Normal indexing accepts only integer and slice selectors; use ks.math.get_at() for symbolic gather indices.";

// The signed 64-bit conversion: 1 with `out`, 0 when `obj` has no integer
// conversion (exception cleared), -1 with the exception set.
int selector_int(PyObject* obj, std::int64_t& out) {
  // A TypeError from __index__ means that the selector is not an integer, for example a slice; any
  // other exception is passed on to the caller.
  PyRef index = PyRef::steal(PyNumber_Index(obj));
  if (!index) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return -1;
    PyErr_Clear();
    return 0;
  }
  const long long v = PyLong_AsLongLong(index.get());
  if (v == -1 && PyErr_Occurred()) {
    // Beyond 64 bits: not an integer selector.
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return -1;
    PyErr_Clear();
    return 0;
  }
  out = v;
  return 1;
}

// A tuple key gives several selectors; any other key gives one. For example, s[1, 2:5] gives items
// [integer(1), slice(2, 5, none)], and s[-1] gives [integer(-1)]. s[()] and s[1, 2, 3] fail the
// count check. True counts as the integer 1 because it has __index__. The result is a 'getitem'
// expression of the signal and an index node.
PyObject* subscript(PyObject* self, PyObject* key) {
  std::vector<PyRef> selectors;
  if (PyTuple_Check(key)) {
    const Py_ssize_t n = PyTuple_Size(key);
    for (Py_ssize_t i = 0; i < n; ++i) selectors.push_back(PyRef::borrow(PyTuple_GetItem(key, i)));
  } else {
    selectors.push_back(PyRef::borrow(key));
  }
  if (selectors.size() != 1 && selectors.size() != 2) {
    return raise_error(KestavoError::TypeConversionError(kSelectorCount));
  }
  std::vector<IndexItem> items;
  for (const PyRef& sel : selectors) {
    std::int64_t value = 0;
    const int got = selector_int(sel.get(), value);
    if (got < 0) return nullptr;
    if (got == 1) {
      items.push_back(IndexItem::integer(value));
      continue;
    }
    // Anything that is neither integer-like nor a slice, such as a signal used as an index, is
    // refused here.
    if (!PySlice_Check(sel.get())) return raise_error(KestavoError::TypeConversionError(kSelectorKind));
    std::optional<std::int64_t> start, stop, step;
    // A slice bound that is not None must convert through __index__; its error, including
    // overflow, is raised as is.
    if (!optional_bound(sel.get(), "start", start) || !optional_bound(sel.get(), "stop", stop) ||
        !optional_bound(sel.get(), "step", step)) {
      return nullptr;
    }
    items.push_back(IndexItem::slice(start, stop, step));
  }
  std::vector<ExprNode> args;
  args.push_back(signal_of(self).to_expr_node());
  args.push_back(ExprNode(ExprNode::Index{std::move(items)}));
  return finish(make_expr_signal("getitem", std::move(args), {}, std::nullopt, std::nullopt));
}

// The four ordering operators build comparison expressions. == returns NotImplemented, so Python
// falls back to its default identity comparison. != is answered by asking for ==, so it also stays
// a plain bool. For 3 < s, Python calls this slot on s with Py_GT, which gives greater_than(s, 3).
PyObject* richcompare(PyObject* self, PyObject* other, int op) {
  const char* name = nullptr;
  switch (op) {
    case Py_LT: name = "less_than"; break;
    case Py_LE: name = "less_equal"; break;
    case Py_GT: name = "greater_than"; break;
    case Py_GE: name = "greater_equal"; break;
    case Py_EQ: Py_RETURN_NOTIMPLEMENTED;
    case Py_NE: {
      const int equal = PyObject_RichCompareBool(self, other, Py_EQ);
      if (equal < 0) return nullptr;
      return PyBool_FromLong(!equal);
    }
    default: Py_RETURN_NOTIMPLEMENTED;
  }
  // is_signal tests the exact type, so for a subclass instance the comparison is left to Python.
  if (!is_signal(self)) Py_RETURN_NOTIMPLEMENTED;
  return binary_expr(self, op_spec(name), other, false);
}

// A port hashes by its path. An expression hashes a flag for whether it has an expr_id, followed
// by that id, so all expressions without an id share one hash. The 0xFF byte ends each string
// written.
Py_hash_t signal_hash(PyObject* self) {
  const SignalRecord& s = signal_of(self);
  SipHasher13 hasher;
  if (!s.port.path.empty()) {
    hasher.write(s.port.path);
    hasher.write_u8(0xFF);
  } else {
    hasher.write_u64(s.expr_id ? 1 : 0);
    if (s.expr_id) {
      hasher.write(*s.expr_id);
      hasher.write_u8(0xFF);
    }
  }
  const auto h = static_cast<Py_hash_t>(static_cast<std::int64_t>(hasher.finish()));
  // CPython treats a hash of -1 as an error, so that value is mapped to -2.
  return h == -1 ? -2 : h;
}

// An expression has an empty path and shows its name, which for an expression is its operation.
PyObject* signal_repr(PyObject* self) {
  const SignalRecord& s = signal_of(self);
  if (!s.port.path.empty()) return new_str("Signal(" + s.port.path + ")");
  return new_str("Signal(<expr " + s.port.name + ">)");
}

// The default value is serialized as JSON text each time it is read; None when the record has
// none.
PyObject* get_default_value(PyObject* self) {
  const auto& value = signal_of(self).default_value;
  if (!value) Py_RETURN_NONE;
  return new_str(to_json_text(*value));
}
PyObject* get_unit(PyObject* self) { return new_str(signal_of(self).port.unit()); }
PyObject* get_description(PyObject* self) { return new_str(signal_of(self).port.description()); }
// Each access of .T builds a new 'transpose' expression rather than returning a stored one.
PyObject* get_transpose(PyObject* self) {
  static const OpSpec& spec = op_spec("transpose");
  return unary_expr(self, spec);
}

PyGetSetDef signal_getset[] = {
    readonly("name", nested_member<&SignalRecord::port, &PortFields::name>,
             "The port's name, or the operation of an expression."),
    readonly("path", nested_member<&SignalRecord::port, &PortFields::path>,
             "The port's full path; empty for an expression."),
    readonly("kind", member<&SignalRecord::kind>, "The signal kind: 'input', 'state', ..., 'expr' or 'const'."),
    readonly("dim", nested_member<&SignalRecord::port, &PortFields::dim, new_dim_list>,
             "The shape as a list: [1], [n] or [m, n]."),
    readonly("dtype", nested_member<&SignalRecord::port, &PortFields::dtype>, "The element type: 'Float' or 'Bool'."),
    readonly("unit", getter<get_unit>, "The unit text."),
    readonly("description", getter<get_description>, "The description text."),
    readonly("default_value", getter<get_default_value>, "The default value as compact JSON, or None."),
    readonly("manifold", member<&SignalRecord::manifold>, "'Euclidean' or 'SO3', or None."),
    readonly("T", getter<get_transpose>, "A new expression: the transpose of this signal."),
    {},
};

// KS_TRY returns the serialization error from expr_json_text as the Result's error.
Result<PyObject*> to_expr_json(PyObject* self) {
  return new_str(KS_TRY(expr_json_text(signal_of(self).to_expr_node())));
}

// Built straight from the node as json.loads would read the text above,
// with no nesting limit of the host's parser.
PyObject* to_expr_dict(PyObject* self) {
  return expr_node_to_py(signal_of(self).to_expr_node(), ExprDictForm::Written);
}

PyMethodDef signal_methods[] = {
    noargs_def<to_expr_json>("to_expr_json", "to_expr_json($self)\n--\n\nThe signal's expression node as compact JSON."),
    noargs_def<to_expr_dict>("to_expr_dict", "to_expr_dict($self)\n--\n\nThe signal's expression node as a dict."),
    {},
};

// expr(op, *args, **kwargs)

bool shape_keyword(PyObject* value, std::optional<Dimension>& out) {
  // Strings are excluded so that a text value is not taken for a sequence. is_sequence can return
  // false with an exception set when its import or isinstance check fails, hence the
  // PyErr_Occurred test. For example, shape=[2, 3] becomes the list {2, 3} and goes through
  // dimension_from_list, shape=3 becomes vector(3) and shape=1 becomes scalar. A negative entry
  // makes PyLong_AsUnsignedLongLong raise OverflowError.
  const bool sequence = !PyUnicode_Check(value) && is_sequence(value);
  if (PyErr_Occurred()) return false;
  if (sequence) {
    SequenceItems items;
    if (!items.read(value)) return false;
    std::vector<std::uint64_t> list;
    list.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      PyRef item = PyRef::steal(PyNumber_Index(items.item(i).get()));
      // __index__ may run Python code that resizes a list being read; unchanged catches that
      // before the next item is read.
      if (!item || !items.unchanged()) return false;
      const unsigned long long n = PyLong_AsUnsignedLongLong(item.get());
      if (n == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
      list.push_back(n);
    }
    std::optional<Dimension> dim = dimension_from_list(list);
    if (!dim) {
      // A list that dimension_from_list refuses is reported by its length alone.
      raise_error(KestavoError::InvalidDimension(list.size()));
      return false;
    }
    out = *dim;
    return true;
  }
  PyRef index = PyRef::steal(PyNumber_Index(value));
  if (!index) return false;
  const unsigned long long n = PyLong_AsUnsignedLongLong(index.get());
  if (n == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
  out = n == 1 ? Dimension::scalar() : Dimension::vector(n);
  return true;
}

// The vectorcall convention puts keyword values after the positional ones, so keyword k is at
// args[nargs + k]. shape and dtype are taken out and checked. Every other keyword becomes an
// expression node. Keywords are converted before the positional operands, so a bad keyword is
// reported first.
PyObject* expr_call(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  if (nargs < 1) {
    PyErr_SetString(PyExc_TypeError, "expr() missing required argument 'op' (pos 1)");
    return nullptr;
  }
  std::string_view op_view;
  if (!extract_str("op", args[0], op_view)) return nullptr;
  std::string op(op_view);
  std::optional<Dimension> shape;
  std::optional<DType> dtype;
  ExprNode::Kwargs kwargs;
  const Py_ssize_t nkw = kwnames ? PyTuple_Size(kwnames) : 0;
  for (Py_ssize_t k = 0; k < nkw; ++k) {
    PyObject* name_obj = PyTuple_GetItem(kwnames, k);
    PyObject* value = args[nargs + k];
    const char* name = PyUnicode_AsUTF8AndSize(name_obj, nullptr);
    if (!name) return nullptr;
    const std::string_view key(name);
    if (key == "shape") {
      if (!shape_keyword(value, shape)) return nullptr;
    } else if (key == "dtype") {
      std::string_view text;
      if (!extract_str("dtype", value, text)) return nullptr;
      // Only the exact texts 'Float' and 'Bool' are accepted; any other text raises
      // InvalidDataType with that text.
      if (text == "Float") {
        dtype = DType::Float;
      } else if (text == "Bool") {
        dtype = DType::Bool;
      } else {
        return raise_error(KestavoError::InvalidDataType(std::string(text)));
      }
    } else {
      std::optional<ExprNode> node = py_to_expr_node(value);
      if (!node) return nullptr;
      kwargs.insert_or_assign(std::string(key), std::move(*node));
    }
  }
  std::vector<ExprNode> nodes;
  // Index 0 is the operation name, so operands start at 1.
  for (Py_ssize_t i = 1; i < nargs; ++i) {
    std::optional<ExprNode> node = py_to_expr_node(args[i]);
    if (!node) return nullptr;
    nodes.push_back(std::move(*node));
  }
  return finish(make_expr_signal(std::move(op), std::move(nodes), std::move(kwargs), shape, dtype));
}

}  // namespace

// Wires the signal's number, mapping, comparison and hash slots. Each arithmetic slot is reached
// for both the forward and the reflected form, because arithmetic itself checks which operand is
// the signal.
const ClassSpec signal_class{
    .id = TypeId::Signal, .name = "PySignal",
    .doc = "A signal of the model: a declared port, or an expression written with operators on signals.",
    .define = [](TypeBuilder& t) {
      t.holds<SignalRecord>()
          .getset(signal_getset)
          .methods(signal_methods)
          .repr(unary<signal_repr>)
          .slot<binary<arithmetic<kAdd>>>(Py_nb_add)
          .slot<binary<arithmetic<kSub>>>(Py_nb_subtract)
          .slot<binary<arithmetic<kMul>>>(Py_nb_multiply)
          .slot<binary<arithmetic<kTrueDiv>>>(Py_nb_true_divide)
          .slot<binary<arithmetic<kMatMul>>>(Py_nb_matrix_multiply)
          .slot<ternary<power>>(Py_nb_power)
          .slot<unary<negative>>(Py_nb_negative)
          .slot<binary<signal_rshift>>(Py_nb_rshift)
          .slot<int_slot<truth>>(Py_nb_bool)
          .slot<binary<subscript>>(Py_mp_subscript)
          .slot<compare<richcompare>>(Py_tp_richcompare)
          .slot<int_slot<signal_hash>>(Py_tp_hash);
    }};

// Moves record into a new PySignal; used by finish and by the resource call.
PyObject* new_signal(SignalRecord&& record) { return new_native(TypeId::Signal, std::move(record)); }

// Registered with the vectorcall signature of expr_call, so keyword values arrive in the args
// array.
PyMethodDef expr_def = varargs_def<expr_call>(
    "expr", "expr(op, *args, **kwargs)\n--\n\nA new expression signal of the operation `op` with the given "
            "arguments; the keywords shape and dtype state the result's shape and element type.");

}  // namespace kestavo::py

namespace kestavo::py {

// With __array_ufunc__ set to None, NumPy returns NotImplemented for its binary operators, so
// Python then calls the signal's reflected slot. Returns true only when the attribute was set.
bool refuse_array_ufuncs(PyObject*) {
  // NumPy then leaves `array + signal` to the signal's reflected slot.
  return PyObject_SetAttrString(reinterpret_cast<PyObject*>(heap_type(TypeId::Signal)), "__array_ufunc__",
                                Py_None) == 0;
}

}  // namespace kestavo::py
