/*
 * Tests the schedule queries over an ExecutionSchedule. index_schedule_blocks maps block ids to
 * paths from an execution plan's contexts; scheduled_block_paths lists those paths in schedule
 * order; scheduled_position gives the place of a block named by path; and scheduled_neighbours
 * walks the dependency graph through block_to_node and node_to_block. The hand-made fixture keeps
 * these maps consistent so each test can spoil one part, and a final test runs the queries over
 * the compiled small model.
 */
#include "plan/schedule_view.hpp"

#include <gtest/gtest.h>

#include "compiler/compile.hpp"
#include "plan/routing_view.hpp"
#include "testing/small_model.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace kestavo {
namespace {

using Paths = std::vector<std::string_view>;

// The versions differ, so block ids match only with their own version.
constexpr BlockId a{1, 1}, b{2, 3}, c{3, 1}, d{7, 1};

// A context with only its id and path set, since the index reads nothing else.
BlockContext context(BlockId id, const char* path) {
  BlockContext ctx;
  ctx.block_id = id;
  ctx.block_path = path;
  return ctx;
}

// a -> c twice, b -> c, a -> b; d is scheduled but has no context.
struct Fixture {
  ExecutionSchedule schedule;
  std::optional<ExecutionPlan> plan = ExecutionPlan{};

