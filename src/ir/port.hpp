#pragma once
// The two records that describe a named signal port: `PortIr`, a port seen
// from a system or a compiled plan, and `PortDecl`, the declaration of one
// signal of a block. Field order is declaration order: the order writers
// emit, the element order of the array form and the order of the
// missing-field checks.

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "codec/json_value.hpp"
#include "ir/expr.hpp"
#include "ir/kind.hpp"
#include "model/types.hpp"

namespace kestavo {

struct PortIr {
  std::string name;
  std::string path;
  Dimension dim;
  DType dtype = DType::Float;
  std::string description;
  std::string unit;
  std::optional<ExprNode> expr;
  std::optional<std::string> expr_id;
  std::optional<SignalKind> signal_kind;
  // A JSON null cannot be told from an absent default: both read as absent.
  std::optional<JsonValue> default_value;
  std::optional<Manifold> manifold;

  // An independent record: texts, expression tree and JSON value copied.
  PortIr clone() const;

  friend bool operator==(const PortIr&, const PortIr&) = default;
};

// Note the last two fields stand in the opposite order to PortIr's.
struct PortDecl {
  std::string name;
  std::string path;
  Dimension dim;
  DType dtype = DType::Float;
  std::string description;
  std::string unit;
  SignalKind kind = SignalKind::Input;
  std::optional<Manifold> manifold;
  std::optional<JsonValue> default_value;

  friend bool operator==(const PortDecl&, const PortDecl&) = default;
};

// A block's declarations of one kind, by signal name.
using PortDeclMap = std::map<std::string, PortDecl, std::less<>>;

}  // namespace kestavo
