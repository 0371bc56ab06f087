#pragma once
// The record behind a Python resource handle.

#include <optional>
#include <string>

#include "ir/expr.hpp"
#include "ir/kind.hpp"
#include "model/types.hpp"

namespace kestavo {

struct ResourceRecord {
  std::string path{};  // the key of its ResourceIr
  std::string name{};
  ResourceKind kind = ResourceKind::Interpolator;
  std::optional<Dimension> output_dim{};

  // The resource node of the handle.
  ExprNode to_expr_node() const;

  friend bool operator==(const ResourceRecord&, const ResourceRecord&) = default;
};

}  // namespace kestavo
