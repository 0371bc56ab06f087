/*
 * Runs models through the compiler passes and checks the execution plan built from them. Half the
 * tests take the hierarchical test model through materialising, routing, layout, scheduling and
 * planning. They keep every intermediate result in a Pipeline so each stage can be checked on its
 * own. The other half build a Topology by hand and call execution_plan_from_analysis or
 * build_block_port_plan directly, to pin down ordering, slicing, empty cases and refusals. The ids
 * P(n) and B(n) follow the numbering given in the tests' own comments.
 */
#include "compiler/execution_plan.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compiler/layout.hpp"
#include "compiler/materialize.hpp"
#include "compiler/routing.hpp"
#include "compiler/schedule.hpp"
#include "testing/hierarchical_model.hpp"
#include "testing/system_ir_generator.hpp"
#include "testing/topology_test_util.hpp"

namespace kestavo {
namespace {

using test::error_message;
using test::must;

// Builds a port id with the given index and second field 1, which error messages print as "v1",
// for example PortId(40v1).
PortId P(std::uint32_t i) { return PortId{i, 1}; }
BlockId B(std::uint32_t i) { return BlockId{i, 1}; }

const Dimension kS = Dimension::scalar();
const Dimension kV2 = Dimension::vector(2);
const Dimension kV3 = Dimension::vector(3);
const Dimension kV4 = Dimension::vector(4);
const Dimension kM22 = Dimension::matrix(2, 2);

using Layout = std::vector<std::pair<PortId, std::pair<std::uint64_t, Dimension>>>;
// Copies port_layout into a vector of (port, (start, dimension)) in the layout's own iteration
// order, so EXPECT_EQ compares and prints whole layouts.
Layout entries(const SignalMapping& m) { return Layout(m.port_layout.begin(), m.port_layout.end()); }

// Flattens a PortLinks into (port, source) pairs in for_each order, so a whole route map can be
// compared as one list.
std::vector<std::pair<PortId, PortId>> links(const PortLinks& map) {
  std::vector<std::pair<PortId, PortId>> out;
  map.for_each([&](PortId key, PortId value) { out.emplace_back(key, value); });
  return out;
}

// ---------------------------------------------------------------------------
// The hierarchical model through the passes, in the driver's order:
// materialise, route, lay out, schedule, plan.

struct Pipeline {
  Topology topology;
  MaterializedMaps maps;
  Routing routing;
  VectorLayout layout;
  ExecutionSchedule schedule;
  ExecutionPlan plan;
};

// Each pass reads what the earlier ones produced: routing reads the materialised topology, the
// schedule reads the routes, and the plan takes routes, schedule order, layout and the block
// interfaces gathered while materialising.
Pipeline run_pipeline(const SystemIr& root) {
  Pipeline p;
  // materialize_topology fills the topology and the maps in place instead of returning them, so it
  // is the only step not assigned.
  must(materialize_topology(root, p.topology, p.maps));
  p.routing = must(build_routing(p.topology));
  p.layout = must(vector_layout_from_topology(p.topology, p.topology.root()));
  p.schedule = must(build_schedule(p.topology, p.routing.routes));
  p.plan = must(execution_plan_from_analysis(p.topology, p.routing.routes, p.schedule.order, p.layout,
                                             p.maps.block_interfaces));
  return p;
}

// Each route maps a port to the port that finally feeds it, looking through subsystem boundary
// ports. gain.u (14) resolves to U (2), as sub.s_in (13) does, rather than stopping at 13. The
// pairs come out sorted by the fed port.
TEST(ExecutionPlanPipeline, Routes) {
  const Pipeline p = run_pipeline(test::hierarchical_model());
  // Ports: 1 w, 2 U, 3 ctl.e, 4 ctl.c, 5 plant.a, 6 plant.b, 7 plant.y,
  // 13 sub.s_in, 14 gain.u, 15 gain.v, 16 gain.y, 18 z.o, 20 inner.io,
  // 21 sub.s_out, 22 y2, 23 y1.
  EXPECT_EQ(links(p.routing.routes), (std::vector<std::pair<PortId, PortId>>{{P(3), P(7)},
                                                                              {P(5), P(1)},
                                                                              {P(6), P(4)},
                                                                              {P(13), P(2)},
                                                                              {P(14), P(2)},
                                                                              {P(15), P(18)},
                                                                              {P(20), P(18)},
                                                                              {P(21), P(16)},
                                                                              {P(22), P(7)},
                                                                              {P(23), P(16)}}));
}

// States are stored back to back: r takes 2 slots at 0, x as SO3 takes 4 at 2, and q sits at 6,
// giving 7. Tangents give x only 3, so q moves to 5 and the total is 6. Parameters: k 1 at 0, m
// 2x2 at 1, g 3 at 5, total 8. Inputs and outputs get offsets in name order (U before w, y1 before
// y2), while the entries stay in port id order.
TEST(ExecutionPlanPipeline, Layout) {
  const Pipeline p = run_pipeline(test::hierarchical_model());
  // States: plant r (8), x (9, SO3), z q (19); parameters plant k (11),
  // m (12), gain g (17); discrete state plant n (10).
  EXPECT_EQ(entries(p.layout.continuous_states), (Layout{{P(8), {0, kV2}}, {P(9), {2, kV4}}, {P(19), {6, kS}}}));
  EXPECT_EQ(p.layout.continuous_states.total_size, 7u);
  EXPECT_EQ(entries(p.layout.continuous_tangents), (Layout{{P(8), {0, kV2}}, {P(9), {2, kV3}}, {P(19), {5, kS}}}));
  EXPECT_EQ(p.layout.continuous_tangents.total_size, 6u);
  EXPECT_EQ(entries(p.layout.discrete_states), (Layout{{P(10), {0, kS}}}));
  EXPECT_EQ(entries(p.layout.parameters), (Layout{{P(11), {0, kS}}, {P(12), {1, kM22}}, {P(17), {5, kV3}}}));
  EXPECT_EQ(p.layout.parameters.total_size, 8u);
  EXPECT_EQ(entries(p.layout.inputs), (Layout{{P(1), {1, kV2}}, {P(2), {0, kS}}}));
  EXPECT_EQ(entries(p.layout.outputs), (Layout{{P(22), {1, kV2}}, {P(23), {0, kS}}}));
  EXPECT_EQ(p.layout.continuous_manifolds.port_manifolds,
            (SortedMap<PortId, Manifold>{
                {P(8), Manifold::Euclidean}, {P(9), Manifold::SO3}, {P(19), Manifold::Euclidean}}));
}

TEST(ExecutionPlanPipeline, Schedule) {
  const Pipeline p = run_pipeline(test::hierarchical_model());
  // Blocks 1 ctl, 2 plant, 3 gain, 4 z. Only ctl.c (from its input) feeds a
  // block directly: ctl runs before plant; the rest keeps the reverse of
  // the order of addition.
  EXPECT_EQ(p.schedule.order, (std::vector<BlockId>{B(4), B(3), B(1), B(2)}));
  // position is the inverse of order: each block maps to its index in the schedule.
  EXPECT_EQ(p.schedule.position, (SortedMap<BlockId, std::uint64_t>{{B(4), 0}, {B(3), 1}, {B(1), 2}, {B(2), 3}}));
  // ctl's output c feeds plant's input b (route 6 to 4), so plant is ctl's only dependent.
  EXPECT_EQ(p.schedule.dependents_of(B(1)), (std::vector<BlockId>{B(2)}));
}

TEST(ExecutionPlanPipeline, Contexts) {
  const Pipeline p = run_pipeline(test::hierarchical_model());
  // Contexts come in schedule order (z, gain, ctl, plant), so expected[i] mirrors that order
  // rather than block id order.
  std::vector<BlockContext> expected(4);
  BlockContext& z = expected[0];
  z.block_id = B(4);
  z.block_name = "z";
  z.block_path = "Root.sub.inner.z";
  z.state_slices = {{"q", 6, kS}};
  z.output_ports = {{"o", P(18)}};
  z.state_port_ids = {{"q", P(19)}};
  z.output_sources = {{"o", "state"}};
  BlockContext& gain = expected[1];
  gain.block_id = B(3);
  gain.block_name = "gain";
  gain.block_path = "Root.sub.gain";
  gain.input_routes = {{"u", P(2)}, {"v", P(18)}};  // through s_in to U; through inner.io to z.o
  gain.param_slices = {{"g", 5, kV3}};
  gain.output_ports = {{"y", P(16)}};
  gain.output_sources = {{"y", "input"}};
  BlockContext& ctl = expected[2];
  ctl.block_id = B(1);
  ctl.block_name = "ctl";
  ctl.block_path = "Root.ctl";
  ctl.input_routes = {{"e", P(7)}};
  ctl.output_ports = {{"c", P(4)}};
  ctl.output_sources = {{"c", "input"}};
  BlockContext& plant = expected[3];
  plant.block_id = B(2);
  plant.block_name = "plant";
  plant.block_path = "Root.plant";
  plant.input_routes = {{"a", P(1)}, {"b", P(4)}};
  // Slices use the continuous-state offsets, so x starts at 2 with its stored four entries, not at
  // its tangent size.
  plant.state_slices = {{"r", 0, kV2}, {"x", 2, kV4}};  // offsets of the stored states
  plant.discrete_state_slices = {{"n", 0, kS}};
  plant.param_slices = {{"k", 0, kS}, {"m", 1, kM22}};
  plant.output_ports = {{"y", P(7)}};
  plant.state_port_ids = {{"r", P(8)}, {"x", P(9)}};
  plant.dstate_port_ids = {{"n", P(10)}};
  plant.output_sources = {{"y", "state"}};
  ASSERT_EQ(p.plan.contexts.size(), expected.size());
  // The index is streamed so a failure names the context that differs.
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(p.plan.contexts[i], expected[i]) << i;
}

// Each slice is (start, dimension, "block path::port name") and the last field is the total size.
// These plans match the layout offsets traced in the Layout test.
TEST(ExecutionPlanPipeline, SlicePlans) {
  const Pipeline p = run_pipeline(test::hierarchical_model());
  const ExecutionPlan& plan = p.plan;
  EXPECT_EQ(plan.continuous_states_plan,
            (SlicePlan{{{0, kV2, "Root.plant::r"}, {2, kV4, "Root.plant::x"}, {6, kS, "Root.sub.inner.z::q"}}, 7}));
  EXPECT_EQ(plan.continuous_tangents_plan,
            (SlicePlan{{{0, kV2, "Root.plant::r"}, {2, kV3, "Root.plant::x"}, {5, kS, "Root.sub.inner.z::q"}}, 6}));
  EXPECT_EQ(plan.discrete_states_plan, (SlicePlan{{{0, kS, "Root.plant::n"}}, 1}));
  EXPECT_EQ(plan.parameters_plan,
            (SlicePlan{{{0, kS, "Root.plant::k"}, {1, kM22, "Root.plant::m"}, {5, kV3, "Root.sub.gain::g"}}, 8}));
  // Root inputs and outputs in name order.
  EXPECT_EQ(plan.inputs_plan, (SlicePlan{{{0, kS, "Root::U"}, {1, kV2, "Root::w"}}, 3}));
  EXPECT_EQ(plan.input_port_ids, (std::vector<NamedPort>{{"Root::U", P(2)}, {"Root::w", P(1)}}));
  EXPECT_EQ(plan.outputs_plan, (SlicePlan{{{0, kS, "Root::y1"}, {1, kV2, "Root::y2"}}, 3}));
  // Each root output is paired with its final source, again in name order: y1 (23) from gain.y
  // (16), then y2 (22) from plant.y (7).
  EXPECT_EQ(plan.output_routes,
            (std::vector<std::pair<PortId, std::optional<PortId>>>{{P(23), P(16)}, {P(22), P(7)}}));
}

// ---------------------------------------------------------------------------
// from_analysis on topologies built directly.

PortId add(Topology& t, BlockId b, const char* name, PortKind kind, Dimension dim) {
  // Every hand-built port is a Float, and a refused addition stops the test through must.
  return must(t.add_port_to_block(b, name, kind, dim, DType::Float));
}

// The plan follows sorted_block_ids instead of a computed schedule. With no interfaces given,
// every context's output_sources stays empty.
ExecutionPlan plan_of(const Topology& t, const PortLinks& routes, const BlockInterfaceMap& interfaces = {}) {
  const VectorLayout layout = must(vector_layout_from_topology(t, t.root()));
  return must(execution_plan_from_analysis(t, routes, t.sorted_block_ids(), layout, interfaces));
}

// An SO3 state takes its full four stored entries in the states plan but three in the tangents
// plan. So b starts at 4 with a total of 5 in one, and at 3 with a total of 4 in the other.
TEST(ExecutionPlan, So3StateSlicesUseStoredOffsets) {
  Topology t;
  const BlockId b = must(t.add_block(t.root(), "b"));
  const PortId a = add(t, b, "a", PortKind::state(Manifold::SO3), kV4);
  const PortId s = add(t, b, "b", PortKind::state(Manifold::Euclidean), kS);
  const ExecutionPlan plan = plan_of(t, {});
  EXPECT_EQ(plan.contexts.at(0).get<"state_slices">(), (std::vector<NamedSlice>{{"a", 0, kV4}, {"b", 4, kS}}));
  EXPECT_EQ(plan.contexts.at(0).get<"state_port_ids">(), (std::vector<NamedPort>{{"a", a}, {"b", s}}));
  EXPECT_EQ(plan.continuous_states_plan, (SlicePlan{{{0, kV4, "Root.b::a"}, {4, kS, "Root.b::b"}}, 5}));
  EXPECT_EQ(plan.continuous_tangents_plan, (SlicePlan{{{0, kV3, "Root.b::a"}, {3, kS, "Root.b::b"}}, 4}));
}

TEST(ExecutionPlan, OutputSourcesFromTheInterface) {
  Topology t;
  const BlockId b = must(t.add_block(t.root(), "b"));
  add(t, b, "fast", PortKind::output(OutputSource::Input), kS);
  add(t, b, "slow", PortKind::output(OutputSource::State), kS);
  BlockInterface interface;
  interface.outputs.emplace("fast", OutputSpec{.port = {.name = "fast",
                                                        .dim = kS,
                                                        .dtype = DType::Float},
                                               .source = OutputSource::Input});
  interface.outputs.emplace("slow", OutputSpec{.port = {.name = "slow",
                                                        .dim = kS,
                                                        .dtype = DType::Float},
                                               .source = OutputSource::State});
  // Interfaces are keyed by the full block path, so "Root.b" matches and its output sources come
  // out as the strings "input" and "state".
  const ExecutionPlan with = plan_of(t, {}, BlockInterfaceMap{{"Root.b", interface}});
  EXPECT_EQ(with.contexts.at(0).get<"output_sources">(),
            (SortedMap<std::string, std::string>{{"fast", "input"}, {"slow", "state"}}));
  // Interfaces are looked up by block path: none under it, no sources.
  const ExecutionPlan without = plan_of(t, {}, BlockInterfaceMap{{"b", interface}});
  EXPECT_TRUE(without.contexts.at(0).get<"output_sources">().empty());
  // output_ports come from the topology, so both ports are still listed when no interface is
  // found.
  EXPECT_EQ(without.contexts.at(0).get<"output_ports">().size(), 2u);
}

TEST(ExecutionPlan, ContextsFollowTheGivenOrder) {
  Topology t;
  const BlockId a = must(t.add_block(t.root(), "a"));
  const BlockId b = must(t.add_block(t.root(), "b"));
  const SystemId sub = must(t.add_subsystem(t.root(), "s"));
  const BlockId c = must(t.add_block(sub, "c"));
  const VectorLayout layout = must(vector_layout_from_topology(t, t.root()));
  // The order passed in decides the contexts' order, here c before a and b, even though c was
  // added last and inside a subsystem.
  const ExecutionPlan plan = must(execution_plan_from_analysis(t, {}, {c, a, b}, layout, {}));
  std::vector<std::string> paths;
  for (const BlockContextRef ctx : plan.contexts) paths.emplace_back(ctx.get<"block_path">());
  EXPECT_EQ(paths, (std::vector<std::string>{"Root.s.c", "Root.a", "Root.b"}));
  // block_name is the bare name, while block_path carries the subsystem chain, "Root.s.c".
  EXPECT_EQ(plan.contexts[0].get<"block_name">(), "c");
  EXPECT_EQ(plan.contexts[0].get<"block_id">(), c);
}

// Each context's lists hold its own block's ports alone, whatever the
// blocks before it held, and each kind's ports in the block's list order.
TEST(ExecutionPlan, ContextListsPerBlock) {
  Topology t;
  const BlockId a = must(t.add_block(t.root(), "a"));
  const BlockId b = must(t.add_block(t.root(), "b"));
  const BlockId c = must(t.add_block(t.root(), "c"));
  const PortId a_x2 = add(t, a, "x2", PortKind::state(Manifold::Euclidean), kV2);
  const PortId a_in = add(t, a, "in", PortKind::input(), kS);
  const PortId a_x1 = add(t, a, "x1", PortKind::state(Manifold::Euclidean), kS);
  const PortId a_n = add(t, a, "n", PortKind::discrete_state(), kV3);
  const PortId a_y = add(t, a, "y", PortKind::output(OutputSource::State), kS);
  const PortId b_m = add(t, b, "m", PortKind::discrete_state(), kS);
  add(t, b, "k", PortKind::param(), kV2);
  const PortId b_l = add(t, b, "l", PortKind::discrete_state(), kV2);
  const PortId c_q = add(t, c, "q", PortKind::state(Manifold::Euclidean), kV4);
  const PortId c_z = add(t, c, "z", PortKind::output(OutputSource::Input), kV2);
  // Offsets run across blocks in list order. a's states x2 (2) and x1 (1) fill 0 to 2, so c's q
  // starts at 3. a's discrete n (3) fills 0 to 2, so b's m and l start at 3 and 4. b's k is the
  // only parameter, at 0.
  const ExecutionPlan plan = plan_of(t, {});
  BlockContext ea;
  ea.block_id = a;
  ea.block_name = "a";
  ea.block_path = "Root.a";
  ea.input_routes = {{"in", a_in}};
  ea.state_slices = {{"x2", 0, kV2}, {"x1", 2, kS}};
  ea.discrete_state_slices = {{"n", 0, kV3}};
  ea.output_ports = {{"y", a_y}};
  ea.state_port_ids = {{"x2", a_x2}, {"x1", a_x1}};
  ea.dstate_port_ids = {{"n", a_n}};
  BlockContext eb;
  eb.block_id = b;
  eb.block_name = "b";
  eb.block_path = "Root.b";
  eb.discrete_state_slices = {{"m", 3, kS}, {"l", 4, kV2}};
  eb.param_slices = {{"k", 0, kV2}};
  eb.dstate_port_ids = {{"m", b_m}, {"l", b_l}};
  BlockContext ec;
  ec.block_id = c;
  ec.block_name = "c";
  ec.block_path = "Root.c";
  ec.state_slices = {{"q", 3, kV4}};
  ec.output_ports = {{"z", c_z}};
  ec.state_port_ids = {{"q", c_q}};
  ASSERT_EQ(plan.contexts.size(), 3u);
  EXPECT_EQ(plan.contexts[0], ea);
  EXPECT_EQ(plan.contexts[1], eb);
  EXPECT_EQ(plan.contexts[2], ec);
}

TEST(ExecutionPlan, WithoutRootPorts) {
  Topology t;
  const ExecutionPlan plan = plan_of(t, {});
  // An empty topology gives a plan equal to the default one: no contexts, empty slice plans and
  // zero totals.
  EXPECT_EQ(plan, ExecutionPlan{});
  EXPECT_EQ(plan.inputs_plan.total_size, 0u);
  EXPECT_TRUE(plan.input_port_ids.empty());
}

TEST(ExecutionPlan, UnroutedPortsFeedThemselvesAndHaveNoRoute) {
  Topology t;
  const BlockId b = must(t.add_block(t.root(), "b"));
  const PortId in = add(t, b, "in", PortKind::input(), kS);
  const PortId y = must(t.add_output_to_system(t.root(), "y", kV2, DType::Float));
  const ExecutionPlan plan = plan_of(t, {});
  // An input with no route is listed as its own source.
  EXPECT_EQ(plan.contexts.at(0).get<"input_routes">(), (std::vector<NamedPort>{{"in", in}}));
  // An unrouted root output keeps an empty source but is still laid out in the outputs plan, with
  // its 2 elements as the total.
  EXPECT_EQ(plan.output_routes, (std::vector<std::pair<PortId, std::optional<PortId>>>{{y, std::nullopt}}));
  EXPECT_EQ(plan.outputs_plan, (SlicePlan{{{0, kV2, "Root::y"}}, 2}));
}

TEST(ExecutionPlan, BlockPortPlanSkipsSystemPorts) {
  Topology t;
  const BlockId b = must(t.add_block(t.root(), "b"));
  const PortId u = must(t.add_input_to_system(t.root(), "u", kV3, DType::Float));
  const PortId k = add(t, b, "k", PortKind::param(), kV2);
  // The mapping lays out both the block parameter k and the root input u.
  const SignalMapping mapping = must(signal_mapping_from_ports({{k, kV2}, {u, kV3}}, t));
  // The system port u is dropped from the block plan: only k's slice remains and the total is k's
  // 2 elements.
  EXPECT_EQ(must(build_block_port_plan(t, mapping)), (SlicePlan{{{0, kV2, "Root.b::k"}}, 2}));
}

TEST(ExecutionPlan, EqualStartsKeepSlotOrder) {
  // Laid out as q2, q1, s: the two empty ports share start 0 with s, and
  // all three come out in slot order, not in the order laid out.
  Topology t;
  const BlockId b = must(t.add_block(t.root(), "b"));
  const PortId q1 = add(t, b, "q1", PortKind::param(), Dimension::vector(0));
  const PortId q2 = add(t, b, "q2", PortKind::param(), Dimension::matrix(0, 3));
  const PortId s = add(t, b, "s", PortKind::param(), kS);
  const SignalMapping mapping = must(signal_mapping_from_ports({{q2, Dimension::matrix(0, 3)}, {q1, Dimension::vector(0)}, {s, kS}}, t));
  // Both empty ports and s all start at 0. The total of 1 is s's single element.
  EXPECT_EQ(must(build_block_port_plan(t, mapping)),
            (SlicePlan{{{0, Dimension::vector(0), "Root.b::q1"}, {0, Dimension::matrix(0, 3), "Root.b::q2"},
                        {0, kS, "Root.b::s"}},
                       1}));
}

// The tangents' plan is made with the states' paths when both lay out the
// same ports, and on its own otherwise: either way it is the plan of its
// mapping, and a failure is the states' first, then the tangents'.
TEST(ExecutionPlan, TangentsPlanAsMadeOnItsOwn) {
  Topology t;
  const BlockId b = must(t.add_block(t.root(), "b"));
  const PortId u = must(t.add_input_to_system(t.root(), "u", kV3, DType::Float));
  const PortId x = add(t, b, "x", PortKind::state(Manifold::Euclidean), kV2);
  const PortId r = add(t, b, "r", PortKind::state(Manifold::SO3), kV4);
  // Builds a SignalMapping straight from raw entries, so starts may be out of order or overflow,
  // and no total is set.
  const auto mapping = [](std::initializer_list<std::pair<PortId, std::pair<std::uint64_t, Dimension>>> entries) {
    SignalMapping m;
    for (const auto& entry : entries) m.port_layout.emplace(entry.first, entry.second);
    return m;
  };
  // A start of the largest 64-bit value makes any non-empty port's end overflow, which the builder
  // refuses (see Refusals).
  constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();
  // Starts out of slot order, and a system port among the entries.
  const SignalMapping states = mapping({{u, {9, kV3}}, {x, {4, kV2}}, {r, {0, kV4}}});
  // Same ports as states, but x's start overflows, so building the states plan fails.
  const SignalMapping huge_states = mapping({{u, {9, kV3}}, {x, {kHuge, kV2}}, {r, {0, kV4}}});
  // Four tangent mappings: the same ports as the states, a subset, the same ports with different
  // starts, and one whose r overflows.
  const SignalMapping tangents[] = {
      mapping({{u, {9, kV3}}, {x, {3, kV2}}, {r, {0, kV3}}}),  // the same ports
      mapping({{x, {0, kV2}}}),                                // fewer
      mapping({{u, {0, kV3}}, {x, {3, kV2}}, {r, {5, kV3}}}),   // others' starts
      mapping({{u, {9, kV3}}, {x, {3, kV2}}, {r, {kHuge, kV3}}}),
  };
  // All 2 x 4 pairings are tried, and each is compared with plans built from the two mappings
  // separately.
  for (const SignalMapping* states_mapping : {&states, &huge_states}) {
    for (const SignalMapping& tangents_mapping : tangents) {
      VectorLayout layout;
      layout.continuous_states = *states_mapping;
      layout.continuous_tangents = tangents_mapping;
      const Result<ExecutionPlan> plan = execution_plan_from_analysis(t, {}, t.sorted_block_ids(), layout, {});
      const Result<SlicePlan> want_states = build_block_port_plan(t, *states_mapping);
      const Result<SlicePlan> want_tangents = build_block_port_plan(t, tangents_mapping);
      if (!want_states.ok() || !want_tangents.ok()) {
        // When both separate builds fail, the plan must report the states' error, since the states
        // plan is built first.
        EXPECT_EQ(error_message(plan), want_states.ok() ? error_message(want_tangents) : error_message(want_states));
        continue;
      }
      ASSERT_TRUE(plan.ok()) << error_message(plan);
      EXPECT_EQ(plan->continuous_states_plan, *want_states);
      EXPECT_EQ(plan->continuous_tangents_plan, *want_tangents);
    }
  }
}

TEST(ExecutionPlan, Refusals) {
  Topology t;
  const BlockId b = must(t.add_block(t.root(), "b"));
  const PortId x = add(t, b, "x", PortKind::param(), kV2);
  const PortId in = add(t, b, "in", PortKind::input(), kS);
  const VectorLayout layout = must(vector_layout_from_topology(t, t.root()));

  // A block id in the order that the topology lacks is refused with its printed id.
  EXPECT_EQ(error_message(execution_plan_from_analysis(t, {}, {B(9)}, layout, {})),
            "Block (ID: BlockId(9v1)) not found");

  SignalMapping stray;
  stray.port_layout.emplace(P(40), std::make_pair(std::uint64_t{0}, kS));
  // A mapping entry for a port the topology lacks is refused before any slicing.
  EXPECT_EQ(error_message(build_block_port_plan(t, stray)), "Port (ID: PortId(40v1)) not found");

  SignalMapping huge;
  huge.port_layout.emplace(x, std::make_pair(std::numeric_limits<std::uint64_t>::max(), kV2));
  // x's start at the maximum plus its 2 elements would pass 2^64, so the plan is refused and names
  // the port and its dimension.
  EXPECT_EQ(error_message(build_block_port_plan(t, huge)),
            "Builder error: Layout of 'Root.b::x' Vector(2) does not fit in 64-bit offsets");

  // Hand-made routes that loop are refused, not followed forever.
  PortLinks loop;
  // in and x each name the other as their source, so following routes from in never reaches a port
  // without a route.
  loop.insert(in, x);
  loop.insert(x, in);
  EXPECT_EQ(error_message(execution_plan_from_analysis(t, loop, {b}, layout, {})),
            "Internal compiler error: Routes form a cycle from Root.b::in");
}

// The generated descriptions of the benchmark go through every pass.
TEST(ExecutionPlanPipeline, GeneratedDescriptions) {
  // Fanout 0 uses the flat generator with 50 blocks in one subsystem; fanout 3 uses the tree
  // generator with 40 blocks.
  for (std::size_t fanout : {0, 3}) {
    const SystemIr root = fanout == 0 ? test::generate_system_ir({.blocks = 50, .subsystems = 1, .resources_per_subsystem = 0})
                                      : test::generate_tree_system_ir(40, fanout);
    const Pipeline p = run_pipeline(root);
    const std::size_t blocks = fanout == 0 ? 50 : 40;
    EXPECT_EQ(p.plan.contexts.size(), blocks) << fanout;
    EXPECT_EQ(p.maps.block_interfaces.size(), blocks);
    // One parameter slice per block is expected in both generated descriptions.
    EXPECT_EQ(p.plan.parameters_plan.slices.size(), blocks);
    EXPECT_EQ(p.plan.inputs_plan, (SlicePlan{{{0, kV3, "Root::u"}}, 3}));
    ASSERT_EQ(p.plan.output_routes.size(), 1u);
    // value() throws if the root output has no source, so the output is required to be routed.
    const PortId source = p.plan.output_routes[0].second.value();
    EXPECT_EQ(must(p.topology.get_port_path(source)), fanout == 0 ? "Root.s0.b49::y" : "Root.b::y");
  }
}

}  // namespace
}  // namespace kestavo
