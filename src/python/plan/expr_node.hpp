#pragma once
// PyExprNode and PyIndexItem: read-only views of expression trees, and the
// conversion of a tree into nested dicts.
//
// A view holds a handle to the immutable shared node, so making one, and
// reading `args`, `kwargs`, `items` or `expr`, costs O(what is shown), never
// a copy of a subtree. Nothing can change a node, so the views behave as
// owners of deep copies.

#include "ir/expr.hpp"
#include "python/py.hpp"
#include "python/type_builder.hpp"

namespace kestavo::py {

extern const ClassSpec expr_node_class;
extern const ClassSpec index_item_class;

// A new PyExprNode sharing `node`; null with the exception set.
PyObject* new_py_expr_node(const ExprNode& node);

// The two dict forms of a tree. Both hold "kind" first, then the fields of
// the node's kind in their declaration order.
enum class ExprDictForm {
  // The view's form: absent optional fields left out, literal values by
  // json_value_to_py.
  View,
  // What json.loads makes of the node's JSON text: every field, absent ones
  // None, literal values as that text reads back.
  Written,
};

// The expression dict of `node`. Built with an explicit stack, so a chain
// of any depth converts; refused first, with the writers' ValueError
// (too_many_written_nodes), when the tree written out would exceed
// kMaxWrittenExprNodes nodes. New reference, or null with the exception set.
PyObject* expr_node_to_py(const ExprNode& node, ExprDictForm form);
// The same without the count, for a caller that has counted this tree
// among others (written_expr_nodes of a description).
PyObject* expr_tree_to_py(const ExprNode& node, ExprDictForm form);

}  // namespace kestavo::py
