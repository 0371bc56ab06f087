// The dict form of expression trees.

#include "python/authoring/expr_dict.hpp"

#include <algorithm>
#include <cstddef>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "codec/field_names.hpp"
#include "ir/expr_buffered.hpp"
#include "ir/expr_record.hpp"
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

// Never defined: the build error naming the field.
template <class Record, auto Member>
struct expr_dict_lacks_field;  // a node's dict has no value for this field's type: give the type a to_py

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
    PyObject* key = value ? interned_key(tag_key, kExprTag.tag_key) : nullptr;
    return key && PyDict_SetItem(d_, key, value.get()) == 0;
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

// Field I of variant T (its value `v`, of codec C) as the dict holds it.
template <class T, std::size_t I, class C = FieldCodec<T, I>, class V>
FieldValue field_py(const V& v, NodeDict& out) {
  if constexpr (kHolds<C> == NodeField::Sequence) {
    return out.children(v);
  } else if constexpr (kHolds<C> == NodeField::Kwargs) {
    return out.kwargs(v);
  } else if constexpr (kHolds<C> == NodeField::Single) {
    const ExprNode* child = node_of(v);
    if (!child) return std::nullopt;
    return out.child(*child);
  } else if constexpr (std::is_same_v<C, SelectorsCodec>) {
    return out.selectors(v);
  } else if constexpr (std::is_same_v<C, LiteralValueCodec>) {
    return out.value(v);
  } else if constexpr (kIsOptional<C>) {
    if (!v) return std::nullopt;
    return field_py<T, I, typename Unwrapped<C>::type>(*v, out);
  } else if constexpr (requires(DictContext& ctx) { to_py(v, ctx); }) {
    DictContext ctx;
    return to_py(v, ctx);
  } else {
    (void)expr_dict_lacks_field<T, kListMember<RecordFields<T>::fields, I>>{};
    return nullptr;
  }
}

// The entries of the fields of variant T, in the field list's order (the
// order every writer of nodes uses).
template <class T, class R, std::size_t... I>
bool fill_fields(const R& rec, NodeDict& out, std::index_sequence<I...>) {
  return (out.field<RecordLayout<T>::specs, I>(field_py<T, I>(variant_field<T, I>(rec), out)) && ...);
}

// Sets "kind" and then the fields of the node's kind.
bool fill(const ExprNode& node, NodeDict& out) {
  if (!out.tag(node.kind())) return false;
  return visit_variant(node.kind(), [&]<class T>(std::type_identity<T>) {
    return fill_fields<T>(seen_record<T>(node), out, std::make_index_sequence<RecordLayout<T>::size>{});
  });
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
