#pragma once
// The record behind a Python signal handle: a declared port, or an
// expression written with operators on signals.

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "codec/json_value.hpp"
#include "ir/expr.hpp"
#include "ir/kind.hpp"
#include "model/types.hpp"

namespace kestavo {

struct PySignal {
  std::string name;  // the port's name, or the operation of an expression
  std::string path;  // the port's full path; empty for an expression
  SignalKind kind = SignalKind::Input;
  Dimension dim;
  DType dtype = DType::Float;
  std::string unit;
  std::string description;
  std::optional<ExprNode> expression;  // only for an expression signal
  std::optional<std::string> expr_id;
  std::optional<JsonValue> default_value;  // only for a port that declared one
  std::optional<Manifold> manifold;

  // The node that stands for the signal in an expression: a reference for
  // a port, the whole tree for an expression. The default value and the
  // manifold are not carried.
  ExprNode to_expr_node() const;

  friend bool operator==(const PySignal&, const PySignal&) = default;
};

// Signals by name, in byte order of the names.
using PySignalMap = std::map<std::string, PySignal, std::less<>>;

}  // namespace kestavo