  // Each block's node index equals its place in the order: a 0, d 1, b 2, c 3. Since C++17 the
  // right-hand size() is evaluated before operator[] inserts the key, so a gets 0 and c gets 3.
  Fixture() {
    schedule.order = {a, d, b, c};
    for (BlockId id : schedule.order) {
      schedule.position[id] = schedule.position.size();
      const BlockGraph::Index node = schedule.graph.add_node(id);
      schedule.block_to_node[id] = node;
      schedule.node_to_block[node] = id;
    }
    // By node index these edges are a to c, b to c, d to c, a to c again, and finally a to b.
    schedule.graph.add_edge(0, 3);
    schedule.graph.add_edge(2, 3);
    schedule.graph.add_edge(1, 3);
    schedule.graph.add_edge(0, 3);
    schedule.graph.add_edge(0, 2);
    // d gets no context, so it has no path.
    plan->contexts = {context(a, "Root.a"), context(b, "Root.b"), context(c, "Root.c")};
  }
};

// Reports a failed query and returns an empty list, so the comparison that follows fails as well.
Paths neighbours(const Fixture& f, const ScheduleBlockIndex& index, std::string_view path, ScheduleNeighbours side) {
  auto result = scheduled_neighbours(f.schedule, index, path, side);
  EXPECT_TRUE(result.ok()) << result.error().message;
  return result.ok() ? *result : Paths{};
}

TEST(ScheduleView, OrderPositionsAndNeighbours) {
  const Fixture f;
  const ScheduleBlockIndex index = index_schedule_blocks(f.plan);
  // d has no path, so it is skipped while the others keep schedule order.
  EXPECT_EQ(scheduled_block_paths(f.schedule, index), (Paths{"Root.a", "Root.b", "Root.c"}));
  EXPECT_EQ(scheduled_position(f.schedule, index, "Root.a"), 0u);
  EXPECT_EQ(scheduled_position(f.schedule, index, "Root.c"), 3u);
  EXPECT_EQ(scheduled_position(f.schedule, index, "Root.d"), std::nullopt);
  // Paths match exactly, so a change of case finds nothing.
  EXPECT_EQ(scheduled_position(f.schedule, index, "root.a"), std::nullopt);

  // Newest edge first, one entry per edge, blocks without a path left out.
  EXPECT_EQ(neighbours(f, index, "Root.a", ScheduleNeighbours::Dependents), (Paths{"Root.b", "Root.c", "Root.c"}));
  EXPECT_EQ(neighbours(f, index, "Root.c", ScheduleNeighbours::Dependencies),
            (Paths{"Root.a", "Root.b", "Root.a"}));
  // c has no outgoing edges, so it has no dependents.
  EXPECT_EQ(neighbours(f, index, "Root.c", ScheduleNeighbours::Dependents), Paths{});
  // An unknown path gives an empty list rather than an error.
  EXPECT_EQ(neighbours(f, index, "Root.zz", ScheduleNeighbours::Dependencies), Paths{});
}

TEST(ScheduleView, RepeatedContextsKeepTheLaterOne) {
  Fixture f;
  // A second context for a replaces its listed path with Root.a2, and d is given the path Root.c
  // that c already has.
  f.plan->contexts.push_back(context(a, "Root.a2"));
  f.plan->contexts.push_back(context(d, "Root.c"));
  const ScheduleBlockIndex index = index_schedule_blocks(f.plan);
  // d now has a path and appears at its own place in the order.
  EXPECT_EQ(scheduled_block_paths(f.schedule, index), (Paths{"Root.a2", "Root.c", "Root.b", "Root.c"}));
  // With two blocks on Root.c the position is 1, d's, not c's 3.
  EXPECT_EQ(scheduled_position(f.schedule, index, "Root.c"), 1u);
  // The path Root.a still resolves to a's position 0 even though a's listed path is now Root.a2.
  EXPECT_EQ(scheduled_position(f.schedule, index, "Root.a"), 0u);
}

TEST(ScheduleView, WithoutExecutionPlanNothingHasAPath) {
  const Fixture f;
  // Without an execution plan the index is empty, so every query finds no block.
  const ScheduleBlockIndex index = index_schedule_blocks(std::nullopt);
  EXPECT_EQ(scheduled_block_paths(f.schedule, index), Paths{});
  EXPECT_EQ(scheduled_position(f.schedule, index, "Root.a"), std::nullopt);
  EXPECT_EQ(neighbours(f, index, "Root.a", ScheduleNeighbours::Dependents), Paths{});
}

TEST(ScheduleView, InconsistentGraphsAreRefusedNamingTheBlock) {
  struct Case {
    const char* name;
    // Each case spoils one map of the fixture's schedule.
    void (*spoil)(ExecutionSchedule&);
    ScheduleNeighbours side;
    const char* message;
  };
  // c's node is erased, pointed at node 4 beyond the four nodes 0 to 3, or its neighbour node 2
  // loses its block or gets the null block; every case names c in its error.
  const Case cases[] = {
      {"no node", [](ExecutionSchedule& s) { s.block_to_node.erase(c); }, ScheduleNeighbours::Dependencies,
       "block 'Root.c' has no node in the schedule's dependency graph"},
      {"node out of range", [](ExecutionSchedule& s) { s.block_to_node[c] = 4; }, ScheduleNeighbours::Dependents,
       "block 'Root.c' refers to a node beyond the schedule's dependency graph"},
      {"neighbour without an entry", [](ExecutionSchedule& s) { s.node_to_block.erase(2); },
       ScheduleNeighbours::Dependencies,
       "block 'Root.c' has a neighbour node without a block in the schedule's dependency graph"},
      {"neighbour with the null block", [](ExecutionSchedule& s) { s.node_to_block[2] = BlockId::null(); },
       ScheduleNeighbours::Dependencies,
       "block 'Root.c' has a neighbour node without a block in the schedule's dependency graph"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Fixture f;
    k.spoil(f.schedule);
    // The index is rebuilt after spoiling, though only the schedule changed.
    const ScheduleBlockIndex index = index_schedule_blocks(f.plan);
    auto result = scheduled_neighbours(f.schedule, index, "Root.c", k.side);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, k.message);
  }
}

// The queries over what the compiler makes: Root::in -> Root.a -> Root.b.
TEST(ScheduleView, CompiledSmallModel) {
  // In the small model the input Root::in feeds Root.a, and Root.a feeds Root.b.
  auto compiled = compile_system_ir_inner(test::small_model());
  ASSERT_TRUE(compiled.ok());
  const CompiledPlan& plan = *compiled;
  ASSERT_TRUE(plan.schedule && plan.routing);
  const ScheduleBlockIndex index = index_schedule_blocks(plan.execution_plan);
  // Only the two blocks are scheduled.
  EXPECT_EQ(scheduled_block_paths(*plan.schedule, index), (Paths{"Root.a", "Root.b"}));
  auto deps = scheduled_neighbours(*plan.schedule, index, "Root.b", ScheduleNeighbours::Dependencies);
  ASSERT_TRUE(deps.ok());
  EXPECT_EQ(*deps, Paths{"Root.a"});

  // The chain from the sink Root.b::v ends at Root.a::y.
  const PortId sink = plan.signal_to_port.at("Root.b::v");
  auto source = resolve_routed_source(*plan.routing, sink, "Root.b::v");
  ASSERT_TRUE(source.ok());
  EXPECT_EQ(*source, plan.signal_to_port.at("Root.a::y"));
  const PortId root_input = plan.signal_to_port.at("Root::in");
  // Root::in has no route, so one step gives nothing and the whole chain returns the input itself.
  EXPECT_EQ(routed_source(*plan.routing, root_input), std::nullopt);
  auto itself = resolve_routed_source(*plan.routing, root_input, "Root::in");
  ASSERT_TRUE(itself.ok());
  EXPECT_EQ(*itself, root_input);
}

}  // namespace
}  // namespace kestavo
