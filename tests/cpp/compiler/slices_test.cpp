#include "compiler/slices.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/compile.hpp"
#include "compiler/materialize.hpp"
#include "ir/system_ir.hpp"
#include "testing/small_model.hpp"
#include "testing/small_stack.hpp"
#include "testing/system_ir_generator.hpp"
#include "testing/system_ir_support.hpp"

namespace kestavo {
namespace {

using test::binary;
using test::port_decl;
using test::scalar_literal;
using test::signal_ref;

using SliceNameSet = std::set<std::string>;

// A block slice with its sets spelled out, to compare whole slices.
struct BlockSets {
  std::string block_path;
  std::array<SliceNameSet, RecordLayout<BlockExecutionSlice>::size - 1> sets;  // every field but the path

  friend bool operator==(const BlockSets&, const BlockSets&) = default;
};
using Blocks = std::vector<BlockSets>;

// Sets in field order: input routes, state outputs, input outputs,
// dynamics, next step, constraints, effects.
BlockSets block(std::string path, SliceNameSet inputs, SliceNameSet state_outputs = {},
                SliceNameSet input_outputs = {}, SliceNameSet dynamics = {}, SliceNameSet next_step = {},
                SliceNameSet constraints = {}, SliceNameSet effects = {}) {
  return BlockSets{std::move(path),
                   {std::move(inputs), std::move(state_outputs), std::move(input_outputs), std::move(dynamics),
                    std::move(next_step), std::move(constraints), std::move(effects)}};
}

// Also checks that each set's names come in byte order without repeats.
BlockSets sets_of(const BlockSliceRef b) {
  using Layout = PackedLayout<BlockExecutionSlice>;
  BlockSets out{std::string(b.get<"block_path">()), {}};
  std::size_t set = 0;
  Layout::all([&](auto i) {
    if constexpr (Layout::kList<i>) {
      std::vector<std::string> names;
      for (const std::string_view n : b.field<i>()) names.emplace_back(n);
      out.sets[set] = SliceNameSet(names.begin(), names.end());
      EXPECT_EQ(names, std::vector<std::string>(out.sets[set].begin(), out.sets[set].end())) << out.block_path;
      ++set;
    }
    return true;
  });
  return out;
}

Blocks sets_of(const SliceBlocks& blocks) {
  Blocks out;
  for (const BlockSliceRef b : blocks) out.push_back(sets_of(b));
  return out;
}

ExecutionSlices compiled_slices(const SystemIr& root) {
  Result<CompiledPlan> plan = compile_system_ir_inner(root);
  EXPECT_TRUE(plan.ok()) << (plan.ok() ? "" : plan.error().message());
  if (!plan.ok()) return {};
  EXPECT_TRUE(plan->diagnostics.empty());
  return std::move(plan->execution_slices);
}

std::vector<std::string> context_paths(const SystemIr& root) {
  Result<CompiledPlan> plan = compile_system_ir_inner(root);
  std::vector<std::string> paths;
  if (!plan.ok() || !plan->execution_plan) return paths;
  for (const BlockContextRef context : plan->execution_plan->contexts) paths.emplace_back(context.get<"block_path">());
  return paths;
}

// The slices of the small model's blocks: b's derivative reads v, which
// a.y drives; b.z reads the state only. The full slice holds `full` first.
void expect_small_model_slices(const ExecutionSlices& slices, Blocks full) {
  const Blocks closed = {block("Root.a", {"in"}, {}, {"y"}), block("Root.b", {"v"}, {"z"}, {}, {"x"})};
  full.insert(full.end(), closed.begin(), closed.end());
  EXPECT_EQ(sets_of(slices.full.blocks), full);
  EXPECT_EQ(sets_of(slices.continuous.blocks), closed);
  EXPECT_EQ(sets_of(slices.dynamics.blocks),
            (Blocks{block("Root.a", {"in"}, {}, {"y"}), block("Root.b", {"v"}, {}, {}, {"x"})}));
  EXPECT_EQ(sets_of(slices.transition.blocks), Blocks{});
  EXPECT_EQ(sets_of(slices.constraint.blocks), Blocks{});
  EXPECT_EQ(sets_of(slices.observation.blocks), (Blocks{block("Root.b", {}, {"z"})}));
}

TEST(ExecutionSlices, SmallModel) {
  const SystemIr root = test::small_model();
  ASSERT_EQ(context_paths(root), (std::vector<std::string>{"Root.a", "Root.b"}));
  expect_small_model_slices(compiled_slices(root), {});
}

TEST(ExecutionSlices, SmallModelWithAJacobianBlock) {
  SystemIr root = test::small_model();
  test::add_small_model_query(root);
  // The schedule puts the query block, which reads only the root input,
  // first.
  ASSERT_EQ(context_paths(root), (std::vector<std::string>{"Root.jac", "Root.a", "Root.b"}));
  // "value" lists the block's inputs: the leaf input the preparation added.
  expect_small_model_slices(compiled_slices(root), {block("Root.jac", {"wrt"}, {}, {"value"})});
}

// The small model with every role filled: a has an effect reading its
// input; b has a discrete state n (next step reads v) and a constraint on x
// (reads x only).
TEST(ExecutionSlices, EveryRoleInItsSlices) {
  SystemIr root = test::small_model();
  BlockIr& a = root.blocks.at("Root.a");
  a.effects.emplace("heat", signal_ref("Root.a::in", SignalKind::Input));
  BlockIr& b = root.blocks.at("Root.b");
  test::add_small_decl(b.discrete_states, port_decl("Root.b::n", SignalKind::DState));
  b.next_step.emplace("Root.b::n", signal_ref("Root.b::v", SignalKind::Input));
  b.constraints.emplace("Root.b::x", signal_ref("Root.b::x", SignalKind::State));
  const ExecutionSlices slices = compiled_slices(root);

  EXPECT_EQ(sets_of(slices.full.blocks), (Blocks{block("Root.a", {"in"}, {}, {"y"}, {}, {}, {}, {"heat"}),
                                        block("Root.b", {"v"}, {"z"}, {}, {"x"}, {"n"}, {"x"})}));
  EXPECT_EQ(sets_of(slices.continuous.blocks), (Blocks{block("Root.a", {"in"}, {}, {"y"}, {}, {}, {}, {"heat"}),
                                              block("Root.b", {"v"}, {"z"}, {}, {"x"}, {"n"})}));
  EXPECT_EQ(sets_of(slices.dynamics.blocks),
            (Blocks{block("Root.a", {"in"}, {}, {"y"}), block("Root.b", {"v"}, {}, {}, {"x"})}));
  EXPECT_EQ(sets_of(slices.transition.blocks),
            (Blocks{block("Root.a", {"in"}, {}, {"y"}), block("Root.b", {"v"}, {}, {}, {}, {"n"})}));
  EXPECT_EQ(sets_of(slices.constraint.blocks), (Blocks{block("Root.b", {}, {}, {}, {}, {}, {"x"})}));
  EXPECT_EQ(sets_of(slices.observation.blocks),
            (Blocks{block("Root.a", {"in"}, {}, {}, {}, {}, {}, {"heat"}), block("Root.b", {}, {"z"})}));
}

TEST(ExecutionSlices, ModelWithoutBlocks) {
  // A root output fed straight from a root input is driven by no block
  // output and adds no root.
  SystemIr root;
  PortIr in = test::system_port("Root::in");
  in.signal_kind = SignalKind::SystemInput;
  root.system_inputs.push_back(in);
  PortIr out = test::system_port("Root::out");
  out.signal_kind = SignalKind::SystemOutput;
  root.system_outputs.push_back(out);
  root.connections.push_back({"Root::in", "Root::out"});
  EXPECT_EQ(compiled_slices(root), ExecutionSlices{});
}

// ---------------------------------------------------------------------------
// The builder on hand-made sources and programs.

BlockContext context_of(std::string path) {
  BlockContext context;
  context.block_path = std::move(path);
  return context;
}

ExprNode input(const std::string& path) { return signal_ref(path, SignalKind::Input); }
ExprNode output(const std::string& path) { return signal_ref(path, SignalKind::Output); }

std::string error_text(const Result<void>& result) {
  return result.ok() ? "(no error)" : result.error().message();
}

TEST(SliceBuilder, RecordedNamesAndByteOrder) {
  BlockProgramMap programs;
  BlockProgram& p = programs["Root.p"];
  p.path = "Root.p";
  for (const char* key : {"Root.p::x", "Root.p::B", "plain", "Root.p::", "Root.q::a::b"}) {
    p.dynamics.emplace(key, scalar_literal(1.0));
    p.next_step.emplace(key, scalar_literal(2.0));
    p.constraints.emplace(key, scalar_literal(3.0));
  }
  for (const char* key : {"zeta", "Alpha", "a::b"}) {
    p.state_outputs.emplace(key, scalar_literal(4.0));
    p.input_outputs.emplace(key, scalar_literal(5.0));
    p.effects.emplace(key, scalar_literal(6.0));
  }
  const SliceSources sources;
  const SliceGraph graph(programs, sources);
  SliceBuilder builder(graph);
  // Required in reverse byte order, and the first one twice.
  for (RootKind kind : {RootKind::Dynamics, RootKind::NextStep, RootKind::Constraint}) {
    for (const char* key : {"Root.q::a::b", "plain", "Root.p::x", "Root.p::B", "Root.p::", "Root.q::a::b"}) {
      ASSERT_TRUE(builder.require("Root.p", key, kind).ok()) << key;
    }
  }
  for (RootKind kind : {RootKind::StateOutput, RootKind::InputOutput, RootKind::Effect}) {
    for (const char* key : {"zeta", "a::b", "Alpha", "zeta"}) ASSERT_TRUE(builder.require("Root.p", key, kind).ok());
  }
  const ExecutionSlice slice = std::move(builder).finish({context_of("Root.p")});
  ASSERT_EQ(slice.blocks.size(), 1u);
  const SliceNameSet by_port = {"", "B", "b", "plain", "x"};
  const SliceNameSet by_name = {"Alpha", "a::b", "zeta"};
  EXPECT_EQ(sets_of(slice.blocks[0]),
            block("Root.p", {}, by_name, by_name, by_port, by_port, by_port, by_name));
  std::vector<std::string> dynamics;
  for (const std::string_view n : slice.blocks[0].get<"dynamics">()) dynamics.emplace_back(n);
  EXPECT_EQ(dynamics,
            (std::vector<std::string>{"", "B", "b", "plain", "x"}));
}

// Two blocks: "Root.a" (output y1 reads y2 and input u; output y2 reads y1
// and the state s; parameter k read by an effect), "Root.b" (input v driven
// by a.y1, input w driven by the root input).
struct TwoBlocks {
  BlockProgramMap programs;
  SliceSources sources;
  BlockContexts contexts = {context_of("Root.a"), context_of("Root.b")};

