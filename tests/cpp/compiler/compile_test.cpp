/*
 * Tests compile_system_ir_inner on descriptions built by changing test::small_model. It checks a
 * finished plan with every part filled, and a plan that holds only diagnostics when validation
 * fails. It checks that each numbered step aborts with its own error kind and exact message, that
 * the input description is left unchanged, and that two compiles share no state. The effect layout
 * and resources in a plan are compared against build_effect_layout and SystemIr::all_resources run
 * on the same description. A chain test runs the compile through test::run_on_iterative_stack with
 * a chain test::kPastRecursionDepth blocks long.
 */
#include "compiler/compile.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/programs.hpp"
#include "ir/system_ir.hpp"
#include "testing/diagnostic_test_support.hpp"
#include "testing/small_model.hpp"
#include "testing/small_stack.hpp"
#include "testing/system_ir_support.hpp"

namespace kestavo {
namespace {

using test::add_small_decl;
using test::binary;
using test::port_decl;
using test::scalar_literal;
using test::signal_ref;

// The small model with its query, a resource and an effect, so that every
// part of a finished plan has something in it.
SystemIr full_model() {
  // Adds the query block Root.jac, a resource, an effect heat that reads Root.a::in, a param k
  // defaulting to 3.5, and a default of 0.25 for Root.b's state x.
  SystemIr root = test::small_model();
  test::add_small_model_query(root);
  root.resources.emplace("Root.table", test::full_resource_ir());
  BlockIr& a = root.blocks.at("Root.a");
  a.effects.emplace("heat", signal_ref("Root.a::in", SignalKind::Input));
  a.effect_output_paths.emplace("heat", "Root::heat");
  add_small_decl(a.params, port_decl("Root.a::k", SignalKind::Param));
  // y becomes k * in, so the param is actually read; that gives the layout one parameter and gives
  // param_defaults its single entry.
  a.output_exprs.at("y") =
      binary("mul", signal_ref("Root.a::k", SignalKind::Param), signal_ref("Root.a::in", SignalKind::Input));
  a.params.at("k").default_value = JsonValue(3.5);
  root.blocks.at("Root.b").states.at("x").default_value = JsonValue(0.25);
  return root;
}

// Two validation errors besides the query.
SystemIr invalid_model() {
  SystemIr root = full_model();
  // A dynamics entry for a state that was never declared, and a connection from a block that does
  // not exist, give the two diagnostics that DiagnosticsOnlyPlan expects.
  root.blocks.at("Root.b").dynamics.emplace("Root.b::ghost", scalar_literal(1.0));
  root.connections.push_back({"Root.nowhere::y", "Root.b::v"});
  return root;
}

TEST(Compile, FinishedPlan) {
  const SystemIr root = full_model();
  Result<CompiledPlan> result = compile_system_ir_inner(root);
  ASSERT_TRUE(result.ok()) << result.error().message();
  const CompiledPlan& plan = *result;

  // On a plan that succeeds, all four optional parts are present; DiagnosticsOnlyPlan shows that
  // they are all absent when validation fails.
  ASSERT_TRUE(plan.routing && plan.schedule && plan.layout && plan.execution_plan);
  EXPECT_EQ(plan.execution_order, plan.schedule->order);
  ASSERT_EQ(plan.execution_plan->contexts.size(), 3u);
  // There is one execution context per block, in schedule order: three blocks, counting the query
  // block.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(plan.execution_plan->contexts[i].get<"block_id">(), plan.execution_order[i]);
  }
  EXPECT_EQ(plan.layout->continuous_states.total_size, 1u);
  EXPECT_EQ(plan.layout->parameters.total_size, 1u);
  EXPECT_EQ(plan.layout->inputs.total_size, 1u);
  EXPECT_EQ(plan.layout->outputs.total_size, 1u);

  EXPECT_EQ(plan.execution_slices.full.blocks.size(), 3u);
  // The observation slice has one block fewer than the full slice.
  EXPECT_EQ(plan.execution_slices.observation.blocks.size(), 2u);

