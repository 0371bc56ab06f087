#pragma once
// Helpers shared by the inference rules of infer.cpp and shape_ops.cpp.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ir/expr.hpp"
#include "ir/metadata.hpp"

namespace kestavo::infer_detail {

// Positional argument `i`, or null when there are fewer arguments.
inline const ExprNode* arg_at(std::span<const ExprNode> args, std::size_t i) {
  return i < args.size() ? &args[i] : nullptr;
}

// Keyword argument `name`, or null.
inline const ExprNode* kwarg(const ExprNode::Kwargs& kwargs, std::string_view name) {
  auto it = kwargs.find(name);
  return it == kwargs.end() ? nullptr : &it->second;
}

inline Unexpected<MetadataError> refuse(std::string_view op, std::string message) {
  return fail(MetadataError(std::string(op), std::move(message)));
}

inline bool is_one_of(std::optional<std::int64_t> axis, std::int64_t a, std::int64_t b) {
  return axis && (*axis == a || *axis == b);
}

// "argument 3", "item 3".
std::string numbered(std::string_view prefix, std::size_t i);

// required_meta of the first positional argument, labelled "argument 0".
RequiredMeta first_argument_meta(std::string_view op, std::span<const ExprNode> args);

// A numbered label, formatted only when a refusal needs it.
struct Numbered {
  std::string_view prefix;
  std::size_t index;
};

// required_meta with a numbered label.
RequiredMeta required_numbered(std::string_view op, const ExprNode* node, Numbered label);

// The metadata every item shares; refuses with "missing item 0" when there
// are none and "item {i} has {m}, expected {m0}" at the first that differs.
RequiredMeta uniform_items(std::string_view op, std::span<const ExprNode> items);

// "axis {axis} is invalid for {dim}".
Unexpected<MetadataError> invalid_axis(std::string_view op, std::int64_t axis, const Dimension& dim);

}  // namespace kestavo::infer_detail
