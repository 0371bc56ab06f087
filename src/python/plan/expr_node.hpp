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

}  // namespace kestavo::py