  TwoBlocks() {
    BlockProgram& a = programs["Root.a"];
    a.path = "Root.a";
    a.input_outputs.emplace("y1", binary("add", output("Root.a::y2"), input("Root.a::u")));
    a.state_outputs.emplace("y2", binary("mul", output("Root.a::y1"), signal_ref("Root.a::s", SignalKind::State)));
    a.effects.emplace("e", signal_ref("Root.a::k", SignalKind::Param));
    BlockProgram& b = programs["Root.b"];
    b.path = "Root.b";
    b.dynamics.emplace("Root.b::x", binary("add", input("Root.b::v"), input("Root.b::w")));
    b.input_outputs.emplace("o", binary("sub", input("Root.b::v"), output("Root.a::y1")));

    sources.input_sources.emplace("Root.b::v", "Root.a::y1");
    sources.input_sources.emplace("Root.b::w", "Root::in");
    sources.input_sources.emplace("Root.a::u", "Root::in");
    sources.output_roots.emplace("Root.a::y1", SliceRoot{"Root.a", "y1", RootKind::InputOutput});
    sources.output_roots.emplace("Root.a::y2", SliceRoot{"Root.a", "y2", RootKind::StateOutput});
  }
};

TEST(SliceBuilder, OutputsThatReadEachOtherAreRecordedOnce) {
  const TwoBlocks m;
  const Result<ExecutionSlice> slice = build_slice(SliceGraph(m.programs, m.sources), m.contexts,
                                                   {{"Root.b", "Root.b::x", RootKind::Dynamics},
                                                    {"Root.b", "o", RootKind::InputOutput},
                                                    {"Root.a", "y2", RootKind::StateOutput}});
  ASSERT_TRUE(slice.ok()) << slice.error().message();
  // a.y1 is reached three times (through v, directly, through y2); the
  // state s, the parameter k and the root input add nothing.
  EXPECT_EQ(sets_of(slice->blocks),
            (Blocks{block("Root.a", {"u"}, {"y2"}, {"y1"}), block("Root.b", {"v", "w"}, {}, {"o"}, {"x"})}));
}

TEST(SliceBuilder, FinishFollowsTheContextsAndDropsOtherBlocks) {
  const TwoBlocks m;
  const SliceGraph graph(m.programs, m.sources);
  SliceBuilder builder(graph);
  ASSERT_TRUE(builder.require("Root.b", "o", RootKind::InputOutput).ok());
  ASSERT_TRUE(builder.require("Root.a", "e", RootKind::Effect).ok());
  const ExecutionSlice slice = std::move(builder).finish({context_of("Root.x"), context_of("Root.b")});
  EXPECT_EQ(sets_of(slice.blocks), (Blocks{block("Root.b", {"v"}, {}, {"o"})}));
}

TEST(SliceBuilder, EachBlockOnceAtItsFirstContextWithOnlyTheNamesRequired) {
  TwoBlocks m;
  // Both of b's roots read v; x also reads w. "Root.b::x" and "x" record
  // the same dynamics name.
  m.programs.at("Root.b").dynamics.emplace("x", input("Root.b::v"));
  const SliceGraph graph(m.programs, m.sources);
  const BlockContexts contexts = {context_of("Root.b"), context_of("Root.x"), context_of("Root.a"),
                                  context_of("Root.b")};
  const std::pair<std::vector<SliceRoot>, Blocks> cases[] = {
      {{{"Root.b", "x", RootKind::Dynamics}}, {block("Root.b", {"v"}, {}, {}, {"x"}), block("Root.a", {"u"}, {"y2"}, {"y1"})}},
      {{{"Root.b", "Root.b::x", RootKind::Dynamics}},
       {block("Root.b", {"v", "w"}, {}, {}, {"x"}), block("Root.a", {"u"}, {"y2"}, {"y1"})}},
      {{{"Root.a", "e", RootKind::Effect}, {"Root.b", "x", RootKind::Dynamics}, {"Root.b", "Root.b::x", RootKind::Dynamics}},
       {block("Root.b", {"v", "w"}, {}, {}, {"x"}), block("Root.a", {"u"}, {"y2"}, {"y1"}, {}, {}, {}, {"e"})}},
      {{{"Root.a", "e", RootKind::Effect}}, {block("Root.a", {}, {}, {}, {}, {}, {}, {"e"})}},
      {{}, {}},
  };
  for (const auto& [roots, expected] : cases) {
    const Result<ExecutionSlice> slice = build_slice(graph, contexts, roots);
    ASSERT_TRUE(slice.ok()) << slice.error().message();
    EXPECT_EQ(sets_of(slice->blocks), expected) << roots.size();
  }
}

TEST(SliceBuilder, JacobianValueRequiresTheOutputsDrivingItsInputs) {
  TwoBlocks m;
  BlockProgram& jac = m.programs["Root.jac"];
  jac.path = "Root.jac";
  ExprNode::List value;
  value.items = {input("Root.jac::wrt"), input("Root.jac::leaf_0")};
  jac.input_outputs.emplace("value", ExprNode(std::move(value)));
  m.sources.input_sources.emplace("Root.jac::wrt", "Root.a::y2");
  m.sources.input_sources.emplace("Root.jac::leaf_0", "Root::in");
  m.contexts.push_back(context_of("Root.jac"));
  const Result<ExecutionSlice> slice =
      build_slice(SliceGraph(m.programs, m.sources), m.contexts, {{"Root.jac", "value", RootKind::InputOutput}});
  ASSERT_TRUE(slice.ok()) << slice.error().message();
  EXPECT_EQ(sets_of(slice->blocks),
            (Blocks{block("Root.a", {"u"}, {"y2"}, {"y1"}), block("Root.jac", {"leaf_0", "wrt"}, {}, {"value"})}));
}

TEST(SliceBuilder, InternalErrors) {
  TwoBlocks m;
  // An output read without an expression, and an output root whose block
  // has no program.
  m.programs.at("Root.a").state_outputs.erase("y2");
  m.sources.output_roots.emplace("Root.c::y", SliceRoot{"Root.c", "y", RootKind::StateOutput});
  m.programs.at("Root.b").state_outputs.emplace("reads_c", output("Root.c::y"));

  const SliceGraph graph(m.programs, m.sources);
  SliceBuilder builder(graph);
  const Result<void> missing_root = builder.require("Root.a", "y1", RootKind::InputOutput);
  ASSERT_FALSE(missing_root.ok());
  EXPECT_EQ(missing_root.error().kind(), KestavoError::Kind::Internal);
  EXPECT_EQ(missing_root.error().code(), "kestavo::internal::error");
  EXPECT_EQ(error_text(missing_root), "Internal compiler error: missing expression root 'Root.a::y2'");
  // The root stays marked: asking again does nothing.
  EXPECT_EQ(error_text(builder.require("Root.a", "y2", RootKind::StateOutput)), "(no error)");

  EXPECT_EQ(error_text(builder.require("Root.b", "reads_c", RootKind::StateOutput)),
            "Internal compiler error: missing block program for execution slice 'Root.c'");
  EXPECT_EQ(error_text(builder.require("Root.nowhere", "y", RootKind::Effect)),
            "Internal compiler error: missing block program for execution slice 'Root.nowhere'");
  // Kinds select their own map: "y1" is no state output.
  EXPECT_EQ(error_text(builder.require("Root.a", "y1", RootKind::StateOutput)),
            "Internal compiler error: missing expression root 'Root.a::y1'");

  // build_slice stops at the first failing root.
  const Result<ExecutionSlice> slice = build_slice(SliceGraph(m.programs, m.sources), m.contexts,
                                                   {{"Root.a", "e", RootKind::Effect},
                                                    {"Root.b", "reads_c", RootKind::StateOutput},
                                                    {"Root.a", "missing", RootKind::Effect}});
  ASSERT_FALSE(slice.ok());
  EXPECT_EQ(slice.error().message(), "Internal compiler error: missing block program for execution slice 'Root.c'");
}

std::string chain_block(std::size_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "Root.b%06zu", i);
  return name;
}

TEST(SliceBuilder, LongChainNeedsNoNativeRecursion) {
  constexpr std::size_t kLength = test::kPastRecursionDepth;
  BlockProgramMap programs;
  SliceSources sources;
  BlockContexts contexts;
  for (std::size_t i = 0; i < kLength; ++i) {
    const std::string path = chain_block(i);
    BlockProgram& program = programs[path];
    program.path = path;
    program.input_outputs.emplace("y", binary("mul", scalar_literal(2.0), input(path + "::u")));
    sources.input_sources.emplace(path + "::u", i == 0 ? std::string("Root::in") : chain_block(i - 1) + "::y");
    sources.output_roots.emplace(path + "::y", SliceRoot{path, "y", RootKind::InputOutput});
    contexts.push_back(context_of(path));
  }
  test::run_on_iterative_stack([&] {
    const Result<ExecutionSlice> slice =
        build_slice(SliceGraph(programs, sources), contexts, {{chain_block(kLength - 1), "y", RootKind::InputOutput}});
    ASSERT_TRUE(slice.ok());
    ASSERT_EQ(slice->blocks.size(), kLength);
    for (std::size_t i = 0; i < kLength; ++i) {
      ASSERT_EQ(sets_of(slice->blocks[i]), block(chain_block(i), {"u"}, {}, {"y"})) << i;
    }
  });
}

// Each root of the programs requires the same block slices through the
// plan's graph as through the graph of the plan's sources, or fails with
// the same text; returns how many slices span more than one block.
std::size_t same_slices(const Topology& topology, const ExecutionPlan& p, const BlockProgramMap& programs) {
  const Result<SliceSources> sources = SliceSources::from_contexts(topology, p.contexts);
  EXPECT_TRUE(sources.ok());
  if (!sources.ok()) return 0;
  const SliceGraph by_sources(programs, *sources);
  const Result<SliceGraph> by_plan = SliceGraph::from_plan(topology, p, programs);
  EXPECT_TRUE(by_plan.ok());
  if (!by_plan.ok()) return 0;
  EXPECT_EQ(by_plan->context_blocks(), by_sources.block_ids_of(p.contexts));
  std::size_t dependencies = 0;
  for (std::size_t kind = 0; kind < 6; ++kind) {
    const std::vector<SliceGraph::NodeId>& roots = by_sources.roots_of(static_cast<RootKind>(kind));
    EXPECT_EQ(by_plan->roots_of(static_cast<RootKind>(kind)), roots);
    for (const SliceGraph::NodeId root_node : roots) {
      SliceBuilder expected(by_sources);
      SliceBuilder actual(*by_plan);
      const Result<void> want_required = expected.require(root_node);
      const Result<void> got_required = actual.require(root_node);
      EXPECT_EQ(got_required.ok(), want_required.ok());
      if (!want_required.ok()) {
        if (!got_required.ok()) {
          EXPECT_EQ(got_required.error().message(), want_required.error().message());
        }
        continue;
      }
      const ExecutionSlice want = std::move(expected).finish(p.contexts);
      dependencies += want.blocks.size() > 1;
      EXPECT_EQ(std::move(actual).finish(by_plan->context_blocks()), want);
    }
  }
  return dependencies;
}

// The same for the plan, then for its contexts in reverse without the
// first and the last again (blocks met out of program order, twice, or
// never), and with the first context under the second one's block id (the
// outputs it lists are found by their paths rather than by their owner).
std::size_t same_slices_rearranged(const Topology& topology, const ExecutionPlan& plan,
                                   const BlockProgramMap& programs) {
  const std::size_t dependencies = same_slices(topology, plan, programs);
  ExecutionPlan rearranged = plan;
  rearranged.contexts = BlockContexts{};
  for (std::size_t i = plan.contexts.size(); i-- > 1;) rearranged.contexts.push_back(plan.contexts[i].owned());
  if (!plan.contexts.empty()) rearranged.contexts.push_back(plan.contexts[plan.contexts.size() - 1].owned());
  same_slices(topology, rearranged, programs);
  if (plan.contexts.size() > 1) {
    ExecutionPlan relabelled = plan;
    relabelled.contexts = BlockContexts{};
    for (std::size_t i = 0; i < plan.contexts.size(); ++i) {
      BlockContext context = plan.contexts[i].owned();
      if (i == 0) context.block_id = plan.contexts[1].get<"block_id">();
      relabelled.contexts.push_back(std::move(context));
    }
    same_slices(topology, relabelled, programs);
  }
  return dependencies;
}

// The compile's graph, which finds inputs and outputs by port, resolves as
// the graph of the plan's sources: each root requires the same block
// slices, and the observation roots are the outputs driving the routed root
// outputs (the first context listing each), then the effects.
TEST(SliceGraph, FromThePlanAsFromTheSources) {
  SystemIr every_role = test::small_model();
  every_role.blocks.at("Root.a").effects.emplace("heat", signal_ref("Root.a::in", SignalKind::Input));
  every_role.blocks.at("Root.b").constraints.emplace("Root.b::x", signal_ref("Root.b::x", SignalKind::State));
  const SystemIr models[] = {every_role, test::generate_system_ir({.blocks = 24, .subsystems = 3}),
                             test::generate_tree_system_ir(40, 3)};
  for (const SystemIr& root : models) {
    Result<CompiledPlan> compiled = compile_system_ir_inner(root);
    ASSERT_TRUE(compiled.ok()) << compiled.error().message();
    ASSERT_TRUE(compiled->execution_plan) << compiled->diagnostics.front().message;
    const ExecutionPlan& plan = *compiled->execution_plan;
    const BlockProgramMap& programs = compiled->block_programs;
    Topology topology;
    MaterializedMaps maps;
    ASSERT_TRUE(materialize_topology(root, topology, maps).ok());
    EXPECT_GT(same_slices_rearranged(topology, plan, programs), 0u);  // some roots read other blocks' outputs
    const Result<SliceGraph> by_plan = SliceGraph::from_plan(topology, plan, programs);
    ASSERT_TRUE(by_plan.ok());
    const Result<SliceSources> sources = SliceSources::from_contexts(topology, plan.contexts);
    ASSERT_TRUE(sources.ok());
    const SliceGraph by_sources(programs, *sources);

    std::vector<SliceGraph::NodeId> observed;
    for (const auto& route : plan.output_routes) {
      const auto& source = route.second;
      for (const BlockContextRef context : plan.contexts) {
        const auto output = std::find_if(context.get<"output_ports">().begin(), context.get<"output_ports">().end(),
                                         [&](const NamedPortView& p) { return source && p.second == *source; });
        if (output == context.get<"output_ports">().end()) continue;
        const std::string_view name = (*output).first;
        observed.push_back(*by_sources.find(context.get<"block_path">(), name, output_root_kind(context, name)));
        break;
      }
    }
    const std::vector<SliceGraph::NodeId>& effects = by_sources.roots_of(RootKind::Effect);
    observed.insert(observed.end(), effects.begin(), effects.end());
    EXPECT_FALSE(observed.empty());
    EXPECT_EQ(by_plan->observation_roots(), observed);
  }
}

// A topology, its plan's contexts and the blocks' programs built by hand:
// the pairs of ports that one text names cannot come from a description.
struct HandBuiltPlan {
  Topology topology;
  ExecutionPlan plan;
  BlockProgramMap programs;

