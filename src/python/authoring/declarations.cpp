// The _ks_* declaration functions: argument conversion in signature order,
// then the declaration's write on the calling thread's current builder.
// Errors before the builder is found leave it untouched; every error after
// marks it failed (with_current_builder).

#include "python/authoring/declarations.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "authoring/declarations.hpp"
#include "python/args.hpp"
#include "python/authoring/builder.hpp"
#include "python/authoring/values.hpp"
#include "python/call.hpp"
#include "python/errors.hpp"
#include "python/native.hpp"
#include "python/py_ref.hpp"

namespace kestavo::py {

namespace {

// --- Argument extraction ------------------------------------------------------------

// A TypeError raised while converting an argument gets the argument's name
// in front; other errors (OverflowError of a negative size) pass unchanged.
bool name_argument_error(std::string_view arg) {
  // Always returns false, so callers can write `return name_argument_error(arg)`. Only a TypeError
  // is rewritten. Its message is read with str(), and the new TypeError replaces it, while the
  // fetched type, value and traceback are released by the PyRef holders. For example, "'float'
  // object cannot be interpreted as an integer" for `dim` becomes "argument 'dim': 'float' object
  // cannot be interpreted as an integer". If str() fails, or its result is not a str, the error
  // from that step is left set.
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return false;
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* trace = nullptr;
  PyErr_Fetch(&type, &value, &trace);
  PyErr_NormalizeException(&type, &value, &trace);
  PyRef t = PyRef::steal(type);
  PyRef v = PyRef::steal(value);
  PyRef tb = PyRef::steal(trace);
  PyRef text = PyRef::steal(v ? PyObject_Str(v.get()) : nullptr);
  std::string_view cause;
  if (!text || !extract_str("", text.get(), cause)) return false;
  std::string message = "argument '";
  message.append(arg).append("': ").append(cause);
  raise_type_error(message);
  return false;
}

bool extract_u64(std::string_view arg, PyObject* obj, std::uint64_t& out) {
  // PyNumber_Index accepts ints and objects with __index__, and rejects floats with a TypeError.
  PyRef index = PyRef::steal(PyNumber_Index(obj));
  if (!index) return name_argument_error(arg);
  // All ones (-1 converted to unsigned) is also a valid value, so only an exception being set
  // marks failure. A negative value raises OverflowError, which name_argument_error leaves
  // unchanged.
  const unsigned long long n = PyLong_AsUnsignedLongLong(index.get());
  if (n == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return name_argument_error(arg);
  out = n;
  return true;
}

// A sequence of non-negative integers.
bool extract_sizes(std::string_view arg, PyObject* obj, std::vector<std::uint64_t>& out) {
  // A str is itself a sequence, so it is rejected first. Otherwise "ab" would be read item by item
  // as the sizes of its characters.
  if (PyUnicode_Check(obj)) {
    raise_type_error(std::string("argument '").append(arg).append("': Can't extract `str` to `Vec`"));
    return false;
  }
  // is_sequence may fail with an error set. That error is passed on instead of being replaced by
  // the cast error.
  if (!is_sequence(obj)) {
    if (PyErr_Occurred()) return false;
    raise_cast_error(arg, obj, "Sequence");
    return false;
  }
  SequenceItems items;
  if (!items.read(obj)) return name_argument_error(arg);
  out.clear();
  out.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::uint64_t v = 0;
    // Converting an item may run Python code through __index__, and that code could change the
    // sequence. So after each item the snapshot is checked against the sequence, and the sizes
    // gathered so far are abandoned if it changed.
    if (!extract_u64(arg, items.item(i).get(), v) || !items.unchanged()) return false;
    out.push_back(v);
  }
  return true;
}

// An optional sequence of sizes: None or not given is absent.
bool extract_optional_sizes(std::string_view arg, PyObject* obj, std::optional<std::vector<std::uint64_t>>& out) {
  // `out` stays empty for a missing argument or None. Otherwise it is set up before extraction, so
  // `out` being engaged means the argument was given.
  if (!obj || obj == Py_None) return true;
  out.emplace();
  return extract_sizes(arg, obj, *out);
}

bool extract_signal(std::string_view arg, PyObject* obj, const SignalRecord*& out) {
  if (!is_signal(obj)) {
    raise_cast_error(arg, obj, "PySignal");
    return false;
  }
  // The pointer refers to the record inside the argument object, and stays valid while the call's
  // arguments hold that object.
  out = &record_of<SignalRecord>(obj);
  return true;
}

// A str argument with a default.
bool extract_text(std::string_view arg, PyObject* obj, std::string_view fallback, std::string_view& out) {
  // A null `obj` means the keyword was not given, in which case the view refers to `fallback`.
  if (!obj) {
    out = fallback;
    return true;
  }
  return extract_str(arg, obj, out);
}

// An optional str argument: None or not given is absent.
bool extract_optional_text(std::string_view arg, PyObject* obj, std::optional<std::string>& out) {
  if (!obj || obj == Py_None) return true;
  std::string_view text;
  if (!extract_str(arg, obj, text)) return false;
  out = std::string(text);
  return true;
}

// The handle of the signal `write` declares on the current builder; the
// handle's object is made first, so nothing fails after the write.
template <class Write>
Result<PyObject*> declared_signal(std::string_view ctx, Write write) {
  // The signal object is allocated before the builder is looked up. A failed allocation therefore
  // leaves the builder untouched and not marked failed, and filling the object after a successful
  // write cannot fail.
  PreparedObject<SignalRecord> result(TypeId::Signal);
  if (!result) return nullptr;
  return with_current_builder(ctx, [&](IrBuilder& builder) -> Result<PyObject*> {
    return result.fill(KS_TRY(write(builder)));
  });
}

// --- Ports ------------------------------------------------------------------------

// The arguments every port declaration shares, extracted.
struct PortInput {
  // Views into the call's str arguments. They are valid only for the duration of the call.
  std::string_view name;
  const SignalRecord* signal = nullptr;
  std::vector<std::uint64_t> dim;
  // Kept as given, and borrowed from the arguments. declare converts it to JSON later, and skips
  // it when it is None.
  PyObject* default_value = nullptr;
  // Only a state declaration reads this field. For every other role it keeps this value, which
  // declare never uses.
  std::string_view manifold = "Euclidean";
  std::string_view dtype;
  std::string_view unit;
  std::string_view description;
};

// The port's own fields; the dimension and the element type are checked
// in that order.
bool convert_port(const PortInput& in, PortArgs& args) {
  // If both the dimension and the element type are wrong, only the dimension error is raised.
  auto dim = dim_from_vec(in.dim);
  if (!dim) {
    raise_error(std::move(dim).error());
    return false;
  }
  auto dtype = parse_dtype(in.dtype);
  if (!dtype) {
    raise_error(std::move(dtype).error());
    return false;
  }
  args.port = {.name = std::string(in.name),
               .dim = *dim,
               .dtype = *dtype,
               .texts = PortFields::with_texts(std::string(in.unit), std::string(in.description))};
  return true;
}

// Steps after extraction: the list-form rule, the element type, the
// manifold, the default; then the write under the current builder.
Result<PyObject*> declare(PortRole role, PortInput& in) {
  PortArgs args;
  // For an output, the signal's expression becomes the computed value, and an SO3 signal makes the
  // port SO3. A state instead takes its manifold from the `manifold` argument, which overrides
  // this.
  if (in.signal) {
    args.output_expr = in.signal->to_expr_node();
    if (in.signal->manifold == Manifold::SO3) args.manifold = Manifold::SO3;
  }
  // Each error before declared_signal is raised before the builder is looked up, so the builder is
  // not marked failed.
  if (!convert_port(in, args)) return nullptr;
  if (role == PortRole::State) {
    auto manifold = parse_manifold(in.manifold);
    if (!manifold) return raise_error(std::move(manifold).error());
    args.manifold = *manifold;
  }
  if (in.default_value && in.default_value != Py_None) {
    std::optional<JsonValue> value = py_to_json_value(in.default_value);
    if (!value) return nullptr;
    args.default_value = std::move(value);
  }
  return declared_signal(context_of(role),
                         [&](IrBuilder& builder) { return declare_port(builder, role, std::move(args)); });
}

// Each signature accepts its leading names positionally and, after them, keywords only. The
// outputs require three leading arguments, because `signal` is among them; the others require two.
constexpr Signature<5> kInput{.function = "_ks_input",
                              .names = {"name", "dim", "dtype", "unit", "description"},
                              .positional = 2,
                              .required_positional = 2};
constexpr Signature<6> kParam{.function = "_ks_param",
                              .names = {"name", "dim", "default_value", "dtype", "unit", "description"},
                              .positional = 2,
                              .required_positional = 2};
constexpr Signature<7> kState{.function = "_ks_state",
                              .names = {"name", "dim", "default_value", "manifold", "dtype", "unit", "description"},
                              .positional = 2,
                              .required_positional = 2};
constexpr Signature<6> kDState{.function = "_ks_dstate",
                               .names = {"name", "dim", "default_value", "dtype", "unit", "description"},
                               .positional = 2,
                               .required_positional = 2};
constexpr Signature<6> kOutput{.function = "_ks_output",
                               .names = {"name", "signal", "dim", "dtype", "unit", "description"},
                               .positional = 3,
                               .required_positional = 3};
constexpr Signature<6> kSystemOutput{.function = "_ks_system_output",
                                     .names = {"name", "signal", "dim", "dtype", "unit", "description"},
                                     .positional = 3,
                                     .required_positional = 3};

// The arguments of a port declaration, each by its name in `sig`, in the
// signature's order.
template <std::size_t N>
bool extract_port(const Signature<N>& sig, const Bound<N>& a, PortInput& in) {
  // Each argument is matched to its field by name. Conversion errors are therefore raised for the
  // first bad argument in signature order, and names a signature lacks keep the PortInput
  // defaults.
  for (std::size_t i = 0; i < N; ++i) {
    const std::string_view arg = sig.names[i];
    bool ok = true;
    if (arg == "name") ok = extract_str(arg, a[i], in.name);
    if (arg == "signal") ok = extract_signal(arg, a[i], in.signal);
    if (arg == "dim") ok = extract_sizes(arg, a[i], in.dim);
    // Stored unconverted. declare converts it only after the dimension and the element type have
    // been checked.
    if (arg == "default_value") in.default_value = a[i];
    if (arg == "manifold") ok = extract_text(arg, a[i], "Euclidean", in.manifold);
    if (arg == "dtype") ok = extract_text(arg, a[i], "Float", in.dtype);
    if (arg == "unit") ok = extract_text(arg, a[i], "", in.unit);
    if (arg == "description") ok = extract_text(arg, a[i], "", in.description);
    if (!ok) return false;
  }
  return true;
}

template <const auto& Sig, PortRole Role>
Result<PyObject*> ks_port(PyObject*, const Bound<Sig.names.size()>& a) {
  PortInput in;
  if (!extract_port(Sig, a, in)) return nullptr;
  return declare(Role, in);
}

Result<PyObject*> ks_system_output(PyObject*, const Bound<kSystemOutput.names.size()>& a) {
  PortInput in;
  if (!extract_port(kSystemOutput, a, in)) return nullptr;
  // `signal` is among the required positional arguments of kSystemOutput, so extract_port has
  // already set `in.signal` to a valid record here.
  ExprNode node = in.signal->to_expr_node();
  // The exported port is SO3 only when the signal is, and Euclidean otherwise. There are no
  // default or manifold arguments here.
  PortArgs args{.manifold = in.signal->manifold == Manifold::SO3 ? Manifold::SO3 : Manifold::Euclidean};
  if (!convert_port(in, args)) return nullptr;
  return declared_signal("ks.export", [&](IrBuilder& builder) {
    return declare_system_output(builder, std::move(args), std::move(node));
  });
}

// --- Connections --------------------------------------------------------------------

Result<PyObject*> connect(const SignalRecord& src, const SignalRecord& dst) {
  return with_current_builder("ks.connect", [&](IrBuilder& builder) -> Result<PyObject*> {
    // A failed connection is returned as the error. with_current_builder then marks the builder
    // failed.
    KS_TRY_VOID(connect_signals(builder, src, dst));
    Py_RETURN_NONE;
  });
}

constexpr Signature<2> kConnect{.function = "_ks_connect",
                                .names = {"src_signal", "dst_signal"},
                                .positional = 2,
                                .required_positional = 2};

Result<PyObject*> ks_connect(PyObject*, const Bound<2>& a) {
  const SignalRecord* src = nullptr;
  const SignalRecord* dst = nullptr;
  // Both arguments must be PySignal objects. This is checked before the builder is looked up.
  if (!extract_signal("src_signal", a[0], src) || !extract_signal("dst_signal", a[1], dst)) return nullptr;
  // The records are immutable and held by the arguments for the call.
  return connect(*src, *dst);
}

// --- Equations --------------------------------------------------------------------

bool dict_changed(const char* what) {
  // Always returns false, after setting a RuntimeError with the same wording as CPython's own
  // dict-iteration errors.
  PyErr_SetString(PyExc_RuntimeError, what);
  return false;
}

// The entries of a dict, each held, read before any Python code runs.
struct DictEntries {
  // A snapshot of a dict that holds strong references to its keys and values. Converting them can
  // run Python code, which might mutate the dict, and the snapshot keeps the objects alive while
  // that happens.
  PyObject* dict = nullptr;
  Py_ssize_t size = 0;
  std::vector<std::pair<PyRef, PyRef>> entries;

