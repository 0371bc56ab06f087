#include "plan/execution_schedule.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kestavo {
namespace {

TEST(ExecutionSchedule, NeighboursPerEdgeNewestFirst) {
  const BlockId a{1, 1}, b{2, 1}, c{3, 1};
  ExecutionSchedule s;
  for (BlockId id : {a, b, c}) {
    const BlockGraph::Index n = s.graph.add_node(id);
    s.block_to_node[id] = n;
    s.node_to_block[n] = id;
  }
  s.graph.add_edge(0, 2);
  s.graph.add_edge(1, 2);
  s.graph.add_edge(0, 2);
  s.graph.add_edge(0, 1);
  EXPECT_EQ(s.dependents_of(a), (std::vector<BlockId>{b, c, c}));
  EXPECT_EQ(s.dependencies_of(c), (std::vector<BlockId>{a, b, a}));
  EXPECT_EQ(s.dependencies_of(a), std::vector<BlockId>{});
  EXPECT_EQ(s.dependents_of(BlockId{4, 1}), std::vector<BlockId>{});
  EXPECT_EQ(s.dependencies_of(BlockId{3, 2}), std::vector<BlockId>{});
}

}  // namespace
}  // namespace kestavo

namespace kestavo {
namespace {

// A restored schedule holds whatever was stored: nodes without a block are
// passed over, and a block whose node is past the graph has no neighbours.
TEST(ExecutionSchedule, NeighboursOfAnInconsistentSchedule) {
  const BlockId a{1, 1}, b{2, 1}, c{3, 1};
  ExecutionSchedule s;
  s.graph.add_node(a);
  s.graph.add_node(b);
  s.graph.add_edge(0, 1);
  s.graph.add_edge(0, 0);
  s.block_to_node = {{a, 0}, {c, 7}};
  s.node_to_block = {{0, a}};
  EXPECT_EQ(s.dependents_of(a), std::vector<BlockId>{a});
  EXPECT_EQ(s.dependencies_of(a), std::vector<BlockId>{a});
  EXPECT_EQ(s.dependents_of(c), std::vector<BlockId>{});
  EXPECT_EQ(s.dependencies_of(c), std::vector<BlockId>{});
}

}  // namespace
}  // namespace kestavo
