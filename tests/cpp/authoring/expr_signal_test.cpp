/*
 * Exercises make_expr_signal, which wraps an operation and its argument nodes into a signal record
 * of kind Expr, and the helpers that turn JSON values into literal nodes. The small builders below
 * make float literals to use as arguments. The tests check the record's port metadata and its
 * expression ids, which come from a running counter. They check that explicit shape or dtype must
 * agree with the inferred ones, and that the record's expression node is shared and rebuilt after
 * a change. They also cover shape inference from nested JSON arrays, including its limits.
 */
#include "authoring/expr_signal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestavo {
namespace {

ExprNode scalar(double v) { return ExprNode(ExprNode::Literal{DType::Float, Dimension::scalar(), JsonValue(v)}); }
// Builds a float vector literal of length n with every element 1.0, so the JSON array's length
// matches the declared dimension.
ExprNode vec(std::size_t n) {
  return ExprNode(
      ExprNode::Literal{DType::Float, Dimension::vector(n), JsonValue(JsonValue::Array(n, JsonValue(1.0)))});
}

// Expression ids are a leading character followed by a decimal number, e.g. "e42" gives 42; stoull
// throws if the rest is not numeric.
std::uint64_t id_number(const SignalRecord& s) { return std::stoull(s.expr_id->substr(1)); }

TEST(MakeExprSignal, RecordOfKindExpr) {
  // With both explicit shape and dtype left as nullopt, the metadata is inferred from the
  // arguments: two float scalars give a float scalar.
  Result<SignalRecord> made = make_expr_signal("add", {scalar(1), scalar(2)}, {}, std::nullopt, std::nullopt);
  ASSERT_TRUE(made.ok());
  const SignalRecord& s = made.value();
  EXPECT_EQ(s.port.name, "add");
  // The record has no block path, only the operation name as its port name.
  EXPECT_EQ(s.port.path, "");
  EXPECT_EQ(s.kind, SignalKind::Expr);
  EXPECT_EQ(s.port.dim, Dimension::scalar());
  EXPECT_EQ(s.port.dtype, DType::Float);
  EXPECT_EQ(s.expr_id->front(), 'e');
  const ExprNode::Expr& e = s.expression->as_expr();
  EXPECT_EQ(e.op, "add");
  EXPECT_EQ(e.args.size(), 2u);
  EXPECT_EQ(e.shape, Dimension::scalar());
  EXPECT_EQ(e.dtype, DType::Float);
  // The node and the record hold the same expression id, which is how the record and its
  // expression are tied together.
  EXPECT_EQ(e.expr_id, s.expr_id);
}

TEST(MakeExprSignal, IdsUnknownNamesAndFailures) {
  const SignalRecord first = make_expr_signal("neg", {scalar(1)}, {}, std::nullopt, std::nullopt).value();
  // An unknown operation fails before an id is drawn, so the next successful call gets only one
  // more than first.
  Result<SignalRecord> unknown = make_expr_signal("no_such_op", {scalar(1)}, {}, std::nullopt, std::nullopt);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message(), "Invalid operation: 'no_such_op'");
  const SignalRecord second = make_expr_signal("neg", {scalar(1)}, {}, std::nullopt, std::nullopt).value();
  EXPECT_EQ(id_number(second), id_number(first) + 1);
  // Vectors of length 2 and 3 cannot be added; this failure comes after an id was drawn, which is
  // why the check below expects a gap of two.
  Result<SignalRecord> mismatch = make_expr_signal("add", {vec(2), vec(3)}, {}, std::nullopt, std::nullopt);
  ASSERT_FALSE(mismatch.ok());
  const SignalRecord third = make_expr_signal("neg", {scalar(1)}, {}, std::nullopt, std::nullopt).value();
  EXPECT_EQ(id_number(third), id_number(second) + 2);
}

TEST(MakeExprSignal, ExplicitConflicts) {
  // Inferred shape is Scalar, so the explicit Vector(3) is refused and both shapes are named in
  // the message.
  Result<SignalRecord> shape = make_expr_signal("add", {scalar(1), scalar(2)}, {}, Dimension::vector(3), std::nullopt);
  ASSERT_FALSE(shape.ok());
  EXPECT_EQ(shape.error().message(),
            "Invalid expression metadata for operation 'add': explicit shape Vector(3) conflicts with inferred shape "
            "Scalar");
  // The explicit shape agrees here, so only the dtype conflict is reported.
  Result<SignalRecord> dtype = make_expr_signal("add", {scalar(1), scalar(2)}, {}, Dimension::scalar(), DType::Bool);
  ASSERT_FALSE(dtype.ok());
  EXPECT_EQ(dtype.error().message(),
            "Invalid expression metadata for operation 'add': explicit dtype Bool conflicts with inferred dtype Float");
}

