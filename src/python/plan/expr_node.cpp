// PyExprNode, PyIndexItem and the expression dict form.

#include "python/plan/expr_node.hpp"

#include <algorithm>
#include <cstddef>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ir/expr_buffered.hpp"
#include "ir/written_nodes.hpp"
#include "python/call.hpp"
#include "python/convert.hpp"
#include "python/errors.hpp"
#include "python/native.hpp"
#include "python/plan/conversions.hpp"
#include "python/plan/dict_keys.hpp"
#include "python/plan/json_value.hpp"
#include "python/plan/plan_view_values.hpp"
#include "python/py_ref.hpp"

namespace kestavo::py {

namespace {

PyObject* text(std::string_view s) { return new_str(s); }
PyObject* dtype_text(DType t) { return fixed_text(to_string(t)); }
PyObject* optional_int(const std::optional<std::int64_t>& v) {
  if (!v) Py_RETURN_NONE;
  return PyLong_FromLongLong(*v);
}

// --- The dict form -----------------------------------------------------------------

// A dict made and placed in its parent, whose entries are still to be set.
struct Pending {
  const ExprNode* node;
  PyObject* dict;  // borrowed: the result owns it
};

PyObject* selector_to_py(const IndexItem& item) {
  PyRef d = PyRef::steal(PyDict_New());
  if (!d || !put(d.get(), Key::kind, fixed_text(name_of(item.kind())))) return nullptr;
  if (item.is_integer()) {
    if (!put(d.get(), Key::value, PyLong_FromLongLong(item.value()))) return nullptr;
  } else if (!put(d.get(), Key::start, optional_int(item.start())) ||
             !put(d.get(), Key::stop, optional_int(item.stop())) ||
             !put(d.get(), Key::step, optional_int(item.step()))) {
    return nullptr;
  }
  return d.release();
}

// The interned key of field `i` of a variant's field table.
template <const auto& Fields>
PyObject* field_key(std::size_t i) {
  static PyObject* keys[Fields.size()] = {};
  PyObject*& slot = keys[i];
  if (!slot) {
    slot = new_str(Fields[i].name);
    if (slot) PyUnicode_InternInPlace(&slot);
  }
  return slot;
}

// A field's value: nothing when an optional field is absent; otherwise a
// new reference, null on failure.
using FieldValue = std::optional<PyObject*>;

// One node's entries being set. Child nodes get empty dicts in place,
// queued in the order they are met.
class NodeDict {
 public:
  NodeDict(PyObject* dict, ExprDictForm form, std::vector<Pending>& queue) : d_(dict), form_(form), queue_(queue) {}

  // The tag entry, first.
  bool tag(ExprNode::Kind kind) { return put(d_, Key::kind, fixed_text(name_of(kind))); }

  // The entries of the fields of `Fields`, in the table's order (the order
  // every writer of nodes uses); value_of(i) gives field i.
  template <const auto& Fields, class ValueOf>
  bool fields(ValueOf&& value_of) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (field<Fields, I>(value_of(I)) && ...);
    }(std::make_index_sequence<Fields.size()>{});
  }

  // Sets field I to `v`, taking it over: an absent field is left out or
  // None.
  template <const auto& Fields, std::size_t I>
  bool field(const FieldValue& v) {
    PyObject* value = nullptr;
    if (v) {
      value = *v;
      if (!value) return false;
    } else if (form_ == ExprDictForm::Written) {
      value = Py_NewRef(Py_None);
    } else {
      return true;
    }
    PyObject* key = field_key<Fields>(I);
    const int rc = key ? PyDict_SetItem(d_, key, value) : -1;
    Py_DECREF(value);
    return rc == 0;
  }

  // A new empty dict for `child`, queued.
  PyObject* child(const ExprNode& node) {
    PyObject* d = PyDict_New();
    if (d) queue_.push_back({&node, d});
    return d;
  }

  PyObject* children(std::span<const ExprNode> nodes) {
    return new_list(nodes.size(), [&](std::size_t i) { return child(nodes[i]); });
  }

  PyObject* kwargs(const ExprNode::Kwargs& kwargs) {
    PyRef d = PyRef::steal(PyDict_New());
    if (!d) return nullptr;
    for (const auto& [name, node] : kwargs) {
      PyRef k = PyRef::steal(text(name));
      PyRef v = k ? PyRef::steal(child(node)) : PyRef();
      if (!v || PyDict_SetItem(d.get(), k.get(), v.get()) < 0) return nullptr;
    }
    return d.release();
  }

  PyObject* selectors(const std::vector<IndexItem>& items) {
    return new_list(items.size(), [&](std::size_t i) { return selector_to_py(items[i]); });
  }

