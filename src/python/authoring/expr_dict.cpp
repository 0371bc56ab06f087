// The dict form of expression trees.

#include "python/authoring/expr_dict.hpp"

#include <algorithm>
#include <cstddef>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ir/expr_buffered.hpp"
#include "ir/selector_record.hpp"
#include "ir/written_nodes.hpp"
#include "python/errors.hpp"
#include "python/json_value.hpp"
#include "python/record_form.hpp"
#include "python/py_ref.hpp"

namespace kestavo::py {

template <>
struct PyForm<IntegerSelectorFields> {};
template <>
struct PyForm<SliceSelectorFields> {};

namespace {

// A dict made and placed in its parent, whose entries are still to be set.
struct Pending {
  const ExprNode* node;
  PyObject* dict;  // borrowed: the result owns it
};

// The selector's tag entry, then its variant's fields.
PyObject* selector_to_py(const IndexItem& item) {
  static PyObject* tag_key = nullptr;
  PyRef d = PyRef::steal(PyDict_New());
  PyRef tag = d ? PyRef::steal(fixed_text(name_of(item.kind()))) : PyRef();
  PyObject* key = tag ? interned_key(tag_key, kSelectorTagKey) : nullptr;
  if (!key || PyDict_SetItem(d.get(), key, tag.get()) < 0) return nullptr;
  DictContext ctx;
  const bool filled = item.is_integer()
                          ? fill_record_dict(d.get(), IntegerSelectorFields{item.value()}, ctx)
                          : fill_record_dict(d.get(), SliceSelectorFields{item.start(), item.stop(), item.step()}, ctx);
  return filled ? d.release() : nullptr;
}

// The interned key of field `i` of a variant's field table.
template <const auto& Fields>
PyObject* field_key(std::size_t i) {
  static PyObject* keys[Fields.size()] = {};
  return interned_key(keys[i], Fields[i].name);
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
  bool tag(ExprNode::Kind kind) {
    static PyObject* tag_key = nullptr;
    PyRef value = PyRef::steal(fixed_text(name_of(kind)));
    PyObject* key = value ? interned_key(tag_key, kSelectorTagKey) : nullptr;
    return key && PyDict_SetItem(d_, key, value.get()) == 0;
  }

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
    return new_text_dict(kwargs, [&](const ExprNode& node) { return child(node); });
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
          case ExprField::op: return new_str(e.op);
          case ExprField::args: return out.children(e.args);
          case ExprField::kwargs: return out.kwargs(e.kwargs);
          case ExprField::shape: return optional_field(e.shape, new_dim_list);
          case ExprField::dtype: return optional_field(e.dtype, dtype_text);
          case ExprField::expr_id: return optional_field(e.expr_id, new_str);
        }
        return nullptr;
      });
    }
    case ExprNode::Kind::Signal: {
      const ExprNode::SignalView s = node.as_signal();
      return out.fields<kSignalFields>([&](std::size_t i) -> FieldValue {
        switch (i) {
          case SignalField::name: return new_str(s.name);
          case SignalField::path: return new_str(s.path);
          case SignalField::signal_kind: return fixed_text(name_of(s.signal_kind));
          case SignalField::dim: return new_dim_list(s.dim);
          case SignalField::dtype: return dtype_text(s.dtype);
          case SignalField::unit: return new_str(s.unit);
          case SignalField::description: return new_str(s.description);
          case SignalField::expr: return s.expr ? FieldValue(out.child(*s.expr)) : std::nullopt;
          case SignalField::expr_id: return optional_field(s.expr_id, new_str);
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
          case ResourceField::path: return new_str(r.path);
          case ResourceField::name: return new_str(r.name);
          case ResourceField::resource_kind: return fixed_text(name_of(r.resource_kind));
          case ResourceField::output_dim: return optional_field(r.output_dim, new_dim_list);
        }
        return nullptr;
      });
    }
  }
  return true;
}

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

PyObject* to_py(const SortedMap<std::string, ExprNode>& exprs, DictContext& ctx) {
  if (!ctx.include_exprs) return PyDict_New();
  return new_text_dict(exprs, [](const ExprNode& node) { return expr_tree_to_py(node, ExprDictForm::View); });
}

}  // namespace kestavo::py
