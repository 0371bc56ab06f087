// PyResource: the handle of a declared resource (a table that expressions
// evaluate at coordinates).

#include "python/authoring/resource.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "authoring/expr_signal.hpp"
#include "authoring/resource.hpp"
#include "ir/expr_json.hpp"
#include "python/call.hpp"
#include "python/convert.hpp"
#include "python/errors.hpp"
#include "python/native.hpp"
#include "python/authoring/signal.hpp"
#include "python/authoring/values.hpp"

namespace kestavo::py {

namespace {

// The ResourceRecord stored inside a PyResource object; valid only for objects of that class.
const ResourceRecord& resource_of(PyObject* self) { return record_of<ResourceRecord>(self); }

// Read-only attributes that read the record's fields directly; the empty entry ends the table.
PyGetSetDef resource_getset[] = {
    readonly("path", member<&ResourceRecord::path>, "The resource's key in the description."),
    readonly("name", member<&ResourceRecord::name>, "The resource's name."),
    readonly("kind", member<&ResourceRecord::kind>, "The resource kind: 'interpolator'."),
    {},
};

// Serializes the resource's expression node, which is the same node that calls pass under the
// 'resource' keyword.
PyObject* to_expr_json(PyObject* self) { return new_str(kestavo::to_expr_json(resource_of(self).to_expr_node())); }

PyMethodDef resource_methods[] = {
    noargs_def<to_expr_json>("to_expr_json", "to_expr_json($self)\n--\n\nThe resource node as compact JSON."),
    {},
};

PyObject* resource_repr(PyObject* self) { return new_str("Resource(" + resource_of(self).path + ")"); }

// Calling a resource builds a 'resource_call' expression signal. Each positional argument becomes
// a coordinate node in order, and the resource's own node is carried as the 'resource' keyword;
// shape and dtype are passed unset. A coordinate that fails to convert returns null with the
// exception that py_to_expr_node set, and no signal is made.
PyObject* call(PyObject* self, PyObject* args, PyObject* kwargs) {
  // kwargs may be null or an empty dict; both pass, and any keyword at all is refused.
  if (kwargs && PyDict_Size(kwargs) > 0) {
    return raise_error(KestavoError::TypeConversionError("Resource calls only accept positional coordinates."));
  }
  std::vector<ExprNode> coords;
  const Py_ssize_t n = PyTuple_Size(args);
  for (Py_ssize_t i = 0; i < n; ++i) {
    std::optional<ExprNode> node = py_to_expr_node(PyTuple_GetItem(args, i));
    if (!node) return nullptr;
    coords.push_back(std::move(*node));
  }
  ExprNode::Kwargs keywords;
  keywords.emplace("resource", resource_of(self).to_expr_node());
  Result<SignalRecord> made =
      make_expr_signal("resource_call", std::move(coords), std::move(keywords), std::nullopt, std::nullopt);
  if (!made) return raise_error(std::move(made).error());
  return new_signal(std::move(made).value());
}

}  // namespace

// The class holds a ResourceRecord per object; the Py_tp_call slot is what makes a resource
// callable like a function.
const ClassSpec resource_class{
    .id = TypeId::Resource, .name = "PyResource",
    .doc = "A declared resource, such as an interpolation table.",
    .define = [](TypeBuilder& t) {
      t.holds<ResourceRecord>()
          .getset(resource_getset)
          .methods(resource_methods)
          .repr(unary<resource_repr>)
          .slot<ternary<call>>(Py_tp_call);
    }};

}  // namespace kestavo::py
