#pragma once
// The shape and element type of an expression, and the refusal that inference
// returns instead when it cannot give them.

#include <optional>
#include <string>

#include "model/types.hpp"
#include "support/result.hpp"

namespace kestavo {

struct ExprMetadata {
  Dimension dim;
  DType dtype = DType::Float;

  // "ExprMetadata { dim: Vector(3), dtype: Float }"
  std::string to_string() const;

  friend bool operator==(const ExprMetadata&, const ExprMetadata&) = default;
};

struct MetadataError {
  // The operation whose rule refused ("list" for a list literal), kept apart
  // from the message.
  std::string op;
  std::string message;

  MetadataError(std::string op_name, std::string text) : op(std::move(op_name)), message(std::move(text)) {}

  friend bool operator==(const MetadataError&, const MetadataError&) = default;
};

// Metadata where the node has any (an index node, or a resource without an
// output shape, has none), or the refusal.
using MetaResult = Expected<std::optional<ExprMetadata>, MetadataError>;
// Metadata that a rule requires.
using RequiredMeta = Expected<ExprMetadata, MetadataError>;

}  // namespace kestavo
