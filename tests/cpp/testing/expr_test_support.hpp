#pragma once
// Small builders for expression tests.

#include <initializer_list>
#include <string>
#include <utility>

#include "ir/expr.hpp"

namespace kestavo::testing {

inline Dimension S() { return Dimension::scalar(); }
inline Dimension V(std::uint64_t n) { return Dimension::vector(n); }
inline Dimension M(std::uint64_t r, std::uint64_t c) { return Dimension::matrix(r, c); }

inline ExprNode signal(Dimension dim, DType dtype = DType::Float, std::string path = "Root.b::x",
                       SignalKind kind = SignalKind::Input) {
  ExprNode::Signal s;
  s.name = path.substr(path.rfind(':') + 1);
  s.path = std::move(path);
  s.signal_kind = kind;
  s.dim = dim;
  s.dtype = dtype;
  return ExprNode(std::move(s));
}

inline ExprNode literal(JsonValue value, Dimension shape = Dimension::scalar(), DType dtype = DType::Float) {
  return ExprNode(ExprNode::Literal{dtype, shape, std::move(value)});
}

inline ExprNode call(std::string op, std::vector<ExprNode> args, ExprNode::Kwargs kwargs = {}) {
  ExprNode::Expr e;
  e.op = std::move(op);
  e.args = std::move(args);
  e.kwargs = std::move(kwargs);
  return ExprNode(std::move(e));
}

inline ExprNode list(std::vector<ExprNode> items) { return ExprNode(ExprNode::List{std::move(items)}); }

inline ExprNode index(std::vector<IndexItem> items) { return ExprNode(ExprNode::Index{std::move(items)}); }

inline ExprNode resource(std::optional<Dimension> output_dim) {
  return ExprNode(ExprNode::Resource{"Root", "table", ResourceKind::Interpolator, output_dim});
}

// An expression signal wrapping `expr`, as the authoring layer makes one.
inline ExprNode expr_signal(ExprNode expr, Dimension declared = Dimension::scalar()) {
  ExprNode::Signal s;
  s.name = expr.as_expr().op;
  s.signal_kind = SignalKind::Expr;
  s.dim = declared;
  s.expr = std::move(expr);
  return ExprNode(std::move(s));
}

inline ExprNode::Kwargs axis(const JsonValue& value) {
  ExprNode::Kwargs k;
  k.emplace("axis", literal(value));
  return k;
}

inline IndexItem at(std::int64_t v) { return IndexItem::integer(v); }
inline IndexItem sl(std::optional<std::int64_t> start, std::optional<std::int64_t> stop,
                    std::optional<std::int64_t> step = std::nullopt) {
  return IndexItem::slice(start, stop, step);
}

}  // namespace kestavo::testing
