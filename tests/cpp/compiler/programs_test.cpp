/*
 * Checks how build_block_programs turns every block of a SystemIr hierarchy into a BlockProgram
 * keyed by block path, and how build_effect_layout and collect_effect_layout pack every block's
 * effect expressions into one flat buffer of slots. For an ordinary block, an output expression
 * that reads an input goes to input_outputs and any other goes to state_outputs. A Jacobian block
 * instead gets a generated "value" list built from its inputs. The layout walks a system's own
 * blocks before its subsystems, depth first, and gives each effect an offset equal to the running
 * total of the element counts before it. A total past 64 bits is refused, and a layout passed in
 * is then left as it was.
 */
#include "compiler/programs.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ir/system_ir.hpp"
#include "testing/system_ir_support.hpp"

namespace kestavo {
namespace {

using test::binary;
using test::port_decl;
using test::scalar_literal;
using test::signal_ref;

// Builds a block with only a name and type id set, so each test adds just the roles it checks; the
// type id defaults to "T".
BlockIr named_block(const char* name, const char* type_id = "T") {
  BlockIr b;
  b.name = name;
  b.type_id = type_id;
  return b;
}

// A Float literal whose shape is given explicitly, so the effect tests can choose a slot's element
// count directly; v plays no part in sizing.
ExprNode literal(Dimension shape, double v) { return ExprNode(ExprNode::Literal{DType::Float, shape, JsonValue(v)}); }

// Block "Root.plant": input u, state x, outputs fast (reads u), slow
// (reads x), an expression under a name that is no output, and every other
// role filled with a distinct expression.
BlockIr plant() {
  BlockIr b = named_block("plant", "Plant");
  b.inputs.emplace("u", port_decl("Root.plant::u", SignalKind::Input, Dimension::vector(2)));
  b.states.emplace("x", port_decl("Root.plant::x", SignalKind::State, Dimension::vector(3)));
  b.discrete_states.emplace("n", port_decl("Root.plant::n", SignalKind::DState));
  b.outputs.emplace("fast", port_decl("Root.plant::fast", SignalKind::Output));
  b.outputs.emplace("slow", port_decl("Root.plant::slow", SignalKind::Output));
  b.output_exprs.emplace("fast", binary("add", signal_ref("Root.plant::x", SignalKind::State),
                                        signal_ref("Root.plant::u", SignalKind::Input)));
  b.output_exprs.emplace("slow", binary("mul", scalar_literal(3.0), signal_ref("Root.plant::x", SignalKind::State)));
  // "orphan" reads no signal and has no declared output port, yet it is still split like a real
  // output.
  b.output_exprs.emplace("orphan", scalar_literal(4.0));
  b.dynamics.emplace("Root.plant::x", scalar_literal(5.0));
  b.next_step.emplace("Root.plant::n", scalar_literal(6.0));
  b.constraints.emplace("Root.plant::x", scalar_literal(7.0));
  // A three-element effect with a published path, next to "noise" below, which has none.
  b.effects.emplace("heat", literal(Dimension::vector(3), 8.0));
  b.effects.emplace("noise", scalar_literal(9.0));
  b.effect_output_paths.emplace("heat", "Root::heat");
  // "stale" names no effect, so the program must drop it rather than carry a dangling path.
  b.effect_output_paths.emplace("stale", "Root::stale");
  return b;
}

// A model with no blocks yields an empty program map and a default layout, and this is a success
// rather than an error.
TEST(BuildBlockPrograms, EmptyModel) {
  const SystemIr root;
  EXPECT_TRUE(build_block_programs(root).empty());
  const Result<EffectLayout> layout = build_effect_layout(root);
  ASSERT_TRUE(layout.ok());
  EXPECT_EQ(*layout, EffectLayout{});
}

// Every block gets a program even when it has nothing to run; only the path is filled in.
TEST(BuildBlockPrograms, BlockWithoutExpressionsHasOnlyItsPath) {
  SystemIr root;
  root.blocks.emplace("Root.idle", named_block("idle"));
  const BlockProgramMap programs = build_block_programs(root);
  ASSERT_EQ(programs.size(), 1u);
  BlockProgram expected;
  expected.path = "Root.idle";
  EXPECT_EQ(programs.at("Root.idle"), expected);
}

TEST(BuildBlockPrograms, EveryRoleLandsInItsField) {
  SystemIr root;
  const BlockIr block = plant();
  root.blocks.emplace("Root.plant", block);
  // A copy taken before building, compared at the end, shows that building programs leaves the
  // model unchanged.
  const SystemIr before = root;

  const BlockProgramMap programs = build_block_programs(root);
  ASSERT_EQ(programs.size(), 1u);
  BlockProgram expected;
  expected.path = "Root.plant";
  // "fast" reads both state x and input u; reading any input is enough to put it among the input
  // outputs.
  expected.input_outputs.emplace("fast", block.output_exprs.at("fast"));
  // "slow" reads only state, and "orphan" reads nothing, so both go to state_outputs.
  expected.state_outputs.emplace("slow", block.output_exprs.at("slow"));
  expected.state_outputs.emplace("orphan", block.output_exprs.at("orphan"));
  expected.dynamics = block.dynamics;
  expected.next_step = block.next_step;
  expected.constraints = block.constraints;
  expected.effects = block.effects;
  // The published path where the block names one, the port path otherwise;
  // an entry for no effect is not carried.
  expected.effect_output_paths = {{"heat", "Root::heat"}, {"noise", "Root.plant::noise"}};
  EXPECT_EQ(programs.at("Root.plant"), expected);
  EXPECT_EQ(root, before);
}

// A Jacobian block's "value" output is not taken from output_exprs: it is rebuilt as a list of
// signal nodes, one for each input of the block.
TEST(BuildBlockPrograms, JacobianBlockListsItsInputsUnderValue) {
  SystemIr root;
  BlockIr jac = named_block("jac", "Jacobian");
  jac.jacobian = test::full_jacobian();
  jac.outputs.emplace("value", port_decl("Root.jac::value", SignalKind::Output));
  jac.outputs.emplace("other", port_decl("Root.jac::other", SignalKind::Output));
  // Reads nothing, still an input output; "value" is replaced.
  jac.output_exprs.emplace("other", scalar_literal(1.0));
  jac.output_exprs.emplace("value", scalar_literal(2.0));
  PortDecl wrt;
  wrt.port.name = "wrt";
  wrt.port.path = "Root.jac::wrt";
  wrt.port.dim = Dimension::matrix(2, 3);
  wrt.port.dtype = DType::Bool;
  wrt.port.set_description("the wrt leaf");
  wrt.port.set_unit("kg");
  wrt.kind = SignalKind::State;  // declared kind is not carried
  wrt.manifold = Manifold::SO3;
  wrt.default_value = JsonValue(3);
  jac.inputs.emplace("wrt", wrt);
  jac.inputs.emplace("leaf_0", port_decl("Root.jac::leaf_0", SignalKind::Input, Dimension::vector(5)));
  root.blocks.emplace("Root.jac", jac);
  BlockIr bare = named_block("bare", "Jacobian");
  bare.jacobian = test::full_jacobian();
  root.blocks.emplace("Root.bare", bare);

  const BlockProgramMap programs = build_block_programs(root);
  const BlockProgram& program = programs.at("Root.jac");
  EXPECT_TRUE(program.state_outputs.empty());
  // The two entries are the user expression "other" and the generated "value".
  ASSERT_EQ(program.input_outputs.size(), 2u);
  EXPECT_EQ(program.input_outputs.at("other"), scalar_literal(1.0));

  // Each input becomes an Input signal node carrying name, path, dim, dtype, unit and description;
  // the manifold and default value of wrt are not copied.
  ExprNode::Signal leaf;
  leaf.name = "leaf_0";
  leaf.path = "Root.jac::leaf_0";
  leaf.signal_kind = SignalKind::Input;
  leaf.dim = Dimension::vector(5);
  ExprNode::Signal wrt_node;
  wrt_node.name = "wrt";
  wrt_node.path = "Root.jac::wrt";
  wrt_node.signal_kind = SignalKind::Input;
  wrt_node.dim = Dimension::matrix(2, 3);
  wrt_node.dtype = DType::Bool;
  wrt_node.unit = "kg";
  wrt_node.description = "the wrt leaf";
  ExprNode::List value;
  value.items = {ExprNode(leaf), ExprNode(wrt_node)};  // input key order
  EXPECT_EQ(program.input_outputs.at("value"), ExprNode(value));

  // A Jacobian block without inputs still gets "value", as an empty list.
  const BlockProgram& without_inputs = programs.at("Root.bare");
  ASSERT_EQ(without_inputs.input_outputs.size(), 1u);
  EXPECT_EQ(without_inputs.input_outputs.at("value"), ExprNode(ExprNode::List{}));
}

TEST(BuildBlockPrograms, ProgramsCoverTheHierarchyAndDeeperKeysWin) {
  SystemIr root;
  root.blocks.emplace("Root.a", named_block("a"));
  BlockIr shadowed = named_block("dup");
  shadowed.effects.emplace("e", scalar_literal(1.0));
  root.blocks.emplace("Root.dup", shadowed);
  SystemIr sub;
  sub.name = "sub";
  sub.blocks.emplace("Root.sub.b", named_block("b"));
  BlockIr deeper = named_block("dup");
  deeper.effects.emplace("f", scalar_literal(2.0));
  // The subsystem holds a block under the same key as a root block, so both land on one map entry
  // and the nested one must win.
  sub.blocks.emplace("Root.dup", deeper);
  root.subsystems.emplace("sub", std::move(sub));

  const BlockProgramMap programs = build_block_programs(root);
  std::vector<std::string> keys;
  for (const auto& [key, program] : programs) {
    keys.emplace_back(key);
    EXPECT_EQ(program.path, key);
  }
  // The hierarchy is flattened into one map whose keys come out sorted, and each program's path
  // equals its key.
  EXPECT_EQ(keys, (std::vector<std::string>{"Root.a", "Root.dup", "Root.sub.b"}));
  EXPECT_EQ(programs.at("Root.dup").effects, deeper.effects);
}

// Offsets are running sums of element counts: a takes 1 at 0, b takes 3 at 1, c (2x2) takes 4 at
// 4, so the total is 1+3+4 = 8.
TEST(BuildEffectLayout, OffsetsAreRunningTotalsInKeyOrder) {
  SystemIr root;
  BlockIr b = named_block("plant");
  b.effects.emplace("a", literal(Dimension::scalar(), 1.0));
  b.effects.emplace("b", literal(Dimension::vector(3), 1.0));
  b.effects.emplace("c", literal(Dimension::matrix(2, 2), 1.0));
  root.blocks.emplace("Root.plant", b);
  const Result<EffectLayout> layout = build_effect_layout(root);
  ASSERT_TRUE(layout.ok());
  EffectLayout expected;
  expected.effect_layout = {{"Root.plant::a", {0, Dimension::scalar()}},
                            {"Root.plant::b", {1, Dimension::vector(3)}},
                            {"Root.plant::c", {4, Dimension::matrix(2, 2)}}};
  expected.ordered_paths = {"Root.plant::a", "Root.plant::b", "Root.plant::c"};
  expected.total_size = 8;
  EXPECT_EQ(*layout, expected);
}

// The slot size comes from the node as it stands: a signal's dim, an expression's declared shape,
// a literal's shape, and a scalar for everything else, even when the arguments would imply more.
TEST(BuildEffectLayout, ShapeIsReadOffTheNodeWithoutInference) {
  ExprNode::Expr shaped;
  shaped.op = "add";
  shaped.shape = Dimension::vector(4);
  ExprNode::Expr unshaped;  // inference would give Vector(6)
  unshaped.op = "add";
  unshaped.args = {literal(Dimension::vector(6), 1.0), literal(Dimension::vector(6), 2.0)};
  ExprNode::Signal signal;
  signal.path = "Root.x::s";
  signal.dim = Dimension::matrix(2, 5);
  ExprNode::List list;
  list.items = {scalar_literal(1.0), scalar_literal(2.0), scalar_literal(3.0)};
  ExprNode::Resource resource;
  resource.path = "Root.table";
  resource.output_dim = Dimension::vector(7);

  struct Case {
    const char* title;
    ExprNode node;
    Dimension shape;
  };
  const std::vector<Case> cases = {
      {"signal: its dim", ExprNode(signal), Dimension::matrix(2, 5)},
      {"expr with shape", ExprNode(shaped), Dimension::vector(4)},
      {"expr without shape", ExprNode(unshaped), Dimension::scalar()},
      {"literal: its shape", literal(Dimension::vector(9), 1.0), Dimension::vector(9)},
      {"list", ExprNode(list), Dimension::scalar()},
      {"index", ExprNode(ExprNode::Index{}), Dimension::scalar()},
      {"resource", ExprNode(resource), Dimension::scalar()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    SystemIr root;
    BlockIr b = named_block("b");
    b.effects.emplace("e", c.node);
    // "z" sorts after "e", so its offset equals the size given to "e"; for a 2x5 signal, z sits at
    // 10 and the total is 11.
    b.effects.emplace("z", scalar_literal(1.0));
    root.blocks.emplace("Root.b", b);
    const Result<EffectLayout> layout = build_effect_layout(root);
    ASSERT_TRUE(layout.ok());
    std::uint64_t count = 0;
    ASSERT_TRUE(c.shape.element_count(count));
    EXPECT_EQ(layout->effect_layout.at("Root.b::e"), (EffectSlot{0, c.shape}));
    EXPECT_EQ(layout->effect_layout.at("Root.b::z"), (EffectSlot{count, Dimension::scalar()}));
    EXPECT_EQ(layout->total_size, count + 1);
  }
}

// Offsets follow that walk: z takes 1 at 0, a.b takes 2 at 1, a.inner.c takes 3 at 3, b.d takes 4
// at 6, and the total is 1+2+3+4 = 10.
TEST(BuildEffectLayout, OwnBlocksBeforeSubsystemsDepthFirst) {
  // Key order would put every subsystem block before "Root.z"; the walk
  // still takes a system's own blocks first.
  SystemIr root;
  BlockIr z = named_block("z");
  z.effects.emplace("e", scalar_literal(1.0));
  root.blocks.emplace("Root.z", z);
  SystemIr a;
  a.name = "a";
  BlockIr ab = named_block("b");
  ab.effects.emplace("e", literal(Dimension::vector(2), 1.0));
  a.blocks.emplace("Root.a.b", ab);
  SystemIr inner;
  inner.name = "inner";
  BlockIr deep = named_block("c");
  deep.effects.emplace("e", literal(Dimension::vector(3), 1.0));
  inner.blocks.emplace("Root.a.inner.c", deep);
  a.subsystems.emplace("inner", std::move(inner));
  root.subsystems.emplace("a", std::move(a));
  SystemIr b;
  b.name = "b";
  BlockIr bd = named_block("d");
  bd.effects.emplace("e", literal(Dimension::vector(4), 1.0));
  b.blocks.emplace("Root.b.d", bd);
  root.subsystems.emplace("b", std::move(b));

  const Result<EffectLayout> layout = build_effect_layout(root);
  ASSERT_TRUE(layout.ok());
  EXPECT_EQ(layout->ordered_paths,
            (std::vector<std::string>{"Root.z::e", "Root.a.b::e", "Root.a.inner.c::e", "Root.b.d::e"}));
  EXPECT_EQ(layout->effect_layout.at("Root.z::e").offset, 0u);
  EXPECT_EQ(layout->effect_layout.at("Root.a.b::e").offset, 1u);
  EXPECT_EQ(layout->effect_layout.at("Root.a.inner.c::e").offset, 3u);
  EXPECT_EQ(layout->effect_layout.at("Root.b.d::e").offset, 6u);
  EXPECT_EQ(layout->total_size, 10u);
}

// Both blocks publish "heat" at Root::heat. Space is reserved for both (a's 2 at 0, b's 3 at 2)
// and ordered_paths lists the path twice, but the map keeps only b's later slot. The unpublished
// "own" falls back to its port path at offset 5, so the total is 7.
TEST(BuildEffectLayout, PublishedPathsMatchTheProgramsAndRepeatsKeepTheLaterSlot) {
  SystemIr root;
  BlockIr a = named_block("a", "Effect");
  a.effects.emplace("heat", literal(Dimension::vector(2), 1.0));
  a.effect_output_paths.emplace("heat", "Root::heat");
  root.blocks.emplace("Root.a", a);
  BlockIr b = named_block("b", "Effect");
  b.effects.emplace("heat", literal(Dimension::vector(3), 1.0));
  b.effect_output_paths.emplace("heat", "Root::heat");
  b.effects.emplace("own", literal(Dimension::matrix(1, 2), 1.0));
  root.blocks.emplace("Root.b", b);

  const Result<EffectLayout> layout = build_effect_layout(root);
  ASSERT_TRUE(layout.ok());
  EffectLayout expected;
  expected.effect_layout = {{"Root::heat", {2, Dimension::vector(3)}}, {"Root.b::own", {5, Dimension::matrix(1, 2)}}};
  expected.ordered_paths = {"Root::heat", "Root::heat", "Root.b::own"};
  expected.total_size = 7;
  EXPECT_EQ(*layout, expected);

  const BlockProgramMap programs = build_block_programs(root);
  EXPECT_EQ(programs.at("Root.b").effect_output_paths.at("heat"), "Root::heat");
  EXPECT_EQ(programs.at("Root.b").effect_output_paths.at("own"), "Root.b::own");
}

TEST(BuildEffectLayout, SizeBeyond64BitsIsRefusedAndLeavesTheLayout) {
  // 2^63; two such vectors sum to exactly 2^64, one past the largest uint64.
  const std::uint64_t half = std::uint64_t{1} << 63;
  struct Case {
    const char* title;
    std::vector<Dimension> shapes;
  };
  // One shape overflows on its own (2^32 x 2^32 = 2^64 elements); the other overflows only when
  // added to the running total.
  const std::vector<Case> cases = {
      {"element count", {Dimension::matrix(std::uint64_t{1} << 32, std::uint64_t{1} << 32)}},
      {"running total", {Dimension::vector(half), Dimension::vector(half)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    SystemIr root;
    BlockIr b = named_block("b");
    char name = 'a';
    for (const Dimension& shape : c.shapes) b.effects.emplace(std::string(1, name++), literal(shape, 1.0));
    root.blocks.emplace("Root.b", b);

    const Result<EffectLayout> layout = build_effect_layout(root);
    ASSERT_FALSE(layout.ok());
    EXPECT_EQ(layout.error().kind(), KestavoError::Kind::BuilderError);
    EXPECT_EQ(layout.error().message(), "Builder error: effect layout size does not fit in 64 bits");

    // A non-empty layout passed to collect must come back unchanged on failure, so no slot from
    // the failing walk leaks in.
    EffectLayout existing;
    existing.effect_layout.emplace("Root::kept", EffectSlot{0, Dimension::vector(2)});
    existing.ordered_paths = {"Root::kept"};
    existing.total_size = 2;
    const EffectLayout before = existing;
    const Result<void> collected = collect_effect_layout(root, existing);
    ASSERT_FALSE(collected.ok());
    EXPECT_EQ(existing, before);
  }
  // Just below the limit still fits.
  SystemIr root;
  BlockIr b = named_block("b");
  b.effects.emplace("a", literal(Dimension::vector(half), 1.0));
  b.effects.emplace("b", literal(Dimension::vector(half - 1), 1.0));
  root.blocks.emplace("Root.b", b);
  const Result<EffectLayout> layout = build_effect_layout(root);
  ASSERT_TRUE(layout.ok());
  EXPECT_EQ(layout->total_size, ~std::uint64_t{0});
}

// Collecting continues from the layout's existing total: the new three-element slot starts at 2,
// and the total becomes 5.
TEST(BuildEffectLayout, CollectAppendsAfterExistingSlots) {
  SystemIr root;
  BlockIr b = named_block("b");
  b.effects.emplace("e", literal(Dimension::vector(3), 1.0));
  root.blocks.emplace("Root.b", b);
  EffectLayout layout;
  layout.effect_layout.emplace("Root::first", EffectSlot{0, Dimension::vector(2)});
  layout.ordered_paths = {"Root::first"};
  layout.total_size = 2;
  ASSERT_TRUE(collect_effect_layout(root, layout).ok());
  EXPECT_EQ(layout.ordered_paths, (std::vector<std::string>{"Root::first", "Root.b::e"}));
  EXPECT_EQ(layout.effect_layout.at("Root.b::e"), (EffectSlot{2, Dimension::vector(3)}));
  EXPECT_EQ(layout.total_size, 5u);
}

}  // namespace
}  // namespace kestavo
