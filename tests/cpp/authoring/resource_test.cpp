/*
 * Checks that ResourceRecord::to_expr_node carries path, name, kind and output shape into a
 * Resource node, and leaves output_dim empty when the record has none.
 */
#include "authoring/resource.hpp"

#include <gtest/gtest.h>

namespace kestavo {
namespace {

TEST(PyResourceRecord, ResourceNodeCarriesPathNameKindAndOutputShape) {
  const ResourceRecord with{"Root.tbl", "tbl", ResourceKind::Interpolator, Dimension::matrix(2, 5)};
  const ExprNode node = with.to_expr_node();
  const ExprNode::Resource& r = node.as_resource();
  EXPECT_EQ(r.path, "Root.tbl");
  EXPECT_EQ(r.name, "tbl");
  EXPECT_EQ(r.resource_kind, ResourceKind::Interpolator);
  EXPECT_EQ(r.output_dim, std::optional<Dimension>(Dimension::matrix(2, 5)));
  const ResourceRecord without{"p", "n", ResourceKind::Interpolator, std::nullopt};
  EXPECT_FALSE(without.to_expr_node().as_resource().output_dim.has_value());
}

}  // namespace
}  // namespace kestavo
