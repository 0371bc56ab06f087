// PyExprNode, PyIndexItem and the expression dict form.

#include "python/plan/expr_node.hpp"

#include "python/authoring/expr_dict.hpp"

#include <optional>
#include <span>
#include <string>
#include <type_traits>

#include "ir/expr_buffered.hpp"
#include "ir/written_nodes.hpp"
#include "python/call.hpp"
#include "python/convert.hpp"
#include "python/native.hpp"
#include "python/json_value.hpp"
#include "python/record_form.hpp"

namespace kestavo::py {

namespace {

// None when the value is absent, else a Python int.
PyObject* optional_int(const std::optional<std::int64_t>& v) {
  if (!v) Py_RETURN_NONE;
  return PyLong_FromLongLong(*v);
}

// --- PyExprNode ----------------------------------------------------------------

const ExprNode& node_of(PyObject* self) { return record_of<ExprNode>(self); }

// A new reference to None: the shared fallback for fields a node's kind does not have.
PyObject* none() { Py_RETURN_NONE; }

// Each child becomes its own PyExprNode, in order.
PyObject* node_list(std::span<const ExprNode> nodes) {
  return new_list_of(nodes, [](const ExprNode& n) { return new_py_expr_node(n); });
}

// Routes enum names through fixed_text, so repeated kind texts share one interned str.
template <class Enum>
PyObject* name_text(Enum e) {
  return fixed_text(name_of(e));
}

using SignalView = ExprNode::SignalView;
using ExprView = ExprNode::ExprView;

// The view of a node of the kind `View` reads, or null.
template <class View>
auto view_if(const ExprNode& n) {
  // if constexpr picks the accessor for View. Only these five view types are covered, and the
  // result is tested like a pointer in field_of.
  if constexpr (std::is_same_v<View, SignalView>) return n.if_signal();
  if constexpr (std::is_same_v<View, ExprView>) return n.if_expr();
  if constexpr (std::is_same_v<View, ExprNode::Literal>) return n.if_literal();
  if constexpr (std::is_same_v<View, ExprNode::List>) return n.if_list();
  if constexpr (std::is_same_v<View, ExprNode::Resource>) return n.if_resource();
}

// A field of one kind of node, converted; None for nodes of other kinds.
template <auto Field, auto Convert>
PyObject* field_of(PyObject* self) {
  // MemberOf yields the type that declares the member, so &SignalView::unit calls if_signal. A
  // node of any other kind gives None.
  const auto view = view_if<typename detail::MemberOf<decltype(Field)>::Record>(node_of(self));
  return view ? Convert((*view).*Field) : none();
}

PyObject* get_kind(PyObject* self) { return fixed_text(name_of(node_of(self).kind())); }

// Signal and resource nodes both have a name; every other kind gives None.
PyObject* get_name(PyObject* self) {
  const ExprNode& n = node_of(self);
  if (const auto s = n.if_signal()) return new_str(s->name);
  if (const auto* r = n.if_resource()) return new_str(r->name);
  return none();
}

// Follows the same rule as get_name: signal and resource nodes only.
PyObject* get_path(PyObject* self) {
  const ExprNode& n = node_of(self);
  if (const auto s = n.if_signal()) return new_str(s->path);
  if (const auto* r = n.if_resource()) return new_str(r->path);
  return none();
}

// An expr node's dtype is optional and gives None when unstated; signal and literal nodes always
// have one.
PyObject* get_dtype(PyObject* self) {
  const ExprNode& n = node_of(self);
  if (const auto e = n.if_expr()) return e->dtype ? dtype_text(*e->dtype) : none();
  if (const auto s = n.if_signal()) return dtype_text(s->dtype);
  if (const auto* l = n.if_literal()) return dtype_text(l->dtype);
  return none();
}

PyObject* get_expr(PyObject* self) {
  const auto s = node_of(self).if_signal();
  return s && s->expr ? new_py_expr_node(*s->expr) : none();
}

// Checks the expr view, then the signal view; a node that is neither gives None.
PyObject* get_expr_id(PyObject* self) {
  const ExprNode& n = node_of(self);
  std::optional<std::string_view> id;
  if (const auto e = n.if_expr()) id = e->expr_id;
  if (const auto s = n.if_signal()) id = s->expr_id;
  return id ? new_str(*id) : none();
}

// Keyword text maps to a new PyExprNode per child.
PyObject* get_kwargs(PyObject* self) {
  const auto e = node_of(self).if_expr();
  if (!e) return none();
  return new_text_dict(e->kwargs, [](const ExprNode& child) { return new_py_expr_node(child); });
}

// An expr node's shape is optional, a literal's always present; other kinds give None.
PyObject* get_shape(PyObject* self) {
  const ExprNode& n = node_of(self);
  if (const auto e = n.if_expr()) return e->shape ? new_dim_list(*e->shape) : none();
  if (const auto* l = n.if_literal()) return new_dim_list(l->shape);
  return none();
}

// Each selector is copied into its own PyIndexItem.
PyObject* get_index_items(PyObject* self) {
  const auto* idx = node_of(self).if_index();
  if (!idx) return none();
  return new_list_of(idx->items, [](const IndexItem& item) { return new_native(TypeId::IndexItem, IndexItem(item)); });
}

// Converted on every access, so changing the returned object leaves the node unchanged.
PyObject* get_value(PyObject* self) {
  const auto* l = node_of(self).if_literal();
  return l ? json_value_to_py(l->value) : none();
}

// Unlike value, a resource node gets a new empty dict here instead of None.
PyObject* get_data(PyObject* self) {
  const ExprNode& n = node_of(self);
  if (const auto* l = n.if_literal()) return json_value_to_py(l->value);
  if (n.is_resource()) return PyDict_New();
  return none();
}

// ExprDictForm::View selects the layout to_dict documents.
PyObject* to_dict(PyObject* self) { return expr_node_to_py(node_of(self), ExprDictForm::View); }

PyMethodDef expr_node_methods[] = {
    noargs_def<to_dict>("to_dict",
                        "to_dict($self)\n--\n\nThe whole tree as nested dicts: \"kind\" first, then the fields of "
                        "the node's kind; absent optional fields are left out."),
    {},
};

PyGetSetDef expr_node_getset[] = {
    readonly("kind", getter<get_kind>, "The node kind: 'list', 'index', 'expr', 'signal', 'literal' or 'resource'."),
    readonly("name", getter<get_name>, "The name of a signal or resource node; None for other kinds."),
    readonly("path", getter<get_path>, "The path of a signal or resource node; None for other kinds."),
    readonly("signal_kind", getter<field_of<&SignalView::signal_kind, name_text<SignalKind>>>,
             "The signal kind text of a signal node ('input', 'state', ...); None for other kinds."),
    readonly("dim", getter<field_of<&SignalView::dim, new_dim_list>>,
             "The shape of a signal node as a list ([1] for a scalar); None otherwise."),
    readonly("dtype", getter<get_dtype>,
             "'Float' or 'Bool' for signal and literal nodes, and for expr nodes that state one; None otherwise."),
    readonly("unit", getter<field_of<&SignalView::unit, new_str>>, "The unit of a signal node; None for other kinds."),
    readonly("description", getter<field_of<&SignalView::description, new_str>>,
             "The description of a signal node; None for other kinds."),
    readonly("expr", getter<get_expr>,
             "The expression bound to a signal node as a new PyExprNode; None when none is bound or for other kinds."),
    readonly("expr_id", getter<get_expr_id>,
             "The expression id of an expr or signal node; None when it has none or for other kinds."),
    readonly("op", getter<field_of<&ExprView::op, new_str>>, "The operation name of an expr node; None for other kinds."),
    readonly("args", getter<field_of<&ExprView::args, node_list>>,
             "A new list of PyExprNode, the arguments of an expr node in order; None for other kinds."),
    readonly("kwargs", getter<get_kwargs>,
             "A new dict from keyword to PyExprNode for an expr node; None for other kinds."),
    readonly("shape", getter<get_shape>,
             "The shape list of a literal node, or of an expr node that states one; None otherwise."),
    readonly("value", getter<get_value>, "The value of a literal node as a Python object; None for other kinds."),
    readonly("items", getter<field_of<&ExprNode::List::items, node_list>>,
             "A new list of PyExprNode, the items of a list node; None for other kinds (index nodes: index_items)."),
    readonly("index_items", getter<get_index_items>,
             "A new list of PyIndexItem, the selectors of an index node; None for other kinds."),
    readonly("resource_kind", getter<field_of<&ExprNode::Resource::resource_kind, name_text<ResourceKind>>>,
             "'interpolator' for a resource node; None for other kinds."),
    readonly("data", getter<get_data>,
             "The value of a literal node, converted afresh; a new empty dict for a resource node; None otherwise."),
    {},
};

// --- PyIndexItem -------------------------------------------------------------------

const IndexItem& item_of(PyObject* self) { return record_of<IndexItem>(self); }

// Both item kind texts, 'integer' and 'slice', are fixed texts, so the str is interned and shared.
PyObject* item_kind(PyObject* self) { return fixed_text(name_of(item_of(self).kind())); }
// Only integer selectors have a position; slices give None.
PyObject* item_value(PyObject* self) {
  const IndexItem& item = item_of(self);
  return item.is_integer() ? PyLong_FromLongLong(item.value()) : none();
}
// start, stop and step are each optional; an absent part gives None.
PyObject* item_start(PyObject* self) { return optional_int(item_of(self).start()); }
PyObject* item_stop(PyObject* self) { return optional_int(item_of(self).stop()); }
PyObject* item_step(PyObject* self) { return optional_int(item_of(self).step()); }

PyGetSetDef index_item_getset[] = {
    readonly("kind", getter<item_kind>, "'integer' or 'slice'."),
    readonly("value", getter<item_value>, "The position of an integer selector; None for a slice."),
    readonly("start", getter<item_start>, "The start of a slice, None when it has none or for an integer."),
    readonly("stop", getter<item_stop>, "The stop of a slice, None when it has none or for an integer."),
    readonly("step", getter<item_step>, "The step of a slice, None when it has none or for an integer."),
    {},
};

}  // namespace

// Wraps a copy of the node handle in a new PyExprNode object.
PyObject* new_py_expr_node(const ExprNode& node) { return new_native(TypeId::ExprNode, ExprNode(node)); }

const ClassSpec expr_node_class{
    .id = TypeId::ExprNode, .name = "PyExprNode",
    .doc = "A read-only view of one expression node: one getter per field of any node kind (None where the kind lacks "
           "the field) and to_dict.",
    .define = [](TypeBuilder& t) { t.holds<ExprNode>().methods(expr_node_methods).getset(expr_node_getset); }};

const ClassSpec index_item_class{
    .id = TypeId::IndexItem, .name = "PyIndexItem",
    .doc = "One static selector of an index node: an integer position or a slice.",
    .define = [](TypeBuilder& t) { t.holds<IndexItem>().getset(index_item_getset); }};

}  // namespace kestavo::py