  PyObject* value(const JsonValue& v) {
    return json_value_to_py(v, form_ == ExprDictForm::Written ? JsonNumberForm::AsWritten : JsonNumberForm::Nearest);
  }

 private:
  PyObject* d_;
  ExprDictForm form_;
  std::vector<Pending>& queue_;
};

template <class T, class Make>
FieldValue optional_field(const std::optional<T>& v, Make&& make) {
  if (!v) return std::nullopt;
  return make(*v);
}

PyObject* dim_list(const Dimension& dim) { return new_dim_list(dim); }
PyObject* string_text(std::string_view s) { return text(s); }

// Sets "kind" and then the fields of the node's kind.
bool fill(const ExprNode& node, NodeDict& out) {
  if (!out.tag(node.kind())) return false;
  switch (node.kind()) {
    case ExprNode::Kind::List:
      return out.fields<kListFields>([&](std::size_t) -> FieldValue { return out.children(node.as_list().items); });
    case ExprNode::Kind::Index:
      return out.fields<kIndexFields>([&](std::size_t) -> FieldValue { return out.selectors(node.as_index().items); });
    case ExprNode::Kind::Expr: {
      const ExprNode::ExprView e = node.as_expr();
      return out.fields<kExprFields>([&](std::size_t i) -> FieldValue {
        switch (i) {
          case ExprField::op: return text(e.op);
          case ExprField::args: return out.children(e.args);
          case ExprField::kwargs: return out.kwargs(e.kwargs);
          case ExprField::shape: return optional_field(e.shape, dim_list);
          case ExprField::dtype: return optional_field(e.dtype, dtype_text);
          case ExprField::expr_id: return optional_field(e.expr_id, string_text);
        }
        return nullptr;
      });
    }
    case ExprNode::Kind::Signal: {
      const ExprNode::SignalView s = node.as_signal();
      return out.fields<kSignalFields>([&](std::size_t i) -> FieldValue {
        switch (i) {
          case SignalField::name: return text(s.name);
          case SignalField::path: return text(s.path);
          case SignalField::signal_kind: return fixed_text(name_of(s.signal_kind));
          case SignalField::dim: return new_dim_list(s.dim);
          case SignalField::dtype: return dtype_text(s.dtype);
          case SignalField::unit: return text(s.unit);
          case SignalField::description: return text(s.description);
          case SignalField::expr: return s.expr ? FieldValue(out.child(*s.expr)) : std::nullopt;
          case SignalField::expr_id: return optional_field(s.expr_id, string_text);
        }
        return nullptr;
      });
    }
    case ExprNode::Kind::Literal: {
      const ExprNode::Literal& l = node.as_literal();
      return out.fields<kLiteralFields>([&](std::size_t i) -> FieldValue {
        switch (i) {
          case LiteralField::dtype: return dtype_text(l.dtype);
          case LiteralField::shape: return new_dim_list(l.shape);
          case LiteralField::value: return out.value(l.value);
        }
        return nullptr;
      });
    }
    case ExprNode::Kind::Resource: {
      const ExprNode::Resource& r = node.as_resource();
      return out.fields<kResourceFields>([&](std::size_t i) -> FieldValue {
        switch (i) {
          case ResourceField::path: return text(r.path);
          case ResourceField::name: return text(r.name);
          case ResourceField::resource_kind: return fixed_text(name_of(r.resource_kind));
          case ResourceField::output_dim: return optional_field(r.output_dim, dim_list);
        }
        return nullptr;
      });
    }
  }
  return true;
}

// --- PyExprNode ----------------------------------------------------------------

const ExprNode& node_of(PyObject* self) { return record_of<ExprNode>(self); }

PyObject* none() { Py_RETURN_NONE; }

PyObject* node_list(std::span<const ExprNode> nodes) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(nodes.size())));
  if (!list) return nullptr;
  Py_ssize_t i = 0;
  for (const ExprNode& n : nodes) {
    PyObject* view = new_py_expr_node(n);
    if (!view) return nullptr;
    PyList_SetItem(list.get(), i++, view);
  }
  return list.release();
}

PyObject* get_kind(PyObject* self) { return fixed_text(name_of(node_of(self).kind())); }

PyObject* get_name(PyObject* self) {
  const ExprNode& n = node_of(self);
  if (const auto s = n.if_signal()) return text(s->name);
  if (const auto* r = n.if_resource()) return text(r->name);
  return none();
}

PyObject* get_path(PyObject* self) {
  const ExprNode& n = node_of(self);
  if (const auto s = n.if_signal()) return text(s->path);
  if (const auto* r = n.if_resource()) return text(r->path);
  return none();
}

PyObject* get_signal_kind(PyObject* self) {
  const auto s = node_of(self).if_signal();
  return s ? fixed_text(name_of(s->signal_kind)) : none();
}

