#include "compiler/schedule.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "compiler/routing.hpp"
#include "testing/small_stack.hpp"
#include "testing/topology_test_util.hpp"
#include "topology/topology.hpp"

namespace kestavo {
namespace {

using test::error_debug;
using test::error_message;
using test::must;

// Root blocks named by letters, added in the given order, and wires between
// them: each wire gives the producer a new output (of the given source) and
// the reader a new input.
struct Model {
  Topology t;
  std::map<std::string, BlockId> blocks;
  int ports = 0;

  explicit Model(const std::vector<std::string>& names) {
    for (const std::string& n : names) blocks[n] = must(t.add_block(t.root(), n));
  }
  void wire(const std::string& from, const std::string& to, OutputSource source = OutputSource::Input) {
    const std::string tag = std::to_string(ports++);
    const PortId out = must(t.add_port_to_block(blocks.at(from), "o" + tag, PortKind::output(source),
                                                Dimension(), DType::Float));
    const PortId in = must(t.add_port_to_block(blocks.at(to), "i" + tag, PortKind::input(), Dimension(), DType::Float));
    must(t.connect(out, in));
  }
  Result<ExecutionSchedule> schedule() const { return build_schedule(t, must(build_routing(t)).routes); }
  std::vector<std::string> order() const {
    std::vector<std::string> out;
    for (BlockId id : must(schedule()).order) out.push_back(t.block(id)->name);
    return out;
  }
};

struct OrderCase {
  const char* name;
  std::vector<std::string> blocks;
  std::vector<std::pair<std::string, std::string>> direct;  // feedthrough wires
  std::vector<std::pair<std::string, std::string>> stateful;  // wires from "state" outputs
  std::vector<std::string> order;
};

class ScheduleOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ScheduleOrder, OrderAndPositions) {
  const OrderCase& c = GetParam();
  Model m(c.blocks);
  for (const auto& [from, to] : c.direct) m.wire(from, to);
  for (const auto& [from, to] : c.stateful) m.wire(from, to, OutputSource::State);
  EXPECT_EQ(m.order(), c.order);
  const ExecutionSchedule s = must(m.schedule());
  ASSERT_EQ(s.position.size(), s.order.size());
  for (std::size_t k = 0; k < s.order.size(); ++k) EXPECT_EQ(s.position.at(s.order[k]), k);
  EXPECT_EQ(s.graph.node_count(), c.blocks.size());
  EXPECT_EQ(s.graph.edge_count(), c.direct.size());
}

INSTANTIATE_TEST_SUITE_P(
    Schedule, ScheduleOrder,
    ::testing::Values(
        OrderCase{"no_blocks", {}, {}, {}, {}},
        // Without dependencies: the reverse of the order of addition.
        OrderCase{"no_dependencies", {"u", "v", "w"}, {}, {}, {"w", "v", "u"}},
        OrderCase{"one_edge", {"u", "v", "w"}, {{"u", "w"}}, {}, {"v", "u", "w"}},
        OrderCase{"chain", {"u", "v", "w"}, {{"u", "v"}, {"v", "w"}}, {}, {"u", "v", "w"}},
        OrderCase{"chain_added_backwards", {"w", "v", "u"}, {{"u", "v"}, {"v", "w"}}, {}, {"u", "v", "w"}},
        // Phase 1 pushes a's successors newest edge first (c, then b), so b
        // is searched first, finishes after d, and c runs before it.
        OrderCase{"diamond", {"a", "b", "c", "d"}, {{"a", "b"}, {"a", "c"}, {"b", "d"}, {"c", "d"}}, {},
                  {"a", "c", "b", "d"}},
        OrderCase{"state_output_makes_no_edge", {"u", "v"}, {}, {{"u", "v"}}, {"v", "u"}},
        OrderCase{"feedback_through_state_output", {"u", "v"}, {{"u", "v"}}, {{"v", "u"}}, {"u", "v"}},
        OrderCase{"feedback_through_state_output_reversed", {"u", "v"}, {{"v", "u"}}, {{"u", "v"}}, {"v", "u"}},
        OrderCase{"parallel_edges", {"a", "b"}, {{"a", "b"}, {"a", "b"}}, {}, {"a", "b"}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

struct LoopCase {
  const char* name;
  std::vector<std::string> blocks;
  std::vector<std::pair<std::string, std::string>> direct;
  std::string loop;
};

class ScheduleLoops : public ::testing::TestWithParam<LoopCase> {};

TEST_P(ScheduleLoops, LoopText) {
  const LoopCase& c = GetParam();
  Model m(c.blocks);
  for (const auto& [from, to] : c.direct) m.wire(from, to);
  const Result<ExecutionSchedule> r = m.schedule();
  EXPECT_EQ(error_debug(r), "AlgebraicLoop { message: \"Algebraic loop detected involving these blocks: " + c.loop + "\" }");
  EXPECT_EQ(error_message(r), "Algebraic loop detected: Algebraic loop detected involving these blocks: " + c.loop);
}

INSTANTIATE_TEST_SUITE_P(
    Schedule, ScheduleLoops,
    ::testing::Values(
        // The block where the component's search began comes last.
        LoopCase{"pair", {"u", "v"}, {{"u", "v"}, {"v", "u"}}, "Root.v -> Root.u"},
        LoopCase{"triangle", {"a", "b", "c"}, {{"a", "b"}, {"b", "c"}, {"c", "a"}}, "Root.c -> Root.b -> Root.a"},
        LoopCase{"self_loop", {"a", "b"}, {{"a", "b"}, {"b", "b"}}, "Root.b"},
        // a reads b, then c; b and c read a. From a, c is searched first.
        LoopCase{"two_loop_successors", {"a", "b", "c"}, {{"b", "a"}, {"c", "a"}, {"a", "b"}, {"a", "c"}},
                 "Root.c -> Root.b -> Root.a"},
        // Phase 2 first walks from c (the last search of phase 1), meeting d.
        LoopCase{"two_disjoint_loops", {"a", "b", "c", "d"}, {{"a", "b"}, {"b", "a"}, {"c", "d"}, {"d", "c"}},
                 "Root.d -> Root.c"},
        // Phase 1 meets the self-loop before phase 2 could report the pair.
        LoopCase{"self_loop_behind_a_pair", {"a", "b", "c"}, {{"a", "b"}, {"b", "a"}, {"c", "c"}}, "Root.c"},
        LoopCase{"loop_behind_a_tail", {"t", "a", "b"}, {{"t", "a"}, {"a", "b"}, {"b", "a"}}, "Root.b -> Root.a"}),
    [](const ::testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.name); });

// A block whose output expressions read one another in a cycle reads its
// own direct-feedthrough outputs: a self-loop, whatever its wires.
TEST(Schedule, OutputCycleOfOneBlockIsItsOwnLoop) {
  struct Case {
    const char* name;
    std::vector<std::string> blocks;
    std::vector<std::pair<std::string, std::string>> direct;
    std::vector<std::string> cyclic;
    std::string loop;
  };
  const std::vector<Case> cases = {
      {"alone", {"a"}, {}, {"a"}, "Root.a"},
      {"fed by another block", {"u", "a", "w"}, {{"u", "a"}}, {"a"}, "Root.a"},
      {"feeding another block", {"a", "w"}, {{"a", "w"}}, {"a"}, "Root.a"},
      // Phase 1 meets the self-loop of v, in the pair's component.
      {"inside a pair", {"u", "v"}, {{"u", "v"}, {"v", "u"}}, {"v"}, "Root.v -> Root.u"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model m(c.blocks);
    for (const auto& [from, to] : c.direct) m.wire(from, to);
    for (const std::string& name : c.cyclic) must(m.t.mark_output_cycle(m.blocks.at(name)));
    EXPECT_EQ(error_message(m.schedule()),
              "Algebraic loop detected: Algebraic loop detected involving these blocks: " + c.loop);
  }
}

TEST(Schedule, LoopPathsOfNestedBlocks) {
  Topology t;
  const SystemId sub = must(t.add_subsystem(t.root(), "sub"));
  const BlockId p = must(t.add_block(sub, "p"));
  const PortId out = must(t.add_port_to_block(p, "y", PortKind::output(OutputSource::Input), Dimension(), DType::Float));
  const PortId in = must(t.add_port_to_block(p, "u", PortKind::input(), Dimension(), DType::Float));
  must(t.connect(out, in));
  EXPECT_EQ(error_message(build_schedule(t, must(build_routing(t)).routes)),
            "Algebraic loop detected: Algebraic loop detected involving these blocks: Root.sub.p");
}

TEST(Schedule, RootInputRoutesMakeNoEdge) {
  Topology t;
  const PortId u = must(t.add_input_to_system(t.root(), "u", Dimension(), DType::Float));
  const BlockId a = must(t.add_block(t.root(), "a"));
  const BlockId b = must(t.add_block(t.root(), "b"));
  const PortId in = must(t.add_port_to_block(b, "in", PortKind::input(), Dimension(), DType::Float));
  must(t.connect(u, in));
  const ExecutionSchedule s = must(build_schedule(t, must(build_routing(t)).routes));
  EXPECT_EQ(s.order, (std::vector<BlockId>{b, a}));
  EXPECT_EQ(s.graph.edge_count(), 0u);
}

TEST(Schedule, GraphMapsAndNeighbours) {
  Model m({"a", "b", "c"});
  m.wire("a", "b");
  m.wire("a", "c");
  m.wire("a", "c");  // c reads two outputs of a: parallel edges
  const ExecutionSchedule s = must(m.schedule());
  const BlockId a = m.blocks.at("a"), b = m.blocks.at("b"), c = m.blocks.at("c");
  EXPECT_EQ(s.block_to_node, (SortedMap<BlockId, BlockGraph::Index>{{a, 0}, {b, 1}, {c, 2}}));
  EXPECT_EQ(s.node_to_block, (SortedMap<BlockGraph::Index, BlockId>{{0, a}, {1, b}, {2, c}}));
  EXPECT_EQ(s.graph.weight(2), c);
  // Newest edge first, one entry per edge.
  EXPECT_EQ(s.dependents_of(a), (std::vector<BlockId>{c, c, b}));
  EXPECT_EQ(s.dependencies_of(c), (std::vector<BlockId>{a, a}));
  EXPECT_EQ(s.dependencies_of(a), std::vector<BlockId>{});
  EXPECT_EQ(s.dependents_of(c), std::vector<BlockId>{});
  // A block without a node.
  EXPECT_EQ(s.dependents_of(BlockId{9, 1}), std::vector<BlockId>{});
  EXPECT_EQ(s.dependencies_of(BlockId{1, 3}), std::vector<BlockId>{});
  // a's successors are pushed newest edge first (c, c, b): b, on top, is
  // searched and finished first, so it runs after c.
  EXPECT_EQ(s.order, (std::vector<BlockId>{a, c, b}));
}

TEST(Schedule, RouteToAMissingPort) {
  Topology t;
  const BlockId a = must(t.add_block(t.root(), "a"));
  const PortId in = must(t.add_port_to_block(a, "in", PortKind::input(), Dimension(), DType::Float));
  PortLinks routes;
  routes.insert(in, PortId{40, 1});
  EXPECT_EQ(error_debug(build_schedule(t, routes)), "PortNotFound { port_id: PortId(40v1) }");
  // Inputs without a route are skipped.
  EXPECT_EQ(must(build_schedule(t, PortLinks{})).order, std::vector<BlockId>{a});
}

constexpr int kLong = static_cast<int>(test::kPastRecursionDepth);

Model long_chain(bool ring) {
  std::vector<std::string> names;
  for (int i = 0; i < kLong; ++i) names.push_back("b" + std::to_string(i));
  Model m(names);
  for (int i = 0; i + 1 < kLong; ++i) m.wire(names[i], names[i + 1]);
  if (ring) m.wire(names[kLong - 1], names[0]);
  return m;
}

TEST(Schedule, LongChainWithoutNativeRecursion) {
  const Model m = long_chain(false);
  test::run_on_iterative_stack([&] {
    const ExecutionSchedule s = must(m.schedule());
    ASSERT_EQ(s.order.size(), static_cast<std::size_t>(kLong));
    for (int i = 0; i < kLong; ++i) ASSERT_EQ(s.order[i], (BlockId{static_cast<std::uint32_t>(i + 1), 1}));
  });
}

TEST(Schedule, LongRingWithoutNativeRecursion) {
  const Model m = long_chain(true);
  std::string text;
  test::run_on_iterative_stack([&] { text = error_message(m.schedule()); });
  // Phase 2 finds the loop at the last block; the component lists the
  // blocks from the deepest back to the first.
  const std::string head = "Algebraic loop detected: Algebraic loop detected involving these blocks: Root.b" +
                           std::to_string(kLong - 1) + " -> Root.b" + std::to_string(kLong - 2) + " -> ";
  ASSERT_EQ(text.substr(0, head.size()), head);
  const std::string tail = " -> Root.b2 -> Root.b1 -> Root.b0";
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  std::size_t arrows = 0;
  for (std::size_t p = text.find(" -> "); p != std::string::npos; p = text.find(" -> ", p + 1)) ++arrows;
  EXPECT_EQ(arrows, static_cast<std::size_t>(kLong - 1));
}

}  // namespace
}  // namespace kestavo