  ASSERT_EQ(plan.jacobian_plans.size(), 1u);
  EXPECT_EQ(plan.jacobian_plans[0].request, test::small_model_request());
  // Each leaf input pairs a signal path with its name on the query block: the param k has an empty
  // name, while Root::in is fed through wrt.
  EXPECT_EQ(plan.jacobian_plans[0].leaf_inputs,
            (std::vector<std::pair<std::string, std::string>>{{"Root.a::k", ""}, {"Root::in", "wrt"}}));

  // The leaf input the preparation added exists in the compile's topology.
  EXPECT_TRUE(plan.signal_to_port.contains("Root.jac::wrt"));
  // The count includes the wrt port, which was added by Jacobian preparation.
  EXPECT_EQ(plan.signal_to_port.size(), 10u);
  EXPECT_EQ(plan.port_metadata.size(), 10u);
  EXPECT_EQ(plan.param_defaults, (DefaultValueMap{{"Root.a::k", JsonValue(3.5)}}));
  EXPECT_EQ(plan.state_defaults, (DefaultValueMap{{"Root.b::x", JsonValue(0.25)}}));
  EXPECT_TRUE(plan.discrete_state_defaults.empty());
  EXPECT_EQ(plan.block_interfaces.size(), 3u);
  // The wrt input exists only in the plan's interface;
  // TwoCompilesAreIndependentAndLeaveTheDescription checks that the description's Root.jac does
  // not gain it.
  EXPECT_TRUE(plan.block_interfaces.at("Root.jac").owned().inputs.contains("wrt"));
  EXPECT_EQ(plan.block_programs.size(), 3u);
  EXPECT_TRUE(plan.block_programs.at("Root.jac").input_outputs.contains("value"));
  EXPECT_EQ(plan.resources, (ResourceIrMap{{"Root.table", test::full_resource_ir()}}));
  EXPECT_EQ(plan.effect_layout.ordered_paths, (std::vector<std::string>{"Root::heat"}));
  EXPECT_EQ(plan.effect_layout.total_size, 1u);
  EXPECT_TRUE(plan.diagnostics.empty());
}

// Root.a gets an output w = 3 * y, y its other output: w feeds Root.b in
// place of y, and is as direct as y.
TEST(Compile, OutputReadingAnotherOutputOfItsBlock) {
  SystemIr root = test::small_model();
  BlockIr& a = root.blocks.at("Root.a");
  add_small_decl(a.outputs, port_decl("Root.a::w", SignalKind::Output));
  a.output_exprs.emplace("w", binary("mul", scalar_literal(3.0), signal_ref("Root.a::y", SignalKind::Output)));
  root.connections.at(1) = {"Root.a::w", "Root.b::v"};
  Result<CompiledPlan> result = compile_system_ir_inner(root);
  ASSERT_TRUE(result.ok()) << result.error().message();
  const CompiledPlan& plan = *result;

  // w reads only y, and y reads the block input directly, so w counts as input-sourced as well,
  // and both entries say "input".
  EXPECT_EQ(plan.block_interfaces.at("Root.a").owned().outputs.at("w").source, OutputSource::Input);
  const BlockContextRef first = plan.execution_plan->contexts.at(0);
  EXPECT_EQ(first.get<"block_path">(), "Root.a");
  EXPECT_EQ(first.get<"output_sources">(), (SortedMap<std::string, std::string>{{"w", "input"}, {"y", "input"}}));
  EXPECT_EQ(plan.execution_plan->contexts.at(1).get<"block_path">(), "Root.b");
  // The single edge is a → b, carried by w in place of y.
  EXPECT_EQ(plan.schedule->graph.edge_count(), 1u);
  const BlockProgram& program = plan.block_programs.at("Root.a");
  EXPECT_EQ(program.input_outputs.size(), 2u);
  EXPECT_TRUE(program.input_outputs.contains("w"));
  EXPECT_TRUE(program.state_outputs.empty());
}

// The plan's effects are laid out as their own pass lays them out: with
// effects, without any, and with the only one on a block whose key a
// deeper block takes over.
TEST(Compile, EffectLayoutAsItsOwnPass) {
  SystemIr without = test::small_model();
  SystemIr shadowed = test::small_model();
  {
    // A root-level block keyed "Root.s.e" with effect glow, plus subsystem s holding another
    // "Root.s.e" with no effects.
    BlockIr outer;
    outer.name = "e";
    outer.type_id = "Heater";
    outer.effects.emplace("glow", scalar_literal(2.0));
    shadowed.blocks.emplace("Root.s.e", std::move(outer));
    SystemIr sub;
    sub.name = "s";
    BlockIr inner;
    inner.name = "e";
    inner.type_id = "Idle";
    sub.blocks.emplace("Root.s.e", std::move(inner));
    shadowed.subsystems.emplace("s", std::move(sub));
  }
  // Each case compares the plan's effect layout with build_effect_layout run on the same root, so
  // both must resolve the shared key in the same way.
  const std::pair<const char*, SystemIr> cases[] = {{"with", full_model()}, {"without", without}, {"shadowed", shadowed}};
  for (const auto& [name, root] : cases) {
    SCOPED_TRACE(name);
    Result<CompiledPlan> result = compile_system_ir_inner(root);
    ASSERT_TRUE(result.ok()) << result.error().message();
    ASSERT_TRUE(result->diagnostics.empty()) << result->diagnostics.front().message;
    const Result<EffectLayout> expected = build_effect_layout(root);
    ASSERT_TRUE(expected.ok());
    EXPECT_EQ(result->effect_layout, *expected);
    // Only "without" is empty; the shadowed case still lays out a path.
    EXPECT_EQ(result->effect_layout.ordered_paths.empty(), std::string_view(name) == "without");
  }
}


// The resources are gathered from the whole hierarchy only when the
// context's walk met one: wherever they stand, the plan holds what a walk
// of the description gives, a later key replacing an earlier one.
TEST(Compile, ResourcesFromEveryLevel) {
  // Builds a chain of depth nested subsystems s0, s1, and so on. at_root puts Root.shared on the
  // root; at_bottom puts Root.shared, with method "linear", and Root.deep on the deepest level.
  // When depth is 0, at_bottom has no effect.
  const auto nested = [](std::size_t depth, bool at_root, bool at_bottom = true) {
    SystemIr root = test::small_model();
    if (at_root) root.resources.emplace("Root.shared", test::full_resource_ir());
    SystemIr* level = &root;
    for (std::size_t d = 0; d < depth; ++d) {
      SystemIr sub;
      sub.name = "s" + std::to_string(d);
      // level moves to the subsystem that was just emplaced, found through the iterator that
      // emplace returns.
      level = &level->subsystems.emplace(sub.name, std::move(sub)).first->second;
    }
    if (depth > 0 && at_bottom) {
      ResourceIr deep = test::full_resource_ir();
      deep.method = "linear";
      // Root.shared gets a copy of deep, and deep is then moved into Root.deep, so both entries
      // carry method "linear".
      level->resources.emplace("Root.shared", deep);
      level->resources.emplace("Root.deep", std::move(deep));
    }
    return root;
  };
  const std::pair<const char*, SystemIr> cases[] = {{"none", nested(0, false)},
                                                    {"root only", nested(0, true)},
                                                    {"deep only", nested(3, false)},
                                                    {"root and deep", nested(2, true)},
                                                    // Met at the root, then not in the systems walked after it.
                                                    {"root, then subsystems without", nested(1, true, false)},
                                                    {"root, then deeper ones without", nested(3, true, false)}};
  for (const auto& [name, root] : cases) {
    SCOPED_TRACE(name);
    Result<CompiledPlan> result = compile_system_ir_inner(root);
    ASSERT_TRUE(result.ok()) << result.error().message();
    ASSERT_TRUE(result->diagnostics.empty()) << result->diagnostics.front().message;
    // Whatever the depth, the plan must match the description's own gathering of resources across
    // every level.
    EXPECT_EQ(result->resources, root.all_resources());
    EXPECT_EQ(result->resources.empty(), std::string_view(name) == "none");
  }
  // The root's alone when no subsystem holds one.
  EXPECT_EQ(compile_system_ir_inner(nested(1, true, false))->resources,
            (ResourceIrMap{{"Root.shared", test::full_resource_ir()}}));
  // The deep one replaces the root's under the same key.
  const SystemIr both = nested(2, true);
  // At depth 2, with both at_root and at_bottom, the entry from s1 wins over the root's entry.
  EXPECT_EQ(compile_system_ir_inner(both)->resources.at("Root.shared").method, "linear");
}
TEST(Compile, DiagnosticsOnlyPlan) {
  const SystemIr root = invalid_model();
  // The connection error comes before the dynamics error, and test::describe must keep that order.
  const std::vector<std::string> expected = {
      test::err("unknown_signal", "Connection src 'Root.nowhere::y' not a known signal", "Root.nowhere::y"),
      test::err("unknown_dynamics_target", "Block 'Root.b' defines dynamics for undeclared state 'Root.b::ghost'",
                   "Root.b::ghost")};
  Result<CompiledPlan> result = compile_system_ir_inner(root);
  ASSERT_TRUE(result.ok()) << result.error().message();
  const CompiledPlan& plan = *result;

  EXPECT_FALSE(plan.routing.has_value());
  EXPECT_FALSE(plan.schedule.has_value());
  EXPECT_FALSE(plan.layout.has_value());
  EXPECT_FALSE(plan.execution_plan.has_value());
  EXPECT_TRUE(plan.execution_order.empty());
  EXPECT_EQ(plan.execution_slices, ExecutionSlices{});
  EXPECT_TRUE(plan.jacobian_plans.empty());  // prepared, then dropped
  EXPECT_TRUE(plan.signal_to_port.empty());
  EXPECT_TRUE(plan.port_metadata.empty());
  EXPECT_TRUE(plan.param_defaults.empty());
  EXPECT_TRUE(plan.state_defaults.empty());
  EXPECT_TRUE(plan.discrete_state_defaults.empty());
  EXPECT_TRUE(plan.block_interfaces.empty());
  EXPECT_TRUE(plan.block_programs.empty());
  EXPECT_TRUE(plan.resources.empty());
  EXPECT_EQ(plan.effect_layout, EffectLayout{});
  EXPECT_EQ(test::describe(plan.diagnostics), expected);
}

TEST(Compile, JacobianFailureComesBeforeValidation) {
  SystemIr root = invalid_model();
  // Setting the Jacobian request on a model that is also invalid shows the Jacobian error returned
  // as a failed Result rather than as diagnostics, because preparation runs before validation.
  root.blocks.at("Root.jac").jacobian = test::small_model_request("Root.b::z", "Root::in");
  const Result<CompiledPlan> result = compile_system_ir_inner(root);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), KestavoError::Kind::JacobianNoDependency);
  EXPECT_EQ(result.error().message(), "Jacobian query 'Root.jac' output 'Root.b::z' does not depend on 'Root::in'");
}