  // PyDict_Next yields borrowed references. They are taken as held references here, before any
  // Python code can run, and the recorded size is what `unchanged` later compares against.
  explicit DictEntries(PyObject* d) : dict(d), size(PyDict_Size(d)) {
    entries.reserve(static_cast<std::size_t>(size));
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(d, &pos, &key, &value)) entries.emplace_back(PyRef::borrow(key), PyRef::borrow(value));
  }

  // Whether the dict still has its size and `key`; RuntimeError otherwise.
  bool unchanged(PyObject* key) const {
    // A null `key` checks only the size; callers do this once after the last entry.
    if (PyDict_Size(dict) != size) return dict_changed("dictionary changed size during iteration");
    if (!key) return true;
    const int has = PyDict_Contains(dict, key);
    if (has < 0) return false;
    if (has == 0) return dict_changed("dictionary keys changed during iteration");
    return true;
  }
};

bool extract_dict(std::string_view arg, PyObject* obj) {
  // PyDict_Check also accepts subclasses of dict.
  if (PyDict_Check(obj)) return true;
  raise_cast_error(arg, obj, "dict");
  return false;
}

KestavoError no_signal_path() { return KestavoError::BuilderError("Expected a PySignal with a non-empty path."); }

// The signal path of an equation's key: a signal's own path, or the str
// attribute `path` of any other object.
Result<PyObject*> extract_signal_path(PyObject* key, std::string& out) {
  // An empty path on a signal key is refused with the same error as a key with no usable path
  // attribute. Success is returned as Py_None, which is not a new reference: the caller only tests
  // the result for non-null.
  if (is_signal(key)) {
    const std::string& path = record_of<SignalRecord>(key).port.path;
    if (path.empty()) return fail(no_signal_path());
    out = path;
    return Py_None;
  }
  PyRef attr = PyRef::steal(PyObject_GetAttrString(key, "path"));
  if (!attr) {
    // Only errors derived from Exception become the "no path" error. Other BaseException errors,
    // such as KeyboardInterrupt, pass unchanged. A `path` that is not a str raises the str
    // extraction error.
    if (!PyErr_ExceptionMatches(PyExc_Exception)) return nullptr;
    PyErr_Clear();
    return fail(no_signal_path());
  }
  std::string_view text;
  if (!extract_str("path", attr.get(), text)) return nullptr;
  if (text.empty()) return fail(no_signal_path());
  out = std::string(text);
  return Py_None;
}

template <EquationRole Role>
Result<PyObject*> equations(PyObject* mapping) {
  return with_current_builder(context_of(Role), [&](IrBuilder& builder) -> Result<PyObject*> {
    // Finds the block that takes equations of this role, and fails if there is none. The failure
    // happens inside with_current_builder, so it marks the builder failed.
    BlockIr* block = KS_TRY(equation_block(builder, Role));
    const DictEntries dict(mapping);
    for (const auto& [key, value] : dict.entries) {
      std::string path;
      // KS_TRY passes on a returned error, and the null test passes on a Python exception that was
      // raised.
      if (!KS_TRY(extract_signal_path(key.get(), path))) return nullptr;
      std::optional<ExprNode> expr = py_to_expr_node(value.get());
      if (!expr) return nullptr;
      // Each equation is stored as soon as it is converted. A later failure therefore leaves the
      // earlier entries of this dict in the block, and the builder is marked failed.
      if (!dict.unchanged(key.get())) return nullptr;
      // The builder is held: Python code run meanwhile cannot reach it, so
      // the block stays where it was.
      store_equation(*block, Role, std::move(path), std::move(*expr));
    }
    // Catches a size change made while converting the last entry, which the per-entry check ran
    // before.
    if (!dict.unchanged(nullptr)) return nullptr;
    Py_RETURN_NONE;
  });
}

constexpr Signature<1> kDynamics = one_required("_ks_dynamics", "mapping");
constexpr Signature<1> kConstrain = one_required("_ks_constrain", "mapping");
constexpr Signature<1> kNextStep = one_required("_ks_next_step", "mapping");
// The effects declaration names its argument `items`, unlike the three equation declarations.
constexpr Signature<1> kEffects = one_required("_ks_effects", "items");

Result<PyObject*> ks_dynamics(PyObject*, const Bound<1>& a) {
  if (!extract_dict("mapping", a[0])) return nullptr;
  return equations<EquationRole::Dynamics>(a[0]);
}

Result<PyObject*> ks_constrain(PyObject*, const Bound<1>& a) {
  if (!extract_dict("mapping", a[0])) return nullptr;
  return equations<EquationRole::Constraints>(a[0]);
}

Result<PyObject*> ks_next_step(PyObject*, const Bound<1>& a) {
  if (!extract_dict("mapping", a[0])) return nullptr;
  return equations<EquationRole::NextStep>(a[0]);
}

Result<PyObject*> ks_effects(PyObject*, const Bound<1>& a) {
  if (!extract_dict("items", a[0])) return nullptr;
  PyObject* mapping = a[0];
  // All items are converted first and handed to declare_effects in one call. A failed key or
  // expression therefore stores none of this call's effects.
  return with_current_builder("ks.effects", [&](IrBuilder& builder) -> Result<PyObject*> {
    const DictEntries dict(mapping);
    std::vector<std::pair<std::string, ExprNode>> items;
    items.reserve(dict.entries.size());
    for (const auto& [key, value] : dict.entries) {
      std::string_view name;
      // Effect keys must be str, unlike equation keys, which are signals or objects with a `path`.
      if (!extract_str("key", key.get(), name)) return nullptr;
      std::string owned(name);
      std::optional<ExprNode> expr = py_to_expr_node(value.get());
      if (!expr) return nullptr;
      if (!dict.unchanged(key.get())) return nullptr;
      items.emplace_back(std::move(owned), std::move(*expr));
    }
    if (!dict.unchanged(nullptr)) return nullptr;
    KS_TRY_VOID(declare_effects(builder, std::move(items)));
    Py_RETURN_NONE;
  });
}

// --- Jacobian queries -------------------------------------------------------------

constexpr Signature<3> kJacobian{.function = "_ks_jacobian",
                                 .names = {"output_signal", "wrt_signal", "name"},
                                 .positional = 2,
                                 .required_positional = 2};

// Both signals and the optional name are converted before the builder is looked up, so a bad
// argument leaves the builder unmarked.
Result<PyObject*> ks_jacobian(PyObject*, const Bound<3>& a) {
  const SignalRecord* output = nullptr;
  const SignalRecord* wrt = nullptr;
  if (!extract_signal("output_signal", a[0], output) || !extract_signal("wrt_signal", a[1], wrt)) return nullptr;
  std::optional<std::string> name;
  if (!extract_optional_text("name", a[2], name)) return nullptr;
  return declared_signal("ks.jacobian", [&](IrBuilder& builder) {
    return declare_jacobian(builder, *output, *wrt, std::move(name));
  });
}

// --- Resources ----------------------------------------------------------------------

constexpr Signature<11> kResource{.function = "_ks_resource",
                                  .names = {"path", "name", "kind", "data", "input_dims", "output_dim",
                                            "value_shape", "grid_shape", "method", "n_out", "output_shape"},
                                  .positional = 3,
                                  .required_positional = 3};

Result<std::optional<Dimension>> optional_dim(const std::optional<std::vector<std::uint64_t>>& sizes) {
  // Absent sizes give an absent dimension. Present sizes are converted by dim_from_vec, and its
  // error is passed on.
  if (!sizes) return std::optional<Dimension>();
  return std::optional<Dimension>(KS_TRY(dim_from_vec(*sizes)));
}

Result<PyObject*> ks_resource(PyObject*, const Bound<11>& a) {
  std::string_view path;
  std::string_view name;
  std::string_view kind;
  if (!extract_str("path", a[0], path) || !extract_str("name", a[1], name) || !extract_str("kind", a[2], kind)) {
    return nullptr;
  }
  // A data of None is treated the same as data that was not given.
  PyObject* data = a[3] == Py_None ? nullptr : a[3];
  std::optional<std::vector<std::vector<std::uint64_t>>> input_dims;
  if (a[4] && a[4] != Py_None) {
    PyObject* outer = a[4];
    // The same str rejection as extract_sizes, applied to the outer sequence. Each inner item then
    // goes through extract_sizes itself.
    if (PyUnicode_Check(outer)) return raise_type_error("argument 'input_dims': Can't extract `str` to `Vec`");
    if (!is_sequence(outer)) {
      if (PyErr_Occurred()) return nullptr;
      return raise_cast_error("input_dims", outer, "Sequence");
    }
    SequenceItems items;
    if (!items.read(outer)) return nullptr;
    input_dims.emplace();
    input_dims->reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      std::vector<std::uint64_t> sizes;
      // Converting an inner sequence may run Python code, so the outer snapshot is checked after
      // each item.
      if (!extract_sizes("input_dims", items.item(i).get(), sizes) || !items.unchanged()) return nullptr;
      input_dims->push_back(std::move(sizes));
    }
  }
  std::optional<std::vector<std::uint64_t>> output_dim, value_shape, grid_shape, output_shape;
  if (!extract_optional_sizes("output_dim", a[5], output_dim) ||
      !extract_optional_sizes("value_shape", a[6], value_shape) ||
      !extract_optional_sizes("grid_shape", a[7], grid_shape)) {
    return nullptr;
  }
  std::optional<std::string> method;
  if (!extract_optional_text("method", a[8], method)) return nullptr;
  std::optional<std::uint64_t> n_out;
  if (a[9] && a[9] != Py_None) {
    std::uint64_t n = 0;
    if (!extract_u64("n_out", a[9], n)) return nullptr;
    n_out = n;
  }
  if (!extract_optional_sizes("output_shape", a[10], output_shape)) return nullptr;

