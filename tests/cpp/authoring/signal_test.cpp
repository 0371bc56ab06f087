/*
 * Checks SignalRecord::to_expr_node for a signal backed by a port and for an expression signal.
 */
#include "authoring/signal.hpp"

#include <gtest/gtest.h>

namespace kestavo {
namespace {

TEST(PySignalRecord, ExpressionNodes) {
  // For a state port, name, path, kind, dim and dtype pass straight through, and unit and
  // description come from the port's texts. The node holds no expression and no expr_id;
  // default_value and manifold are set but not checked.
  const SignalRecord port_signal{.port = {.name = "x",
                                          .path = "Root.p::x",
                                          .dim = Dimension::vector(4),
                                          .dtype = DType::Float,
                                          .texts = PortTexts{.description = "angle",
                                          .unit = "rad"}},
                                 .kind = SignalKind::State,
                                 .default_value = JsonValue(2),
                                 .manifold = Manifold::SO3};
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
  // An expression signal given no path yields an empty path, and its expression and expr_id are
  // carried into the node unchanged.
  const SignalRecord expr_signal{.port = {.name = "add", .dim = Dimension::matrix(2, 2), .dtype = DType::Bool},
                                 .kind = SignalKind::Expr,
                                 .expression = ExprNode(lit),
                                 .expr_id = std::string("17")};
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
