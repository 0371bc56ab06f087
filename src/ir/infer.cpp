#include "ir/infer.hpp"

namespace kestavo {

MetaResult infer_expr_meta(const ExprNode& node) { return node.metadata(); }

namespace detail {
MetaResult infer_record(const ExprNode::List&) { return std::optional<ExprMetadata>(); }
MetaResult infer_record(const ExprNode::Index&) { return std::optional<ExprMetadata>(); }
MetaResult infer_record(const ExprNode::Expr&) { return std::optional<ExprMetadata>(); }
MetaResult infer_record(const ExprNode::Signal& s) { return std::optional<ExprMetadata>(ExprMetadata{s.dim, s.dtype}); }
MetaResult infer_record(const ExprNode::Literal& l) { return std::optional<ExprMetadata>(ExprMetadata{l.shape, l.dtype}); }
MetaResult infer_record(const ExprNode::Resource&) { return std::optional<ExprMetadata>(); }
}  // namespace detail

}  // namespace kestavo
