/*
 * Builds expression nodes for tests. It has dimension shorthands; builders for signals, literals,
 * calls, lists, indexes and resources with plain defaults; and full_* nodes that set every field
 * so that round trips catch any field that is lost or swapped. The full nodes nest inside one
 * another: a full signal holds a full expr, which holds a full literal and a full resource, and
 * every_variant_full gathers one of each.
 */
#pragma once
// Small builders for expression tests.

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "ir/expr.hpp"

namespace kestavo::test {

inline Dimension S() { return Dimension::scalar(); }
inline Dimension V(std::uint64_t n) { return Dimension::vector(n); }
inline Dimension M(std::uint64_t r, std::uint64_t c) { return Dimension::matrix(r, c); }

inline ExprNode signal(Dimension dim, DType dtype = DType::Float, std::string path = "Root.b::x",
                       SignalKind kind = SignalKind::Input) {
  ExprNode::Signal s;
  // The name is the text after the last ':', so "Root.b::x" gives "x". A path with no ':' makes
  // rfind return npos, and npos + 1 wraps to 0, so the whole path is used.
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

// Only the output dimension varies. The scope, name and kind are always "Root", "table" and
// Interpolator.
inline ExprNode resource(std::optional<Dimension> output_dim) {
  return ExprNode(ExprNode::Resource{"Root", "table", ResourceKind::Interpolator, output_dim});
}

// An expression signal wrapping `expr`, as the authoring layer makes one.
inline ExprNode expr_signal(ExprNode expr, Dimension declared = Dimension::scalar()) {
  ExprNode::Signal s;
  // The signal is named after the wrapped expression's op and has no path, so call("add", …) gives
  // a signal named "add".
  s.name = expr.as_expr().op;
  s.signal_kind = SignalKind::Expr;
  s.dim = declared;
  s.expr = std::move(expr);
  return ExprNode(std::move(s));
}

inline ExprNode::Kwargs axis(const JsonValue& value) {
  ExprNode::Kwargs k;
  // The axis is a scalar Float literal, through literal's defaults.
  k.emplace("axis", literal(value));
  return k;
}

inline IndexItem at(std::int64_t v) { return IndexItem::integer(v); }
// An omitted step, like any bound passed as nullopt, stays absent in the slice.
inline IndexItem sl(std::optional<std::int64_t> start, std::optional<std::int64_t> stop,
                    std::optional<std::int64_t> step = std::nullopt) {
  return IndexItem::slice(start, stop, step);
}

// ---- Every field set ---------------------------------------------------------
// Nodes whose every field holds a distinct value other than its default,
// so that a swapped or dropped field changes what is written or read.

inline ExprNode full_literal() {
  // A Bool vector of length 2 that matches its two boolean elements. Both the shape and the dtype
  // differ from literal's defaults.
  return literal(JsonValue(JsonValue::Array{JsonValue(true), JsonValue(false)}), V(2), DType::Bool);
}

inline ExprNode full_resource_node() {
  return ExprNode(ExprNode::Resource{"Root.tables", "drag", ResourceKind::Interpolator, V(7)});
}

inline ExprNode full_index() { return index({at(-2), sl(1, 9, 2)}); }

inline ExprNode full_expr() {
  ExprNode::Expr e;
  e.op = "clip";
  e.args = {full_literal(), full_resource_node()};
  e.kwargs.emplace("axis", literal(JsonValue(1)));
  e.kwargs.emplace("mode", literal(JsonValue("wrap")));
  // The shape and dtype are set apart from the arguments, so a reader that infers them instead of
  // reading them would differ.
  e.shape = M(3, 2);
  e.dtype = DType::Bool;
  e.expr_id = "e5";
  return ExprNode(std::move(e));
}

inline ExprNode full_signal() {
  ExprNode::Signal s;
  s.name = "speed";
  s.path = "Root.car::speed";
  s.signal_kind = SignalKind::Output;
  s.dim = M(2, 3);
  s.dtype = DType::Bool;
  s.unit = "m/s";
  s.description = "forward speed";
  s.expr = full_expr();
  s.expr_id = "e12";
  return ExprNode(std::move(s));
}

// Puts a full signal and a full index in one list, so the list covers every nested variant below
// it.
inline ExprNode full_list() { return list({full_signal(), full_index()}); }

// One node of each variant, in variant order.
inline std::vector<ExprNode> every_variant_full() {
  return {full_list(), full_index(), full_expr(), full_signal(), full_literal(), full_resource_node()};
}

}  // namespace kestavo::test
