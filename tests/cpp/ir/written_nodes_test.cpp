#include "ir/written_nodes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ir/expr_json.hpp"
#include "testing/expr_test_support.hpp"

namespace kestavo {
namespace {

using namespace kestavo::test;

// x = x + x, `doublings` times: a chain in memory, 2^(doublings+1) - 1
// nodes as a tree.
ExprNode doubled(int doublings) {
  ExprNode x = signal(S());
  for (int i = 0; i < doublings; ++i) x = call("add", {x, x});
  return x;
}

std::uint64_t tree_size(const ExprNode& root, std::uint64_t cap = kMaxWrittenExprNodes) {
  WrittenNodeCounter counter(cap);
  counter.add_tree(root);
  return counter.total();
}

constexpr const char* kRefusal =
    "Serialization error: Serialization failed: the expressions, written out as trees, would exceed 10000000 nodes";

// The count is the number of nodes the JSON text holds: one "kind" each,
// selectors aside (they are not nodes).
TEST(WrittenNodes, EveryChildFieldCountsOncePerUse) {
  const ExprNode full = full_list();  // list > signal > expr (2 args, 2 kwargs), and an index
  EXPECT_EQ(tree_size(full), 8u);
  const ExprNode shared = expr_signal(call("f", {full, full}, {{"k", full}}));
  EXPECT_EQ(tree_size(shared), 2 + 3 * 8u);
  const std::string text = to_expr_json(shared);
  std::size_t kinds = 0;
  for (auto at = text.find(R"("kind":")"); at != std::string::npos; at = text.find(R"("kind":")", at + 1)) ++kinds;
  EXPECT_EQ(kinds, 2 + 3 * (8u + 2));  // each index holds two selectors
}

TEST(WrittenNodes, SharedNodesAreCountedWithoutExpanding) {
  EXPECT_EQ(tree_size(doubled(10)), 2047u);
  // 2^41 - 1 nodes as a tree, counted in 41 steps: the cap is passed at once.
  EXPECT_EQ(tree_size(doubled(40)), kMaxWrittenExprNodes + 1);
  EXPECT_EQ(tree_size(doubled(10), 2047), 2047u);
  EXPECT_EQ(tree_size(doubled(10), 2046), 2047u);  // cap + 1
  EXPECT_EQ(tree_size(doubled(10), 100), 101u);
}

TEST(WrittenNodes, TreesAddUpAndTheTotalStopsPastTheCap) {
  const ExprNode a = doubled(3);  // 15
  WrittenNodeCounter counter(40);
  EXPECT_TRUE(counter.add_tree(a));
  EXPECT_TRUE(counter.add_tree(a));
  EXPECT_EQ(counter.total(), 30u);
  EXPECT_FALSE(counter.add_tree(a));
  EXPECT_EQ(counter.total(), 41u);
  EXPECT_FALSE(counter.add_tree(literal(JsonValue(1))));
  EXPECT_EQ(counter.total(), 41u);
}

TEST(WrittenNodes, CheckAndCheckedTextRefuseBeyondTheCap) {
  // 2^23 - 1 = 8388607 nodes fit, 2^24 - 1 do not.
  EXPECT_TRUE(check_written_nodes(doubled(22)).ok());
  for (int doublings : {23, 40}) {
    auto checked = check_written_nodes(doubled(doublings));
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().kind(), KestavoError::Kind::SerializationError);
    EXPECT_EQ(checked.error().message(), kRefusal);
    auto text = expr_json_text(doubled(doublings));
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().message(), kRefusal);
  }
  EXPECT_EQ(too_many_written_nodes().message(), kRefusal);
  const ExprNode small = doubled(3);
  auto text = expr_json_text(small);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, to_expr_json(small));
}

}  // namespace
}  // namespace kestavo
