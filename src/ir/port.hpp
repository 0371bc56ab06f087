#pragma once
// The two records that describe a named signal port: `PortIr`, a port seen
// from a system or a compiled plan, and `PortDecl`, the declaration of one
// signal of a block. Each holds the port's fields and adds its own; the
// order of their written forms is that of their field lists
// (port_record.hpp).

#include <optional>
#include <string>

#include "codec/json_value.hpp"
#include "ir/expr.hpp"
#include "ir/kind.hpp"
#include "ir/port_fields.hpp"
#include "model/types.hpp"
#include "support/boxed.hpp"
#include "support/sorted_map.hpp"

namespace kestavo {

struct PortIr {
  PortFields port{};
  std::optional<ExprNode> expr{};
  Boxed<std::string> expr_id{};  // held apart, as the default: few ports have one
  std::optional<SignalKind> signal_kind{};
  // A JSON null cannot be told from an absent default: both read as absent.
  Boxed<JsonValue> default_value{};
  std::optional<Manifold> manifold{};

  friend bool operator==(const PortIr&, const PortIr&) = default;
};

// The written forms end manifold, default_value: the opposite order to
// PortIr's.
struct PortDecl {
  PortFields port{};
  SignalKind kind = SignalKind::Input;
  std::optional<Manifold> manifold{};
  Boxed<JsonValue> default_value{};  // held apart: most declarations have none

  friend bool operator==(const PortDecl&, const PortDecl&) = default;
};

// A block's declarations of one kind, by signal name.
using PortDeclMap = SortedMap<std::string, PortDecl>;

}  // namespace kestavo
