#pragma once
// Inference rules whose result shape depends on the arguments in particular
// ways (indexing, stacking, joining, reductions, solving, inverting), and
// the readers of literal arguments that other rules use.
//
// Lengths are unsigned 64-bit and selectors signed 64-bit; all arithmetic on
// them is exact, and a length that cannot be represented is refused.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "ir/expr.hpp"
#include "ir/metadata.hpp"

namespace kestavo {

RequiredMeta infer_getitem(std::span<const ExprNode> args);
RequiredMeta infer_stack(std::span<const ExprNode> args, const ExprNode::Kwargs& kwargs);
RequiredMeta infer_concatenate(std::span<const ExprNode> args, const ExprNode::Kwargs& kwargs);
// "sum", "mean", "prod", "max_reduce", "min_reduce", "argmax", "argmin".
RequiredMeta infer_reduction(std::string_view op, std::span<const ExprNode> args, const ExprNode::Kwargs& kwargs);
RequiredMeta infer_solve(std::span<const ExprNode> args);
// The square-matrix rule of "inv".
RequiredMeta infer_inv(std::span<const ExprNode> args);

// The shape of `l @ r`, or none when the operands do not fit: a scalar
// stands for a one-element vector, a vector for a row on the left and a
// column on the right, and the inner lengths must agree.
std::optional<Dimension> matmul_shape(const Dimension& l, const Dimension& r);

// Succeeds when -length <= index < length.
Expected<void, MetadataError> checked_integer(std::string_view op, std::int64_t index, std::uint64_t length);
// Number of positions a slice selects from an axis of `length`.
Expected<std::uint64_t, MetadataError> slice_len(std::string_view op, std::uint64_t length, const IndexItem& selector);

// Readers of literal arguments; `node` is null when the argument is absent.
Expected<Dimension, MetadataError> literal_shape(std::string_view op, const ExprNode* node);
Expected<std::uint64_t, MetadataError> literal_integer(std::string_view op, const ExprNode* node);
Expected<std::optional<std::int64_t>, MetadataError> literal_optional_axis(std::string_view op, const ExprNode* node);

}  // namespace kestavo