PyObject* get_dim(PyObject* self) {
  const auto s = node_of(self).if_signal();
  return s ? new_dim_list(s->dim) : none();
}

PyObject* get_dtype(PyObject* self) {
  const ExprNode& n = node_of(self);
  if (const auto e = n.if_expr()) return e->dtype ? dtype_text(*e->dtype) : none();
  if (const auto s = n.if_signal()) return dtype_text(s->dtype);
  if (const auto* l = n.if_literal()) return dtype_text(l->dtype);
  return none();
}

PyObject* get_unit(PyObject* self) {
  const auto s = node_of(self).if_signal();
  return s ? text(s->unit) : none();
}

PyObject* get_description(PyObject* self) {
  const auto s = node_of(self).if_signal();
  return s ? text(s->description) : none();
}

PyObject* get_expr(PyObject* self) {
  const auto s = node_of(self).if_signal();
  return s && s->expr ? new_py_expr_node(*s->expr) : none();
}

PyObject* get_expr_id(PyObject* self) {
  const ExprNode& n = node_of(self);
  std::optional<std::string_view> id;
  if (const auto e = n.if_expr()) id = e->expr_id;
  if (const auto s = n.if_signal()) id = s->expr_id;
  return id ? text(*id) : none();
}

PyObject* get_op(PyObject* self) {
  const auto e = node_of(self).if_expr();
  return e ? text(e->op) : none();
}

PyObject* get_args(PyObject* self) {
  const auto e = node_of(self).if_expr();
  return e ? node_list(e->args) : none();
}

PyObject* get_kwargs(PyObject* self) {
  const auto e = node_of(self).if_expr();
  if (!e) return none();
  PyRef d = PyRef::steal(PyDict_New());
  if (!d) return nullptr;
  for (const auto& [name, child] : e->kwargs) {
    PyRef k = PyRef::steal(text(name));
    PyRef v = k ? PyRef::steal(new_py_expr_node(child)) : PyRef();
    if (!v || PyDict_SetItem(d.get(), k.get(), v.get()) < 0) return nullptr;
  }
  return d.release();
}

PyObject* get_shape(PyObject* self) {
  const ExprNode& n = node_of(self);
  if (const auto e = n.if_expr()) return e->shape ? new_dim_list(*e->shape) : none();
  if (const auto* l = n.if_literal()) return new_dim_list(l->shape);
  return none();
}

PyObject* get_value(PyObject* self) {
  const auto* l = node_of(self).if_literal();
  return l ? json_value_to_py(l->value) : none();
}

PyObject* get_items(PyObject* self) {
  const auto* l = node_of(self).if_list();
  return l ? node_list(l->items) : none();
}

PyObject* get_index_items(PyObject* self) {
  const auto* idx = node_of(self).if_index();
  if (!idx) return none();
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(idx->items.size())));
  if (!list) return nullptr;
  Py_ssize_t i = 0;
  for (const IndexItem& item : idx->items) {
    PyObject* view = new_native(TypeId::IndexItem, IndexItem(item));
    if (!view) return nullptr;
    PyList_SetItem(list.get(), i++, view);
  }
  return list.release();
}

PyObject* get_resource_kind(PyObject* self) {
  const auto* r = node_of(self).if_resource();
  return r ? fixed_text(name_of(r->resource_kind)) : none();
}

PyObject* get_data(PyObject* self) {
  const ExprNode& n = node_of(self);
  if (const auto* l = n.if_literal()) return json_value_to_py(l->value);
  if (n.is_resource()) return PyDict_New();
  return none();
}

PyObject* to_dict(PyObject* self) { return expr_node_to_py(node_of(self), ExprDictForm::View); }