// The node kept by the record is shared between calls, carries the same
// metadata as a node built and inferred afresh, and a copy that is changed
// before its first use builds its own.
TEST(MakeExprSignal, SharedNodeAndKeptMetadata) {
  // A Vector(4) times a scalar broadcasts to a float Vector(4), as the metadata check below
  // confirms.
  const SignalRecord s = make_expr_signal("mul", {vec(4), scalar(3)}, {}, std::nullopt, std::nullopt).value();
  const ExprNode::Expr& e = s.expression->as_expr();
  // Rebuilt from the same fields, so its metadata is inferred again and must match what the record
  // kept.
  const ExprNode fresh(ExprNode::Expr{e.op, e.args, e.kwargs, e.shape, e.dtype, e.expr_id});
  ASSERT_EQ(s.expression->metadata_error(), nullptr);
  ASSERT_EQ(fresh.metadata_error(), nullptr);
  EXPECT_EQ(s.expression->metadata_value(), fresh.metadata_value());
  EXPECT_EQ(s.expression->metadata_value(), (ExprMetadata{Dimension::vector(4), DType::Float}));
  EXPECT_EQ(*s.expression, fresh);

  const ExprNode& node = s.to_expr_node();
  // to_expr_node returns a reference with the same identity on a second call, so the signal node
  // is built once and then reused.
  EXPECT_EQ(s.to_expr_node().identity(), node.identity());
  const ExprNode::Signal& sig = node.as_signal();
  EXPECT_EQ(sig.name, "mul");
  EXPECT_EQ(sig.dim, Dimension::vector(4));
  EXPECT_EQ(sig.expr_id, s.expr_id);
  EXPECT_EQ(sig.expr->identity(), s.expression->identity());

  SignalRecord copy = s;
  EXPECT_EQ(copy, s);
  copy.port.set_description("gain applied");
  EXPECT_NE(copy, s);
  EXPECT_EQ(copy.to_expr_node().as_signal().description, "gain applied");
  // The original record's node keeps the empty description it was built with.
  EXPECT_EQ(s.to_expr_node().as_signal().description, "");
}

TEST(JsonShapes, InferAndLiterals) {
  // A bare number has no dimensions; an empty array has one dimension of length 0.
  EXPECT_EQ(infer_json_shape(JsonValue(1.0)), std::vector<std::uint64_t>{});
  EXPECT_EQ(infer_json_shape(JsonValue(JsonValue::Array{})), std::vector<std::uint64_t>{0});
  const JsonValue m(JsonValue::Array{JsonValue(JsonValue::Array{JsonValue(true), JsonValue(2)}),
                                     JsonValue(JsonValue::Array{JsonValue(3), JsonValue(4)})});
  // Two rows of two elements give shape {2, 2}, even though the elements mix bool and integers.
  EXPECT_EQ(infer_json_shape(m), (std::vector<std::uint64_t>{2, 2}));
  const ExprNode lit = literal_from_json(m).value();
  EXPECT_EQ(lit.as_literal().shape, Dimension::matrix(2, 2));
  // With true among the integers, the literal's dtype comes out as Bool.
  EXPECT_EQ(lit.as_literal().dtype, DType::Bool);
  // A one-element list becomes a scalar, not Vector(1); dimension_from_list({1}) below does the
  // same.
  EXPECT_EQ(literal_from_json(JsonValue(JsonValue::Array{JsonValue(5)})).value().as_literal().shape,
            Dimension::scalar());
  EXPECT_EQ(literal_from_json(JsonValue(JsonValue::Array{})).value().as_literal().shape, Dimension::vector(0));
  // Rows of lengths 2 and 1 are ragged and cannot form a matrix.
  const JsonValue ragged(JsonValue::Array{JsonValue(JsonValue::Array{JsonValue(1), JsonValue(2)}),
                                          JsonValue(JsonValue::Array{JsonValue(3)})});
  EXPECT_EQ(literal_from_json(ragged).error().message(),
            "Type conversion error: Cannot convert a ragged nested sequence to a Kestavo literal.");
  // Three levels of nesting give a 3D shape, beyond the 0D to 2D that Dimension supports.
  const JsonValue deep(JsonValue::Array{JsonValue(JsonValue::Array{JsonValue(JsonValue::Array{JsonValue(1)})})});
  EXPECT_EQ(literal_from_json(deep).error().message(),
            "Invalid dimension: Only 0D, 1D, 2D dimensions are supported, got 3D");
  // A three-entry list has no Dimension, so the result is empty rather than an error.
  EXPECT_FALSE(dimension_from_list({1, 2, 3}).has_value());
  EXPECT_EQ(dimension_from_list({0}), Dimension::vector(0));
  EXPECT_EQ(dimension_from_list({1}), Dimension::scalar());
}

}  // namespace
}  // namespace kestavo