  // The kind is checked only after every argument has been converted, so an argument error is
  // raised before a kind error. "interpolator" is the only kind accepted.
  if (kind != "interpolator") return fail(KestavoError::InvalidResourceKind(std::string(kind)));
  ResourceIr resource;
  resource.path = std::string(path);
  resource.name = std::string(name);
  resource.kind = ResourceKind::Interpolator;
  if (data) {
    std::optional<JsonValue> value = py_to_json_value(data);
    if (!value) return nullptr;
    resource.data = std::move(*value);
  }
  if (input_dims) {
    // Everything up to this point runs before the builder is looked up. A conversion or dimension
    // error raised here leaves the builder untouched and not marked failed.
    for (const auto& sizes : *input_dims) resource.input_dims.push_back(KS_TRY(dim_from_vec(sizes)));
  }
  resource.output_dim = KS_TRY(optional_dim(output_dim));
  resource.value_shape = KS_TRY(optional_dim(value_shape));
  resource.grid_shape = KS_TRY(optional_dim(grid_shape));
  resource.output_shape = KS_TRY(optional_dim(output_shape));
  resource.method = std::move(method);
  resource.n_out = n_out;
  // Allocated before the builder is looked up. declare_resource does not return a Result, so once
  // the builder is found, nothing fails after the write.
  PreparedObject<ResourceRecord> result(TypeId::Resource);
  if (!result) return nullptr;
  return with_current_builder("ks.resource", [&](IrBuilder& builder) -> PyObject* {
    return result.fill(declare_resource(builder, std::move(resource)));
  });
}

}  // namespace