  BlockId add_block(std::string_view name) { return *topology.add_block(topology.root(), name); }
  PortId add_port(BlockId block, std::string_view name, PortKind kind) {
    return *topology.add_port_to_block(block, name, kind, Dimension::scalar(), DType::Float);
  }
  static BlockContext context(BlockId id, std::string name, std::string path, std::vector<NamedPort> inputs,
                              std::vector<NamedPort> outputs, SortedMap<std::string, std::string> sources) {
    BlockContext made;
    made.block_id = id;
    made.block_name = std::move(name);
    made.block_path = std::move(path);
    made.input_routes = std::move(inputs);
    made.output_ports = std::move(outputs);
    made.output_sources = std::move(sources);
    return made;
  }
  BlockProgram& program(const std::string& path) {
    BlockProgram& added = programs[path];
    added.path = path;
    return added;
  }
};

// A text holding ':' next to a "::" splits into a block's path and a
// port's name in more than one way: "Root.p:" "::" "y" and "Root.p" "::"
// ":y" are one text, as are "Root.c" "::" "u::v" and "Root.c::u" "::" "v".
// The plan's graph finds an input or output by its whole text, the last of
// one text winning, as the sources do.
TEST(SliceGraph, FromThePlanWithPathsThatSplitMoreThanOneWay) {
  HandBuiltPlan h;
  auto& [topology, plan, programs] = h;
  const BlockId p_colon = h.add_block("p:"), p = h.add_block("p"), c = h.add_block("c"), c_u = h.add_block("c::u");
  const PortKind from_state = PortKind::output(OutputSource::State);
  const PortId p_colon_y = h.add_port(p_colon, "y", from_state);
  const PortId p_y = h.add_port(p, ":y", from_state);
  const PortId p_z = h.add_port(p, "z", from_state);
  h.add_port(c, "u::v", PortKind::input());
  h.add_port(c, "w", PortKind::input());
  const PortId c_o = h.add_port(c, "o", PortKind::output(OutputSource::Input));
  h.add_port(c_u, "v", PortKind::input());
  // More inputs than a path's names read one by one.
  std::vector<NamedPort> c_u_inputs = {{"v", p_y}};
  for (int i = 19; i >= 0; --i) {
    char name[8];
    std::snprintf(name, sizeof name, "n%02d", i);
    h.add_port(c_u, name, PortKind::input());
    c_u_inputs.emplace_back(name, i % 2 == 0 ? p_z : p_y);
  }

  plan.contexts = {
      h.context(p_colon, "p:", "Root.p:", {}, {{"y", p_colon_y}}, {{"y", "state"}}),
      h.context(p, "p", "Root.p", {}, {{":y", p_y}, {"z", p_z}}, {{":y", "state"}, {"z", "state"}}),
      h.context(c, "c", "Root.c", {{"u::v", p_colon_y}, {"w", p_z}}, {{"o", c_o}}, {{"o", "input"}}),
      h.context(c_u, "c::u", "Root.c::u", c_u_inputs, {}, {}),
  };
  // Blocks without programs, more than the table of paths is first sized
  // for; one input of one of them is read from another block's program.
  for (int i = 0; i < 100; ++i) {
    char path[16];
    std::snprintf(path, sizeof path, "Root.q%d", i);
    std::vector<NamedPort> inputs;
    if (i == 50) inputs.emplace_back("v", p_y);
    plan.contexts.push_back(h.context(BlockId{}, path + 5, path, std::move(inputs), {}, {}));
  }
  h.program("Root.p:").state_outputs.emplace("y", scalar_literal(1.0));
  h.program("Root.p").state_outputs.emplace(":y", scalar_literal(2.0));
  h.program("Root.p").state_outputs.emplace("z", scalar_literal(3.0));
  BlockProgram& c_program = h.program("Root.c");
  c_program.input_outputs.emplace("o", input("Root.c::u::v"));
  c_program.state_outputs.emplace("r", output("Root.p:::y"));
  c_program.state_outputs.emplace("q", input("Root.q50::v"));
  c_program.dynamics.emplace("Root.c::x", binary("add", input("Root.c::w"), output("Root.c::o")));
  h.program("Root.c::u").input_outputs.emplace("s", binary("add", input("Root.c::u::v"), output("Root.p:::y")));
  h.program("Root.c::u").state_outputs.emplace("t", binary("add", input("Root.c::u::n07"), input("Root.c::u::n10")));

  EXPECT_GT(same_slices_rearranged(topology, plan, programs), 0u);
  // The later of each pair: c_u's input "v", driven by p's ":y".
  const Result<SliceGraph> graph = SliceGraph::from_plan(topology, plan, programs);
  ASSERT_TRUE(graph.ok()) << graph.error().message();
  SliceBuilder builder(*graph);
  ASSERT_EQ(graph->roots_of(RootKind::InputOutput).size(), 2u);
  ASSERT_TRUE(builder.require(graph->roots_of(RootKind::InputOutput)[0]).ok());  // Root.c's "o"
  EXPECT_EQ(sets_of(std::move(builder).finish(graph->context_blocks()).blocks),
            (Blocks{block("Root.p", {}, {":y"}), block("Root.c", {"v"}, {}, {"o"})}));
}

// One text, two ports: "Root.c::u::v" is input "u::v" of block c and input
// "v" of block "c::u". A description cannot make the pair (materialising it
// refuses the second structural path), so the topology is built by hand.
// The reference names the later of the two, in context order: c's output
// reads the input driven by p's y, not the one driven by p's z.
TEST(SliceGraph, OneTextOfTwoInputsNamesTheLaterOne) {
  HandBuiltPlan h;
  auto& [topology, plan, programs] = h;
  const BlockId p = h.add_block("p"), c = h.add_block("c"), c_u = h.add_block("c::u");
  const PortKind from_state = PortKind::output(OutputSource::State);
  const PortId p_y = h.add_port(p, "y", from_state);
  const PortId p_z = h.add_port(p, "z", from_state);
  h.add_port(c, "u::v", PortKind::input());
  const PortId c_o = h.add_port(c, "o", PortKind::output(OutputSource::Input));
  h.add_port(c_u, "v", PortKind::input());

  plan.contexts = {
      h.context(p, "p", "Root.p", {}, {{"y", p_y}, {"z", p_z}}, {{"y", "state"}, {"z", "state"}}),
      h.context(c, "c", "Root.c", {{"u::v", p_z}}, {{"o", c_o}}, {{"o", "input"}}),
      h.context(c_u, "c::u", "Root.c::u", {{"v", p_y}}, {}, {}),
  };
  h.program("Root.p").state_outputs.emplace("y", scalar_literal(1.0));
  h.program("Root.p").state_outputs.emplace("z", scalar_literal(2.0));
  h.program("Root.c").input_outputs.emplace("o", input("Root.c::u::v"));

  const Blocks expected = {block("Root.p", {}, {"y"}), block("Root.c", {"v"}, {}, {"o"})};
  const Result<SliceGraph> graph = SliceGraph::from_plan(topology, plan, programs);
  ASSERT_TRUE(graph.ok()) << graph.error().message();
  ASSERT_EQ(graph->roots_of(RootKind::InputOutput).size(), 1u);
  SliceBuilder builder(*graph);
  ASSERT_TRUE(builder.require(graph->roots_of(RootKind::InputOutput)[0]).ok());
  EXPECT_EQ(sets_of(std::move(builder).finish(graph->context_blocks()).blocks), expected);
  // The graph of the plan's sources reads it alike.
  const Result<SliceSources> sources = SliceSources::from_contexts(topology, plan.contexts);
  ASSERT_TRUE(sources.ok()) << sources.error().message();
  EXPECT_EQ(sources->input_sources.at("Root.c::u::v"), "Root.p::y");
  const Result<ExecutionSlice> by_sources =
      build_slice(SliceGraph(programs, *sources), plan.contexts, {{"Root.c", "o", RootKind::InputOutput}});
  ASSERT_TRUE(by_sources.ok()) << by_sources.error().message();
  EXPECT_EQ(sets_of(by_sources->blocks), expected);
  same_slices_rearranged(topology, plan, programs);
}

// The same pair in a description never reaches the slices: declared under
// the one path it is refused by validation, declared apart by the
// materialisation of their structural paths.
TEST(SliceGraph, OneTextOfTwoInputsIsRefusedInADescription) {
  const auto description = [](const std::string& second_declared) {
    SystemIr root;
    BlockIr c;
    c.name = "c";
    c.type_id = "T";
    c.inputs.emplace("u::v", port_decl("Root.c::u::v", SignalKind::Input));
    root.blocks.emplace("Root.c", std::move(c));
    BlockIr c_u;
    c_u.name = "c::u";
    c_u.type_id = "T";
    c_u.inputs.emplace("v", port_decl(second_declared, SignalKind::Input));
    root.blocks.emplace("Root.c::u", std::move(c_u));
    return root;
  };
  const Result<CompiledPlan> same = compile_system_ir_inner(description("Root.c::u::v"));
  ASSERT_TRUE(same.ok()) << same.error().message();
  ASSERT_EQ(same->diagnostics.size(), 1u);
  EXPECT_EQ(same->diagnostics[0].message, "Signal path 'Root.c::u::v' is declared more than once");
  const Result<CompiledPlan> apart = compile_system_ir_inner(description("Root.elsewhere::v"));
  ASSERT_FALSE(apart.ok());
  EXPECT_EQ(apart.error().kind(), KestavoError::Kind::BuilderError);
  EXPECT_EQ(apart.error().message(), "Builder error: Duplicate port path: Root.c::u::v");
}

// A root reading an input of its own block: the plan's graph finds it by
// the block's path without hashing where the text splits one way only, and
// by the whole text otherwise. Block and port names about the separator
// that take either way read as the graph of the plan's sources reads them.
TEST(SliceGraph, OwnBlockReferencesAsTheSourcesReadThem) {
  const std::pair<const char*, const char*> cases[] = {
      {"c", "u"}, {"c:", "u"}, {"c", ":u"}, {"c", "u:"}, {"c", "u::v"}, {"c::u", "v"}, {"c:", ":u"}, {"c", ""},
  };
  for (const auto& [block_name, input_name] : cases) {
    SCOPED_TRACE(std::string(block_name) + " / " + input_name);
    Topology topology;
    const BlockId d = *topology.add_block(topology.root(), "d");
    const BlockId c = *topology.add_block(topology.root(), block_name);
    const PortId d_y = *topology.add_port_to_block(d, "y", PortKind::output(OutputSource::State), Dimension::scalar(),
                                                   DType::Float);
    (void)*topology.add_port_to_block(c, input_name, PortKind::input(), Dimension::scalar(), DType::Float);
    const PortId c_o = *topology.add_port_to_block(c, "o", PortKind::output(OutputSource::Input), Dimension::scalar(),
                                                   DType::Float);
    const std::string c_path = std::string("Root.") + block_name;
    ExecutionPlan plan;
    BlockContext dc, cc;
    dc.block_id = d;
    dc.block_name = "d";
    dc.block_path = "Root.d";
    dc.output_ports = {{"y", d_y}};
    dc.output_sources = {{"y", "state"}};
    cc.block_id = c;
    cc.block_name = block_name;
    cc.block_path = c_path;
    cc.input_routes = {{input_name, d_y}};
    cc.output_ports = {{"o", c_o}};
    cc.output_sources = {{"o", "input"}};
    plan.contexts = {dc, cc};
    BlockProgramMap programs;
    programs["Root.d"].path = "Root.d";
    programs["Root.d"].state_outputs.emplace("y", scalar_literal(1.0));
    programs[c_path].path = c_path;
    programs[c_path].input_outputs.emplace("o", input(c_path + "::" + input_name));

    EXPECT_GT(same_slices_rearranged(topology, plan, programs), 0u);
    const Result<SliceGraph> graph = SliceGraph::from_plan(topology, plan, programs);
    ASSERT_TRUE(graph.ok()) << graph.error().message();
    SliceBuilder builder(*graph);
    ASSERT_TRUE(builder.require(graph->roots_of(RootKind::InputOutput).at(0)).ok());
    // Recorded as what follows the reference's last "::".
    const std::string reference = c_path + "::" + input_name;
    const std::string recorded = reference.substr(reference.rfind("::") + 2);
    EXPECT_EQ(sets_of(std::move(builder).finish(graph->context_blocks()).blocks),
              (Blocks{block("Root.d", {}, {"y"}), block(c_path, {recorded}, {}, {"o"})}));
  }
}

TEST(SliceSources, FromTheContexts) {
  // Two blocks, a.y driving b.u; outputs filed by their source.
  const SystemIr root = test::small_model();
  Result<CompiledPlan> plan = compile_system_ir_inner(root);
  ASSERT_TRUE(plan.ok());
  Topology topology;
  MaterializedMaps maps;
  ASSERT_TRUE(materialize_topology(root, topology, maps).ok());
  const Result<SliceSources> sources = SliceSources::from_contexts(topology, plan->execution_plan->contexts);
  ASSERT_TRUE(sources.ok());
  EXPECT_EQ(sources->input_sources.size(), 2u);
  EXPECT_EQ(sources->input_sources.at("Root.a::in"), "Root::in");
  EXPECT_EQ(sources->input_sources.at("Root.b::v"), "Root.a::y");
  EXPECT_EQ(sources->output_roots.size(), 2u);
  EXPECT_EQ(sources->output_roots.at("Root.a::y"), (SliceRoot{"Root.a", "y", RootKind::InputOutput}));
  EXPECT_EQ(sources->output_roots.at("Root.b::z"), (SliceRoot{"Root.b", "z", RootKind::StateOutput}));
}

TEST(SliceSources, OutputKindFollowsTheExactSourceText) {
  BlockContext context;
  context.output_sources = {{"a", "input"}, {"b", "state"}, {"c", "Input"}, {"d", "input "}};
  const BlockContexts stored = {context};
  EXPECT_EQ(output_root_kind(stored[0], "a"), RootKind::InputOutput);
  for (const char* name : {"b", "c", "d", "absent"}) EXPECT_EQ(output_root_kind(stored[0], name), RootKind::StateOutput);
}

}  // namespace
}  // namespace kestavo