TEST(Compile, TwoCompilesAreIndependentAndLeaveTheDescription) {
  const SystemIr root = full_model();
  // Copied before compiling, so the equality check below can catch any change to the description.
  const SystemIr before = root;
  Result<CompiledPlan> first = compile_system_ir_inner(root);
  Result<CompiledPlan> second = compile_system_ir_inner(root);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_TRUE(root == before);
  EXPECT_FALSE(root.blocks.at("Root.jac").inputs.contains("wrt"));

  EXPECT_EQ(first->routing, second->routing);
  EXPECT_EQ(first->layout, second->layout);
  EXPECT_EQ(first->execution_plan, second->execution_plan);
  EXPECT_EQ(first->execution_order, second->execution_order);
  EXPECT_EQ(first->execution_slices, second->execution_slices);
  EXPECT_EQ(first->jacobian_plans, second->jacobian_plans);
  EXPECT_EQ(first->signal_to_port, second->signal_to_port);
  EXPECT_EQ(first->port_metadata, second->port_metadata);
  EXPECT_EQ(first->block_interfaces, second->block_interfaces);
  EXPECT_EQ(first->block_programs, second->block_programs);
  EXPECT_EQ(first->effect_layout, second->effect_layout);

  // Changing one plan leaves the other alone.
  first->block_programs.clear();
  first->jacobian_plans.clear();
  EXPECT_EQ(second->block_programs.size(), 3u);
  EXPECT_EQ(second->jacobian_plans.size(), 1u);
}