// --- `a >> b` ---------------------------------------------------------------------------

Result<PyObject*> signal_rshift(PyObject* a, PyObject* b) {
  // Returning NotImplemented when the left operand is not a signal lets Python try the right
  // operand's reflected operator.
  if (!is_signal(a)) Py_RETURN_NOTIMPLEMENTED;
  const SignalRecord* dst = nullptr;
  if (!extract_signal("other", b, dst)) return nullptr;
  PreparedObject<SignalRecord> result(TypeId::Signal);
  if (!result) return nullptr;
  // The destination's record is copied before the connection, so the copy cannot fail after the
  // connection has been made. The result carries the destination's record, which lets `a >> b >>
  // c` connect a to b and then b to c.
  SignalRecord copy = *dst;
  // A successful connect returns a new reference to None, which `done` releases.
  PyRef done = PyRef::steal(KS_TRY(connect(record_of<SignalRecord>(a), *dst)));
  if (!done) return nullptr;
  return result.fill(std::move(copy));
}

// The text before "--" in each docstring gives the Python signature shown by inspect; the
// keyword-only parts follow the `*`.
PyMethodDef ks_connect_def = fastcall_def<kConnect, ks_connect>(
    "_ks_connect(src_signal, dst_signal)\n--\n\nConnects a signal to a block input or subsystem input in the "
    "current system or subsystem; a temporary expression is lowered into a synthetic block first.");
