/*
 * Checks DiGraph: nodes and edges get dense indices from 0, neighbours are listed newest edge
 * first, and strongly_connected_components lists components in the order their searches finish,
 * each with its members in stack order. A parameterised table covers small graphs; a 200000-node
 * chain and ring cover depth.
 */
#include "support/digraph.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kestavo {
namespace {

using Graph = DiGraph<char>;
using Nodes = std::vector<Graph::Index>;

// Copies a neighbour range into a vector so it can be compared.
Nodes collect(Graph::Neighbors range) { return Nodes(range.begin(), range.end()); }

// Node i gets weight 'a'+i, and edges are added in list order, so a later pair is a newer edge.
Graph make(std::size_t n, const std::vector<std::pair<Graph::Index, Graph::Index>>& edges) {
  Graph g;
  for (std::size_t i = 0; i < n; ++i) g.add_node(static_cast<char>('a' + i));
  for (auto [s, t] : edges) g.add_edge(s, t);
  return g;
}

TEST(DiGraph, DenseIndicesAndWeights) {
  Graph g;
  EXPECT_EQ(g.add_node('x'), 0u);
  EXPECT_EQ(g.add_node('y'), 1u);
  EXPECT_EQ(g.node_count(), 2u);
  EXPECT_EQ(g.weight(1), 'y');
  EXPECT_EQ(g.add_edge(0, 1), 0u);
  EXPECT_EQ(g.add_edge(1, 0), 1u);
  EXPECT_EQ(g.edge_count(), 2u);
  EXPECT_EQ(g.edge_source(1), 1u);
  EXPECT_EQ(g.edge_target(1), 0u);
}

// Edges out of 0 were added as 1, 2, 1, 0, so newest first gives 0, 1, 2, 1; edges into 1 came
// from 0, 0, 3, giving 3, 0, 0; the self-loop makes 0 its own predecessor.
TEST(DiGraph, NewestEdgeFirstWithParallelEdgesAndSelfLoops) {
  Graph g = make(4, {{0, 1}, {0, 2}, {0, 1}, {0, 0}, {3, 1}});
  EXPECT_EQ(collect(g.successors(0)), (Nodes{0, 1, 2, 1}));
  EXPECT_EQ(collect(g.predecessors(1)), (Nodes{3, 0, 0}));
  EXPECT_EQ(collect(g.predecessors(0)), (Nodes{0}));
  EXPECT_EQ(collect(g.successors(2)), Nodes{});
  EXPECT_EQ(collect(g.predecessors(3)), Nodes{});
}

// One table row: a name used in the test's name, a graph given as a node count and edges, and the
// expected components in order.
struct SccCase {
  const char* name;
  std::size_t nodes;
  std::vector<std::pair<Graph::Index, Graph::Index>> edges;
  std::vector<Nodes> components;
};

class SccTable : public testing::TestWithParam<SccCase> {};

TEST_P(SccTable, ComponentsAndMembersInOrder) {
  const SccCase& c = GetParam();
  EXPECT_EQ(make(c.nodes, c.edges).strongly_connected_components(), c.components);
}

INSTANTIATE_TEST_SUITE_P(
    DiGraph, SccTable,
    testing::Values(
        SccCase{"empty", 0, {}, {}},
        SccCase{"no_edges", 3, {}, {{0}, {1}, {2}}},
        // A node goes on the stack when its search finishes, the deepest
        // first; the root, where the component's search began, comes last.
        SccCase{"pair", 2, {{0, 1}, {1, 0}}, {{1, 0}}},
        SccCase{"triangle", 3, {{0, 1}, {1, 2}, {2, 0}}, {{2, 1, 0}}},
        SccCase{"self_loop", 2, {{1, 1}, {0, 1}}, {{1}, {0}}},
        SccCase{"chain_completes_from_the_end", 3, {{0, 1}, {1, 2}}, {{2}, {1}, {0}}},
        // Successors newest edge first: from 0, node 2 is searched before 1.
        SccCase{"two_loops_through_one_node", 3, {{0, 1}, {1, 0}, {0, 2}, {2, 0}}, {{2, 1, 0}}},
        SccCase{"two_disjoint_loops", 4, {{0, 1}, {1, 0}, {2, 3}, {3, 2}}, {{1, 0}, {3, 2}}},
        SccCase{"loop_behind_a_tail", 4, {{0, 1}, {1, 2}, {2, 3}, {3, 1}}, {{3, 2, 1}, {0}}},
        // From 2, the edge to 3 is newer than the one back to 1.
        SccCase{"nested_cycles", 4, {{0, 1}, {1, 2}, {2, 1}, {2, 3}, {3, 0}}, {{3, 2, 1, 0}}},
        SccCase{"parallel_edges", 2, {{0, 1}, {0, 1}, {1, 0}}, {{1, 0}}}),
    [](const testing::TestParamInfo<SccCase>& info) { return std::string(info.param.name); });

// The chain yields n single-node components, from n-1 first to 0 last; the ring yields one
// component with n-1 first, 1 at position n-2, and the root 0 last.
TEST(DiGraph, DeepChainAndRingWithoutRecursion) {
  constexpr Graph::Index n = 200000;
  DiGraph<int> chain, ring;
  for (Graph::Index i = 0; i < n; ++i) {
    chain.add_node(0);
    ring.add_node(0);
  }
  for (Graph::Index i = 0; i + 1 < n; ++i) {
    chain.add_edge(i, i + 1);
    ring.add_edge(i, i + 1);
  }
  ring.add_edge(n - 1, 0);
  auto chain_components = chain.strongly_connected_components();
  ASSERT_EQ(chain_components.size(), n);
  EXPECT_EQ(chain_components.front(), Nodes{n - 1});
  EXPECT_EQ(chain_components.back(), Nodes{0});
  auto ring_components = ring.strongly_connected_components();
  ASSERT_EQ(ring_components.size(), 1u);
  ASSERT_EQ(ring_components[0].size(), n);
  EXPECT_EQ(ring_components[0].front(), n - 1);
  EXPECT_EQ(ring_components[0][n - 2], 1u);
  EXPECT_EQ(ring_components[0].back(), 0u);
}

}  // namespace
}  // namespace kestavo