// A block keyed by its bare name rather than its full path, its ports
// declared under that key.
BlockIr bare_block(const char* key) {
  // The key and the port paths lack the "Root." prefix; the step 12 case expects the error to name
  // the slice 'Root.plant'.
  BlockIr b = test::small_block(key, "Bare");
  const std::string k = key;
  add_small_decl(b.outputs, port_decl(k + "::y", SignalKind::Output));
  b.output_exprs.emplace("y", scalar_literal(1.0));
  return b;
}

// 2^32. A matrix of 2^32 × 2^32 has 2^64 elements, one more than 64-bit offsets can hold; halving
// one side gives 2^63 per effect, and two of those sum to 2^64.
constexpr std::uint64_t kHuge = std::uint64_t{1} << 32;

// step labels the case with the compile step number it targets; change is applied to a fresh
// small_model; kind and message must match the error exactly.
struct FailureCase {
  const char* step;
  std::function<void(SystemIr&)> change;
  KestavoError::Kind kind;
  std::string message;
};

// Root.a's outputs y = w + in and w = 2 * y read each other.
void add_own_output_cycle(SystemIr& root) {
  // y = w + in and w = 2 * y, so the block's outputs depend on each other with no connection
  // involved.
  BlockIr& a = root.blocks.at("Root.a");
  add_small_decl(a.outputs, port_decl("Root.a::w", SignalKind::Output));
  a.output_exprs.at("y") =
      binary("add", signal_ref("Root.a::w", SignalKind::Output), signal_ref("Root.a::in", SignalKind::Input));
  a.output_exprs.emplace("w", binary("mul", scalar_literal(2.0), signal_ref("Root.a::y", SignalKind::Output)));
}

