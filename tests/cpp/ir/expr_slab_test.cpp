#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ir/expr.hpp"
#include "ir/expr_slab.hpp"
#include "testing/expr_test_support.hpp"

namespace kestavo {
namespace {

using namespace kestavo::test;

// Nodes of every layout a slab places: short and long texts, a signal's
// expression, keyword arguments, refusals and sizes beyond 32 bits (kept in
// front of the header, the block's handle in front of them), and nodes too
// large for a block. `n` repeats the leaves, so that a slab fills several
// blocks.
std::vector<ExprNode> build(int n) {
  const std::uint64_t big = std::uint64_t{1} << 40;
  std::vector<ExprNode> out;
  for (int i = 0; i < n; ++i) {
    ExprNode::Signal s;
    s.name = "u" + std::to_string(i);
    s.path = "Root.b" + std::to_string(i) + "::u";
    s.signal_kind = SignalKind::Input;
    s.dim = i % 3 == 0 ? V(big + static_cast<std::uint64_t>(i)) : M(2, static_cast<std::uint64_t>(i % 7 + 1));
    s.dtype = i % 2 == 0 ? DType::Bool : DType::Float;
    s.unit = i % 5 == 0 ? "m/s" : "";
    s.description = std::string(static_cast<std::size_t>(i % 40), 'd');
    out.emplace_back(s);
  }
  const std::size_t leaves = out.size();
  for (std::size_t i = 0; i + 1 < leaves; i += 2) {
    out.push_back(call("add", {out[i], out[i + 1]}));  // refused when the shapes differ
  }
  const ExprNode::Kwargs kwargs = axis(JsonValue(3));
  ExprNode::ExprParts parts;
  parts.op = "qq_op";
  parts.args = std::span<const ExprNode>(out.data(), 3);
  parts.kwargs = &kwargs;
  parts.shape = M(big, big + 2);
  parts.dtype = DType::Float;
  parts.expr_id = "e5";
  out.emplace_back(parts);
  out.push_back(expr_signal(out.back(), M(big, big + 2)));
  // Larger than a sixteenth of a block: allocated alone.
  const std::string long_text(ExprNodeSlab::kBlockBytes, 'x');
  parts.op = long_text;
  parts.kwargs = nullptr;
  parts.expr_id = long_text;
  out.emplace_back(parts);
  ExprNode::Signal wide_text;
  wide_text.name = long_text;
  wide_text.path = "Root.w::y";
  wide_text.dim = V(2);
  wide_text.expr = out[leaves];
  out.emplace_back(wide_text);
  return out;
}

void expect_same(const std::vector<ExprNode>& a, const std::vector<ExprNode>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(a[i] == b[i]);
    EXPECT_EQ(a[i].metadata_value(), b[i].metadata_value());
    ASSERT_EQ(a[i].metadata_error() != nullptr, b[i].metadata_error() != nullptr);
    if (a[i].metadata_error()) {
      EXPECT_EQ(a[i].metadata_error()->message, b[i].metadata_error()->message);
    }
  }
}

// Nodes placed in a slab are those built alone, field by field, and stay
// whole however their handles go: parents before children, children kept
// after the slab and every parent are gone, and a slab inside another.
TEST(ExprNodeSlab, NodesPlacedTogetherAreThoseBuiltAlone) {
  const std::vector<ExprNode> alone = build(300);
  std::vector<ExprNode> placed;
  std::vector<ExprNode> inner;
  {
    ExprNodeSlab slab;
    placed = build(300);
    {
      ExprNodeSlab nested;
      inner = build(20);
    }
    placed.push_back(signal(V(4), DType::Float, "Root.after::nested"));
  }
  placed.pop_back();
  expect_same(alone, placed);
  expect_same(build(20), inner);

  // Every other handle goes, the parents first.
  std::vector<ExprNode> kept;
  for (std::size_t i = 0; i < placed.size(); i += 7) {
    if (const auto e = placed[i].if_expr()) kept.insert(kept.end(), e->args.begin(), e->args.end());
  }
  ASSERT_FALSE(kept.empty());
  const std::vector<ExprNode> expected = kept;
  std::vector<ExprNode> copies;
  for (const ExprNode& node : kept) copies.push_back(ExprNode(node.as_signal()));
  for (std::size_t i = placed.size(); i-- > 0;) placed.pop_back();
  inner.clear();
  ASSERT_EQ(kept.size(), copies.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_TRUE(kept[i] == copies[i]);
    EXPECT_EQ(kept[i].identity(), expected[i].identity());
  }
}

// The last handles to a slab's nodes may go on other threads, together.
TEST(ExprNodeSlab, NodesGoOnAnyThread) {
  std::vector<ExprNode> placed;
  {
    ExprNodeSlab slab;
    placed = build(200);
  }
  std::vector<ExprNode> halves[2];
  for (std::size_t i = 0; i < placed.size(); ++i) halves[i % 2].push_back(placed[i]);
  placed.clear();
  std::vector<std::thread> threads;
  for (auto& half : halves) {
    threads.emplace_back([nodes = std::move(half)]() mutable {
      const std::size_t n = nodes.size();
      std::size_t signals = 0;
      for (const ExprNode& node : nodes) signals += node.is_signal() ? 1 : 0;
      EXPECT_GT(signals, 0u);
      EXPECT_LE(signals, n);
      nodes.clear();
    });
  }
  for (std::thread& t : threads) t.join();
}

}  // namespace
}  // namespace kestavo
