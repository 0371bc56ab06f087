#include "authoring/signal.hpp"

#include <gtest/gtest.h>

namespace kestavo {
namespace {

TEST(PySignalRecord, ExpressionNodes) {
  const SignalRecord port_signal{"x", "Root.p::x", SignalKind::State, Dimension::vector(4), DType::Float, "rad",
                             "angle", std::nullopt, std::nullopt, JsonValue(2), Manifold::SO3};
  const ExprNode node = port_signal.to_expr_node();
  const ExprNode::Signal& s = node.as_signal();
  EXPECT_EQ(s.name, "x");
  EXPECT_EQ(s.path, "Root.p::x");
  EXPECT_EQ(s.signal_kind, SignalKind::State);
  EXPECT_EQ(s.dim, Dimension::vector(4));
  EXPECT_EQ(s.dtype, DType::Float);
  EXPECT_EQ(s.unit, "rad");
  EXPECT_EQ(s.description, "angle");
  EXPECT_FALSE(s.expr.has_value());
  EXPECT_FALSE(s.expr_id.has_value());

  ExprNode::Literal lit{DType::Bool, Dimension::matrix(2, 2), JsonValue(true)};
  const SignalRecord expr_signal{"add", "", SignalKind::Expr, Dimension::matrix(2, 2), DType::Bool, "", "",
                             ExprNode(lit), std::string("17"), std::nullopt, std::nullopt};
  const ExprNode expr_node = expr_signal.to_expr_node();
  const ExprNode::Signal& e = expr_node.as_signal();
  EXPECT_EQ(e.signal_kind, SignalKind::Expr);
  EXPECT_EQ(e.path, "");
  ASSERT_TRUE(e.expr.has_value());
  EXPECT_EQ(*e.expr, ExprNode(lit));
  EXPECT_EQ(e.expr_id, std::optional<std::string>("17"));
}

}  // namespace
}  // namespace kestavo