TEST(Compile, EachFailingStepAbortsWithItsError) {
  using K = KestavoError::Kind;
  const std::vector<FailureCase> cases = {
      {"2: Jacobian preparation",
       [](SystemIr& root) {
         test::add_small_model_query(root, test::small_model_request("Root.b::z", "Root::in"));
       },
       K::JacobianNoDependency, "Jacobian query 'Root.jac' output 'Root.b::z' does not depend on 'Root::in'"},
      {"2: Jacobian preparation, before a block's own output cycle",
       [](SystemIr& root) {
         add_own_output_cycle(root);
         test::add_small_model_query(root);
       },
       K::InvalidJacobianQuery, "Invalid system Jacobian query 'Root.a::y': cyclic output expression dependency"},
      {"5: materialisation, SO3 storage",
       [](SystemIr& root) {
         add_small_decl(root.blocks.at("Root.b").states,
                        port_decl("Root.b::q", SignalKind::State, Dimension::vector(3), Manifold::SO3));
       },
       K::InvalidManifold,
       "Invalid manifold: SO3 states must use dim=(4,) unit-quaternion or dim=(3, 3) rotation-matrix storage, got "
       "Vector(3)."},
      {"5: materialisation, connection to a path the topology does not know",
       [](SystemIr& root) {
         BlockIr c = test::small_block("c", "Bare");
         add_small_decl(c.inputs, port_decl("Root.c::i", SignalKind::Input));
         root.blocks.emplace("c", std::move(c));
         root.connections.push_back({"Root::in", "Root.c::i"});
       },
       K::BuilderError, "Builder error: Connection references unknown port: Root::in -> Root.c::i"},
      {"6: routing",
       [](SystemIr& root) {
         // An input declared but never connected. Its ID is PortId(5v1) here but PortId(6v1) in
         // the next case, because the cycle adds port w first.
         add_small_decl(root.blocks.at("Root.b").inputs, port_decl("Root.b::w", SignalKind::Input));
       },
       K::UnconnectedBlockInput,
       "Unconnected block input: Port 'Root.b::w' (ID: PortId(5v1)) has no source connection"},
      {"6: routing, before a block's own output cycle",
       [](SystemIr& root) {
         add_own_output_cycle(root);
         add_small_decl(root.blocks.at("Root.b").inputs, port_decl("Root.b::w", SignalKind::Input));
       },
       K::UnconnectedBlockInput,
       "Unconnected block input: Port 'Root.b::w' (ID: PortId(6v1)) has no source connection"},
      {"7: layout",
       [](SystemIr& root) {
         PortIr big = test::system_port("Root::big", Dimension::matrix(kHuge, kHuge));
         big.signal_kind = SignalKind::SystemInput;
         root.system_inputs.push_back(std::move(big));
       },
       K::BuilderError,
       "Builder error: Layout of 'Root::big' Matrix(4294967296, 4294967296) does not fit in 64-bit offsets"},
      {"8: schedule",
       [](SystemIr& root) {
         // Two pass-through blocks c and d, each fed by the other's output, form a loop across
         // blocks.
         for (const char* name : {"c", "d"}) {
           const std::string path = std::string("Root.") + name;
           BlockIr block = test::small_block(name, "Pass");
           add_small_decl(block.inputs, port_decl(path + "::u", SignalKind::Input));
           add_small_decl(block.outputs, port_decl(path + "::y", SignalKind::Output));
           block.output_exprs.emplace("y", signal_ref(path + "::u", SignalKind::Input));
           root.blocks.emplace(path, std::move(block));
         }
         root.connections.push_back({"Root.c::y", "Root.d::u"});
         root.connections.push_back({"Root.d::y", "Root.c::u"});
       },
       K::AlgebraicLoop, "Algebraic loop detected: Algebraic loop detected involving these blocks: Root.d -> Root.c"},
      {"8: schedule, a block's own outputs reading each other", add_own_output_cycle, K::AlgebraicLoop,
       "Algebraic loop detected: Algebraic loop detected involving these blocks: Root.a"},
      {"8: schedule, the same without any connection",
       [](SystemIr& root) {
         // The system is stripped down to Root.a alone with no connections or system ports, so
         // only the block's own outputs can form the loop.
         add_own_output_cycle(root);
         root.connections.clear();
         root.system_inputs.clear();
         root.system_outputs.clear();
         root.blocks.erase("Root.b");
         root.blocks.at("Root.a").inputs.clear();
         root.blocks.at("Root.a").output_exprs.at("y") =
             binary("add", signal_ref("Root.a::w", SignalKind::Output), scalar_literal(1.0));
       },
       K::AlgebraicLoop, "Algebraic loop detected: Algebraic loop detected involving these blocks: Root.a"},
      {"12: slices, an output read without an expression",
       [](SystemIr& root) { root.blocks.at("Root.a").output_exprs.clear(); },
       K::Internal, "Internal compiler error: missing expression root 'Root.a::y'"},
      // y = 2 * w, w without expression, y feeding Root.a's input: no loop,
      // y reads no input; the slices then find w without expression.
      {"12: slices, an output reading an output of its block without expression",
       [](SystemIr& root) {
         BlockIr& a = root.blocks.at("Root.a");
         add_small_decl(a.outputs, port_decl("Root.a::w", SignalKind::Output));
         a.output_exprs.at("y") = binary("mul", scalar_literal(2.0), signal_ref("Root.a::w", SignalKind::Output));
         root.connections.at(0) = {"Root.a::y", "Root.a::in"};
       },
       K::Internal, "Internal compiler error: missing expression root 'Root.a::w'"},
      {"12: slices, a root output driven by a block not keyed by its path",
       [](SystemIr& root) {
         // The last connection is replaced so that the block keyed "plant" drives Root::out.
         root.blocks.emplace("plant", bare_block("plant"));
         root.connections.back() = {"plant::y", "Root::out"};
       },
       K::Internal, "Internal compiler error: missing block program for execution slice 'Root.plant'"},
      {"13: effect layout",
       [](SystemIr& root) {
         // Two effects of 2^63 elements each.
         PortIr big = test::system_port("Root::big", Dimension::matrix(kHuge, kHuge / 2));
         big.signal_kind = SignalKind::SystemInput;
         root.system_inputs.push_back(big);
         // A signal read with the full dimension of big, used twice so that the two effects
         // together overflow the total.
         ExprNode::Signal read;
         read.name = "big";
         read.path = "Root::big";
         read.signal_kind = SignalKind::SystemInput;
         read.dim = big.port.dim;
         BlockIr& a = root.blocks.at("Root.a");
         a.effects.emplace("e1", ExprNode(read));
         a.effects.emplace("e2", ExprNode(read));
       },
       K::BuilderError, "Builder error: effect layout size does not fit in 64 bits"},
  };
  for (const FailureCase& c : cases) {
    SystemIr root = test::small_model();
    c.change(root);
    // Copied after the change, so the check below tests only whether a failing compile left the
    // description alone.
    const SystemIr before = root;
    const Result<CompiledPlan> result = compile_system_ir_inner(root);
    ASSERT_FALSE(result.ok()) << c.step;
    EXPECT_EQ(result.error().kind(), c.kind) << c.step << ": " << result.error().debug();
    EXPECT_EQ(result.error().message(), c.message) << c.step;
    EXPECT_TRUE(root == before) << c.step;
  }
}