PyMethodDef ks_constrain_def = fastcall_def<kConstrain, ks_constrain>(
    "_ks_constrain(mapping)\n--\n\nStores constraint expressions of the open block by signal path.");
PyMethodDef ks_dstate_def = fastcall_def<kDState, ks_port<kDState, PortRole::DState>>(
    "_ks_dstate(name, dim, *, default_value=None, dtype=\"Float\", unit=\"\", description=\"\")\n--\n\nDeclares "
    "a discrete state of the open block.");
PyMethodDef ks_dynamics_def = fastcall_def<kDynamics, ks_dynamics>(
    "_ks_dynamics(mapping)\n--\n\nStores time derivatives of the open block's states by state path.");
PyMethodDef ks_effects_def = fastcall_def<kEffects, ks_effects>(
    "_ks_effects(items)\n--\n\nDeclares effects by name: in a block, into the block; in a system or subsystem, "
    "each as an Effect block with its public path.");
PyMethodDef ks_input_def = fastcall_def<kInput, ks_port<kInput, PortRole::Input>>(
    "_ks_input(name, dim, *, dtype=\"Float\", unit=\"\", description=\"\")\n--\n\nDeclares an input of the open "
    "block, or of the current system or subsystem.");
PyMethodDef ks_jacobian_def = fastcall_def<kJacobian, ks_jacobian>(
    "_ks_jacobian(output_signal, wrt_signal, *, name=None)\n--\n\nDeclares a system-level tangent Jacobian query "
    "and returns the signal of its value.");
