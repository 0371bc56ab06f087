/*
 * Builds ExprNode variants by hand and checks that each keeps the fields it was given, that a node
 * is reachable only through its own accessor (if_signal on an expression gives nullptr) and that a
 * default-built node is an empty list.
 */
#include <gtest/gtest.h>

#include "ir/expr.hpp"

namespace kestavo {
namespace {

ExprNode input(std::string path, Dimension dim = Dimension::scalar()) {
  ExprNode::Signal s;
  // The name is the text after the last ':', so "Root.b::u" gives "u". With no ':' at all, rfind
  // gives npos and npos + 1 wraps to 0, so the whole path is kept. The name is taken before the
  // path is moved out.
  s.name = path.substr(path.rfind(':') + 1);
  s.path = std::move(path);
  s.signal_kind = SignalKind::Input;
  s.dim = dim;
  return ExprNode(std::move(s));
}

TEST(ExprTree, VariantsKeepTheirFields) {
  ExprNode::Expr e;
  e.op = "add";
  e.args = {input("Root.b::u"), input("Root.b::v")};
  e.kwargs.emplace("axis", ExprNode(ExprNode::Literal{DType::Float, Dimension::scalar(), JsonValue(1)}));
  e.shape = Dimension::vector(3);
  e.expr_id = "e7";
  const ExprNode node(e);
  ASSERT_TRUE(node.is_expr());
  EXPECT_EQ(node.as_expr().op, "add");
  EXPECT_EQ(node.as_expr().args.size(), 2u);
  EXPECT_EQ(node.as_expr().args[1].as_signal().path, "Root.b::v");
  EXPECT_EQ(node.as_expr().kwargs.at("axis").as_literal().value, JsonValue(1));
  EXPECT_EQ(node.as_expr().expr_id, "e7");
  EXPECT_EQ(node.if_signal(), nullptr);
  EXPECT_EQ(name_of(node.kind()), "expr");

  const ExprNode index(ExprNode::Index{{IndexItem::integer(-1), IndexItem::slice(std::nullopt, 3, std::nullopt)}});
  EXPECT_EQ(index.as_index().items[1].stop(), 3);
  EXPECT_FALSE(index.as_index().items[1].start().has_value());
  EXPECT_TRUE(ExprNode().is_list());
  EXPECT_TRUE(ExprNode().as_list().items.empty());
}

}  // namespace
}  // namespace kestavo
