#pragma once
// The dict form of expression trees, as the description's dicts and the
// expression views show them.

#include "ir/expr.hpp"
#include "python/py.hpp"

namespace kestavo::py {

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