PyMethodDef ks_next_step_def = fastcall_def<kNextStep, ks_next_step>(
    "_ks_next_step(mapping)\n--\n\nStores next-step values of the open block's discrete states by state path.");
PyMethodDef ks_output_def = fastcall_def<kOutput, ks_port<kOutput, PortRole::Output>>(
    "_ks_output(name, signal, dim, *, dtype=\"Float\", unit=\"\", description=\"\")\n--\n\nDeclares an output of "
    "the open block computed by `signal`.");
PyMethodDef ks_param_def = fastcall_def<kParam, ks_port<kParam, PortRole::Param>>(
    "_ks_param(name, dim, *, default_value=None, dtype=\"Float\", unit=\"\", description=\"\")\n--\n\nDeclares a "
    "parameter of the open block.");
// Only `path`, `name` and `kind` are positional. The eight others are keyword-only, and leaving
// one out is the same as passing None.
PyMethodDef ks_resource_def = fastcall_def<kResource, ks_resource>(
    "_ks_resource(path, name, kind, *, data=None, input_dims=None, output_dim=None, value_shape=None, "
    "grid_shape=None, method=None, n_out=None, output_shape=None)\n--\n\nDeclares a resource in the current "
    "description and returns its handle.");
PyMethodDef ks_state_def = fastcall_def<kState, ks_port<kState, PortRole::State>>(
    "_ks_state(name, dim, *, default_value=None, manifold=\"Euclidean\", dtype=\"Float\", unit=\"\", "
    "description=\"\")\n--\n\nDeclares a continuous state of the open block.");
PyMethodDef ks_system_output_def = fastcall_def<kSystemOutput, ks_system_output>(
    "_ks_system_output(name, signal, dim, *, dtype=\"Float\", unit=\"\", description=\"\")\n--\n\nExports a "
    "signal as a public output of the current system or subsystem.");

}  // namespace kestavo::py
