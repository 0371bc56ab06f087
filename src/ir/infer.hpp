#pragma once
// Shape and element-type inference of expressions.
//
// Every node keeps the result of its own inference, computed when it is
// built from its children's kept results, so inferring a node never walks
// its subtree and deep or heavily shared trees cost one rule per node.

#include <span>
#include <string_view>

#include "ir/expr.hpp"
#include "ir/metadata.hpp"

namespace kestavo {

// The metadata of one node (its kept result).
MetaResult infer_expr_meta(const ExprNode& node);

// The metadata of `op` applied to the given arguments. Any argument count is
// accepted: a rule that reads a missing argument refuses with "missing ...".
MetaResult infer_operation_meta(std::string_view op, std::span<const ExprNode> args,
                                const ExprNode::Kwargs& kwargs);

// The metadata a rule needs from an argument: refuses with "missing {label}"
// when there is no node and "cannot infer metadata for {label}" when the node
// has none; a refusal inside the node is passed up unchanged.
RequiredMeta required_meta(std::string_view op, const ExprNode* node, std::string_view label);

namespace detail {
// Inference of one record from its children's kept results; used when a
// node is built.
MetaResult infer_record(const ExprNode::List& list);
MetaResult infer_record(const ExprNode::Index& index);
// An operation: `row` is its registry row, null for a name outside the
// registry.
RequiredMeta infer_expr(const OpRow* row, std::string_view op, std::span<const ExprNode> args,
                        const ExprNode::Kwargs& kwargs, std::optional<Dimension> shape, std::optional<DType> dtype);
RequiredMeta infer_signal(SignalKind kind, const Dimension& dim, DType dtype, const ExprNode* expr);
MetaResult infer_record(const ExprNode::Literal& literal);
MetaResult infer_record(const ExprNode::Resource& resource);
}  // namespace detail

}  // namespace kestavo