// Gives, for example, chain_port(7, "u") → "Root.b000007::u", with the index zero-padded to six
// digits.
std::string chain_port(std::size_t i, const char* port) {
  char path[40];
  std::snprintf(path, sizeof path, "Root.b%06zu::%s", i, port);
  return path;
}

TEST(Compile, LongDirectFeedthroughChainWithAJacobian) {
  constexpr std::size_t kLength = test::kPastRecursionDepth;
  SystemIr root = test::small_model();
  root.blocks.clear();
  root.connections.clear();
  for (std::size_t i = 0; i < kLength; ++i) {
    const std::string u = chain_port(i, "u");
    const std::string y = chain_port(i, "y");
    // The key is, for example, "Root.b000007"; c_str() + 5 skips "Root.", so the block name is
    // "b000007".
    const std::string key = u.substr(0, u.find("::"));
    BlockIr block = test::small_block(key.c_str() + 5, "Gain");
    add_small_decl(block.inputs, port_decl(u, SignalKind::Input));
    add_small_decl(block.outputs, port_decl(y, SignalKind::Output));
    block.output_exprs.emplace("y", binary("mul", scalar_literal(2.0), signal_ref(u, SignalKind::Input)));
    root.blocks.emplace(key, std::move(block));
    // The first block is fed from Root::in; each later block reads the previous block's y.
    root.connections.push_back({i == 0 ? std::string("Root::in") : chain_port(i - 1, "y"), u});
  }
  root.connections.push_back({chain_port(kLength - 1, "y"), "Root::out"});
  // Asking for Root::out with respect to the first block's input makes the dependency run through
  // the entire chain.
  test::add_small_model_query(root, test::small_model_request("Root::out", chain_port(0, "u")));

  test::run_on_iterative_stack([&] {
    Result<CompiledPlan> plan = compile_system_ir_inner(root);
    ASSERT_TRUE(plan.ok()) << plan.error().message();
    EXPECT_TRUE(plan->diagnostics.empty());
    // The kLength chain blocks plus the query block make kLength + 1 entries.
    EXPECT_EQ(plan->execution_order.size(), kLength + 1);
    ASSERT_EQ(plan->jacobian_plans.size(), 1u);
    EXPECT_EQ(plan->jacobian_plans[0].leaf_inputs,
              (std::vector<std::pair<std::string, std::string>>{{chain_port(0, "u"), "wrt"}}));
    // The observation slice holds the whole chain, the query block aside.
    EXPECT_EQ(plan->execution_slices.observation.blocks.size(), kLength);
    EXPECT_EQ(plan->execution_slices.full.blocks.size(), kLength + 1);
  });
}

}  // namespace
}  // namespace kestavo
