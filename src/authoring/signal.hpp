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
#include "ir/port_fields.hpp"
#include "model/types.hpp"

namespace kestavo {

// The node of a signal, built on first use and then shared. A copy starts
// empty (the copy may be changed before its own first use), and all caches
// compare equal, so the cache is never part of a record's value.
class SignalNodeCache {
 public:
  SignalNodeCache() = default;
  SignalNodeCache(const SignalNodeCache&) noexcept {}
  SignalNodeCache(SignalNodeCache&&) noexcept = default;
  SignalNodeCache& operator=(const SignalNodeCache&) noexcept {
    node_.reset();
    return *this;
  }
  SignalNodeCache& operator=(SignalNodeCache&&) noexcept = default;

  template <class Build>
  const ExprNode& get(Build&& build) const {
    if (!node_) node_.emplace(build());
    return *node_;
  }
  void reset() noexcept { node_.reset(); }

  friend bool operator==(const SignalNodeCache&, const SignalNodeCache&) { return true; }

 private:
  mutable std::optional<ExprNode> node_;
};

struct SignalRecord {
  // The port's fields; for an expression, `name` is its operation and
  // `path` is empty.
  PortFields port{};
  SignalKind kind = SignalKind::Input;
  std::optional<ExprNode> expression{};  // only for an expression signal
  std::optional<std::string> expr_id{};
  std::optional<JsonValue> default_value{};  // only for a port that declared one
  std::optional<Manifold> manifold{};

  // The node that stands for the signal in an expression: a reference for
  // a port, the whole tree for an expression. The default value and the
  // manifold are not carried. Built once per record and then shared, so the
  // record must not change after its first call.
  const ExprNode& to_expr_node() const;
  SignalNodeCache node_cache{};

  friend bool operator==(const SignalRecord&, const SignalRecord&) = default;
};

// Signals by name, in byte order of the names.
using SignalRecordMap = std::map<std::string, SignalRecord, std::less<>>;

}  // namespace kestavo