PyMethodDef expr_node_methods[] = {
    noargs_def<to_dict>("to_dict",
                        "to_dict($self)\n--\n\nThe whole tree as nested dicts: \"kind\" first, then the fields of "
                        "the node's kind; absent optional fields are left out."),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef expr_node_getset[] = {
    {"kind", getter<get_kind>, nullptr,
     "The node kind: 'list', 'index', 'expr', 'signal', 'literal' or 'resource'.", nullptr},
    {"name", getter<get_name>, nullptr, "The name of a signal or resource node; None for other kinds.", nullptr},
    {"path", getter<get_path>, nullptr, "The path of a signal or resource node; None for other kinds.", nullptr},
    {"signal_kind", getter<get_signal_kind>, nullptr,
     "The signal kind text of a signal node ('input', 'state', ...); None for other kinds.", nullptr},
    {"dim", getter<get_dim>, nullptr, "The shape of a signal node as a list ([1] for a scalar); None otherwise.",
     nullptr},
    {"dtype", getter<get_dtype>, nullptr,
     "'Float' or 'Bool' for signal and literal nodes, and for expr nodes that state one; None otherwise.",
     nullptr},
    {"unit", getter<get_unit>, nullptr, "The unit of a signal node; None for other kinds.", nullptr},
    {"description", getter<get_description>, nullptr, "The description of a signal node; None for other kinds.",
     nullptr},
    {"expr", getter<get_expr>, nullptr,
     "The expression bound to a signal node as a new PyExprNode; None when none is bound or for other kinds.",
     nullptr},
    {"expr_id", getter<get_expr_id>, nullptr,
     "The expression id of an expr or signal node; None when it has none or for other kinds.", nullptr},
    {"op", getter<get_op>, nullptr, "The operation name of an expr node; None for other kinds.", nullptr},
    {"args", getter<get_args>, nullptr,
     "A new list of PyExprNode, the arguments of an expr node in order; None for other kinds.", nullptr},
    {"kwargs", getter<get_kwargs>, nullptr,
     "A new dict from keyword to PyExprNode for an expr node; None for other kinds.", nullptr},
    {"shape", getter<get_shape>, nullptr,
     "The shape list of a literal node, or of an expr node that states one; None otherwise.", nullptr},
    {"value", getter<get_value>, nullptr, "The value of a literal node as a Python object; None for other kinds.",
     nullptr},
    {"items", getter<get_items>, nullptr,
     "A new list of PyExprNode, the items of a list node; None for other kinds (index nodes: index_items).",
     nullptr},
    {"index_items", getter<get_index_items>, nullptr,
     "A new list of PyIndexItem, the selectors of an index node; None for other kinds.", nullptr},
    {"resource_kind", getter<get_resource_kind>, nullptr,
     "'interpolator' for a resource node; None for other kinds.", nullptr},
    {"data", getter<get_data>, nullptr,
     "The value of a literal node, converted afresh; a new empty dict for a resource node; None otherwise.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// --- PyIndexItem -------------------------------------------------------------------

const IndexItem& item_of(PyObject* self) { return record_of<IndexItem>(self); }

PyObject* item_kind(PyObject* self) { return fixed_text(name_of(item_of(self).kind())); }
PyObject* item_value(PyObject* self) {
  const IndexItem& item = item_of(self);
  return item.is_integer() ? PyLong_FromLongLong(item.value()) : none();
}
PyObject* item_start(PyObject* self) { return optional_int(item_of(self).start()); }
PyObject* item_stop(PyObject* self) { return optional_int(item_of(self).stop()); }
PyObject* item_step(PyObject* self) { return optional_int(item_of(self).step()); }

PyGetSetDef index_item_getset[] = {
    {"kind", getter<item_kind>, nullptr, "'integer' or 'slice'.", nullptr},
    {"value", getter<item_value>, nullptr, "The position of an integer selector; None for a slice.", nullptr},
    {"start", getter<item_start>, nullptr, "The start of a slice, None when it has none or for an integer.",
     nullptr},
    {"stop", getter<item_stop>, nullptr, "The stop of a slice, None when it has none or for an integer.", nullptr},
    {"step", getter<item_step>, nullptr, "The step of a slice, None when it has none or for an integer.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

PyObject* expr_tree_to_py(const ExprNode& root, ExprDictForm form) {
  try {
    PyRef out = PyRef::steal(PyDict_New());
    if (!out) return nullptr;
    // Last in, first out: each node's children are queued in order, then
    // reversed, so the first child's whole subtree is filled before the next.
    std::vector<Pending> stack{{&root, out.get()}};
    while (!stack.empty()) {
      const Pending next = stack.back();
      stack.pop_back();
      const std::size_t first = stack.size();
      NodeDict dict(next.dict, form, stack);
      if (!fill(*next.node, dict)) return nullptr;
      std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
    }
    return out.release();
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  }
}

PyObject* expr_node_to_py(const ExprNode& root, ExprDictForm form) {
  // Counted first: a small shared graph can stand for a tree far too large
  // to build.
  if (auto within = check_written_nodes(root); !within.ok()) return raise_error(std::move(within).error());
  return expr_tree_to_py(root, form);
}

PyObject* new_py_expr_node(const ExprNode& node) { return new_native(TypeId::ExprNode, ExprNode(node)); }

const ClassSpec expr_node_class{TypeId::ExprNode, "PyExprNode",
                                "A read-only view of one expression node: one getter per field of any node "
                                "kind (None where the kind lacks the field) and to_dict.",
                                [](TypeBuilder& t) {
                                  t.holds<ExprNode>().methods(expr_node_methods).getset(expr_node_getset);
                                }};

const ClassSpec index_item_class{TypeId::IndexItem, "PyIndexItem",
                                 "One static selector of an index node: an integer position or a slice.",
                                 [](TypeBuilder& t) { t.holds<IndexItem>().getset(index_item_getset); }};

}  // namespace kestavo::py
