// Operation registry queries: get_op_spec, registered_ops_json and the
// PyOpSpec record they return.

#include "python/authoring/registry_queries.hpp"

#include <string>

#include "error/kestavo_error.hpp"
#include "ir/op_registry.hpp"
#include "ir/op_registry_json.hpp"
#include "python/call.hpp"
#include "python/convert.hpp"
#include "python/native.hpp"

namespace kestavo::py {

namespace {

// The record holds static texts only, so a plain copy.
const OpSpec& spec_of(PyObject* self) { return record_of<OpSpec>(self); }

// Some("power") / None, as an optional text's debug form.
void append_debug_text(std::string& out, std::string_view s) {
  // Only double quotes and backslashes are escaped, each with a preceding backslash. For example,
  // the text a"b is written as "a\"b".
  out += '"';
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

// For an alias of y, this gives PyOpSpec(name='x', lowering='alias', backend_name=Some("y")). The
// name is inserted without escaping.
PyObject* op_spec_repr(PyObject* self) {
  const OpSpec& spec = spec_of(self);
  std::string out = "PyOpSpec(name='";
  out.append(spec.name).append("', lowering='").append(to_string(spec.lowering)).append("', backend_name=");
  if (spec.backend_name) {
    out += "Some(";
    append_debug_text(out, *spec.backend_name);
    out += ')';
  } else {
    out += "None";
  }
  out += ')';
  return new_str(out);
}

PyGetSetDef op_spec_getset[] = {
    readonly("name", member<&OpSpec::name>, "The operation name, as registered."),
    readonly("lowering", member<&OpSpec::lowering>, "How the operation is lowered: 'builtin', 'backend' or 'alias'."),
    readonly("backend_name", member<&OpSpec::backend_name>,
             "The operation an alias stands for, or the backend's own name; None otherwise."),
    {},
};

constexpr Signature<1> kGetOpSpec = one_required("get_op_spec", "name");

// A name that is not a str returns null with extract_str's exception set. An unregistered name
// fails with InvalidOperation, which get_op_spec_def's docstring describes as a ValueError.
Result<PyObject*> get_op_spec(PyObject*, const Bound<1>& args) {
  std::string_view name;
  if (!extract_str("name", args[0], name)) return nullptr;
  const OpSpec* spec = find_op(name);
  if (!spec) return fail(KestavoError::InvalidOperation(std::string(name)));
  // The new object holds its own OpSpec copied from the registry entry.
  return new_native(TypeId::OpSpec, OpSpec(*spec));
}

// The JSON text comes from kestavo::registered_ops_json on every call and is returned as a new
// str.
PyObject* registered_ops_json(PyObject*) { return new_str(kestavo::registered_ops_json()); }

}  // namespace

const ClassSpec op_spec_class{
    .id = TypeId::OpSpec, .name = "PyOpSpec",
    .doc = "The registry entry of one operation: its name, how it is lowered and its backend or alias name.",
    .define = [](TypeBuilder& t) { t.holds<OpSpec>().getset(op_spec_getset).repr(unary<op_spec_repr>); }};

// kGetOpSpec gives the function exactly one required argument, "name", and the docstring's first
// line is its text signature.
PyMethodDef get_op_spec_def = fastcall_def<kGetOpSpec, get_op_spec>(
    "get_op_spec(name)\n--\n\nThe registry entry of the operation `name` as a PyOpSpec; ValueError when no such "
    "operation is registered.");

PyMethodDef registered_ops_json_def = noargs_def<registered_ops_json>(
    "registered_ops_json",
    "registered_ops_json()\n--\n\nA JSON array of every registered operation name, in ascending order.");

}  // namespace kestavo::py
