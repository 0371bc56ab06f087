/*
 * Checks how a block's interface is derived from its IR. BlockInterface::from_block_ir copies each
 * declared port into a spec and marks each output as fed by the state or by the input.
 * add_block_interface appends the same interface to a store and reports whether the outputs read
 * one another in a cycle. An output counts as Input when its expression reaches one of this
 * block's inputs, matched by stored path, directly, through embedded expressions of signals, or
 * through another output of the same block; a Jacobian request marks every output Input. Each case
 * edits a fresh source_block, keeps a copy, derives, and checks the block came through unchanged.
 */
#include "ir/block_interface.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ir/output_source.hpp"
#include "ir/system_ir.hpp"
#include "testing/system_ir_support.hpp"

namespace kestavo {
namespace {

using test::binary;
using test::full_jacobian;
using test::port_decl;
using test::scalar_literal;
using test::signal_ref;

// Pins the enumerators' integer values to State 0 and Input 1, and checks that name_of and
// to_string give the same lower-case text.
TEST(OutputSource, TextsInDeclarationOrder) {
  EXPECT_EQ(static_cast<int>(OutputSource::State), 0);
  EXPECT_EQ(static_cast<int>(OutputSource::Input), 1);
  EXPECT_EQ(name_of(OutputSource::State), "state");
  EXPECT_EQ(name_of(OutputSource::Input), "input");
  EXPECT_EQ(to_string(OutputSource::Input), "input");
}

// Block "Root.b" with input u, state x, discrete state n, parameter k and
// outputs y and z; each case adds expressions (and at times a request).
BlockIr source_block() {
  // Every port's stored path is "Root.b::" followed by its key, the form that in(), state(), out()
  // and the cases' signal_ref calls use to reach it; the block has no expressions and no Jacobian
  // request until a case adds them.
  BlockIr b;
  b.name = "b";
  b.type_id = "T";
  b.inputs.emplace("u", port_decl("Root.b::u", SignalKind::Input));
  b.states.emplace("x", port_decl("Root.b::x", SignalKind::State));
  b.discrete_states.emplace("n", port_decl("Root.b::n", SignalKind::DState));
  b.params.emplace("k", port_decl("Root.b::k", SignalKind::Param));
  b.outputs.emplace("y", port_decl("Root.b::y", SignalKind::Output));
  b.outputs.emplace("z", port_decl("Root.b::z", SignalKind::Output));
  return b;
}

// The interface of `block` through a store, as a compile derives it, and
// whether its outputs read one another in a cycle.
BlockInterface derived(const BlockIr& block, bool& cycle) {
  // A fresh store per call, so the block's interface is the only entry and sits at index 0;
  // add_block_interface's return is the cycle flag, and the owned() copy is what callers compare
  // with from_block_ir's result.
  BlockInterfaces store;
  cycle = add_block_interface(block, store);
  return store.at(0).owned();
}

// Reads of this block's input u and state x by their full stored paths, as an output expression
// names them.
ExprNode in() { return signal_ref("Root.b::u", SignalKind::Input); }
ExprNode state() { return signal_ref("Root.b::x", SignalKind::State); }

TEST(BlockInterface, OutputSources) {
  using S = OutputSource;
  // Each case names itself in the trace, edits a fresh source_block, and lists the expected source
  // for both outputs, y and z.
  struct Case {
    const char* title;
    std::function<void(BlockIr&)> edit;
    std::map<std::string, S> sources;
  };
  const std::vector<Case> cases = {
      {"request: every output input, with or without expression",
       [](BlockIr& b) {
         // With the request set, y reads only the state and z has no expression at all, yet both
         // come out Input, so the request overrides what the expressions would give.
         b.jacobian = full_jacobian();
         b.output_exprs.emplace("y", state());
       },
       {{"y", S::Input}, {"z", S::Input}}},
      {"no expressions at all", [](BlockIr&) {}, {{"y", S::State}, {"z", S::State}}},
      {"output without expression beside one with",
       [](BlockIr& b) { b.output_exprs.emplace("y", binary("add", state(), in())); },
       {{"y", S::Input}, {"z", S::State}}},
      {"reads literals, state, parameter and discrete state only",
       [](BlockIr& b) {
         // y mixes the parameter k, the state x, the discrete state n and a literal, and z is a
         // bare literal; none of these is an input, so both stay State.
         b.output_exprs.emplace(
             "y", binary("add", binary("mul", signal_ref("Root.b::k", SignalKind::Param), state()),
                         binary("add", signal_ref("Root.b::n", SignalKind::DState), scalar_literal(2))));
         b.output_exprs.emplace("z", scalar_literal(3));
       },
       {{"y", S::State}, {"z", S::State}}},
      {"through an embedded expression, and through another output's own expression",
       [](BlockIr& b) {
         // y's read of z carries its own embedded expression reading u, so y is Input through that
         // embedded expression; z reads y with no embedded expression and is Input through y's own
         // expression.
         b.output_exprs.emplace("y", signal_ref("Root.b::z", SignalKind::Output, binary("add", in(), scalar_literal(1))));
         b.output_exprs.emplace("z", signal_ref("Root.b::y", SignalKind::Output));
       },
       {{"y", S::Input}, {"z", S::Input}}},
      {"through expression and constant signals",
       [](BlockIr& b) {
         // An expression signal whose embedded expression adds u makes y Input; a constant signal
         // embedding only the state leaves z State, so the walk follows the embedded expression
         // whatever the signal's kind.
         b.output_exprs.emplace("y", signal_ref("e", SignalKind::Expr, binary("add", state(), in())));
         b.output_exprs.emplace("z", signal_ref("c", SignalKind::Const, state()));
       },
       {{"y", S::Input}, {"z", S::State}}},
      {"another block's input does not count",
       [](BlockIr& b) { b.output_exprs.emplace("y", signal_ref("Root.other::u", SignalKind::Input)); },
       {{"y", S::State}, {"z", S::State}}},
      {"expression keyed by the declared name, not the output's key",
       [](BlockIr& b) {
         // z's declared name becomes w and an expression reading u is stored under w; z still
         // comes out State, so the expression is found by the output's key, and the entry under w
         // belongs to no output.
         b.outputs.at("z").port.name = "w";
         b.output_exprs.emplace("w", in());
       },
       {{"y", S::State}, {"z", S::State}}},
      {"inputs matched by their stored path, not their key",
       [](BlockIr& b) {
         // u's stored path changes while its key stays u: y reads the old path and stays State, z
         // reads the new one and becomes Input, so inputs are recognised by path alone.
         b.inputs.at("u").port.path = "Root.b::renamed";
         b.output_exprs.emplace("y", in());
         b.output_exprs.emplace("z", signal_ref("Root.b::renamed", SignalKind::Input));
       },
       {{"y", S::State}, {"z", S::Input}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    BlockIr block = source_block();
    c.edit(block);
    // The copy lets the test show that from_block_ir leaves the block it reads exactly as it was.
    const BlockIr before = block;
    const BlockInterface iface = BlockInterface::from_block_ir(block);
    EXPECT_EQ(block, before);
    std::map<std::string, S> sources;
    // The sources are gathered by output key into a map, so the comparison ignores every other
    // part of each output spec.
    for (const auto& [key, e] : iface.outputs) sources.emplace(key, e.source);
    EXPECT_EQ(sources, c.sources);
  }
}

// A read of this block's output `key`, by the path the block declares for it.
ExprNode out(const char* key) { return signal_ref(std::string("Root.b::") + key, SignalKind::Output); }

// Outputs reading the block's other outputs: y and z of `source_block`, and
// w and v added; the sources, and whether the reads form a cycle.
TEST(BlockInterface, OutputsReadingTheBlocksOwnOutputs) {
  using S = OutputSource;
  struct Case {
    const char* title;
    std::function<void(BlockIr&)> edit;
    std::map<std::string, S> sources;
    // Whether the outputs' reads of one another form a cycle, as add_block_interface reports it.
    bool cycle;
  };
  const std::vector<Case> cases = {
      {"z reads y, which reads the input",
       [](BlockIr& b) {
         // y reaches the input through a product, z reaches it only through y, so both are Input;
         // w and v have no expression and stay State.
         b.output_exprs.emplace("y", binary("add", binary("mul", in(), scalar_literal(2)),
                                            signal_ref("Root.b::k", SignalKind::Param)));
         b.output_exprs.emplace("z", binary("mul", out("y"), scalar_literal(3)));
       },
       {{"v", S::State}, {"w", S::State}, {"y", S::Input}, {"z", S::Input}}, false},
      {"a chain of three outputs: y reads z reads w reads the input",
       [](BlockIr& b) {
         // Two steps of output reads carry the input from w up to y; z also adds the state, which
         // does not change its source.
         b.output_exprs.emplace("w", in());
         b.output_exprs.emplace("z", binary("add", out("w"), state()));
         b.output_exprs.emplace("y", out("z"));
       },
       {{"v", S::State}, {"w", S::Input}, {"y", S::Input}, {"z", S::Input}}, false},
      {"the same chain ending in the state",
       [](BlockIr& b) {
         // z reads w twice and the chain bottoms out in the state, so all four stay State and no
         // cycle is reported.
         b.output_exprs.emplace("w", state());
         b.output_exprs.emplace("z", binary("add", out("w"), out("w")));
         b.output_exprs.emplace("y", out("z"));
       },
       {{"v", S::State}, {"w", S::State}, {"y", S::State}, {"z", S::State}}, false},
      {"an output without expression contributes nothing",
       [](BlockIr& b) { b.output_exprs.emplace("y", binary("add", out("z"), state())); },
       {{"v", S::State}, {"w", S::State}, {"y", S::State}, {"z", S::State}}, false},
      {"another block's output of the same name is not followed",
       [](BlockIr& b) {
         // y reads an output of another block whose last part is z, so y stays State while this
         // block's z, reading u, is Input.
         b.output_exprs.emplace("y", signal_ref("Root.other::z", SignalKind::Output));
         b.output_exprs.emplace("z", in());
       },
       {{"v", S::State}, {"w", S::State}, {"y", S::State}, {"z", S::Input}}, false},
      {"outputs matched by their stored path, not their key",
       [](BlockIr& b) {
         // w's path is changed: y reads w's old path and reaches nothing, while z reads the new
         // path and picks up w's Input source.
         b.outputs.at("w").port.path = "Root.b::renamed";
         b.output_exprs.emplace("w", in());
         b.output_exprs.emplace("y", out("w"));
         b.output_exprs.emplace("z", out("renamed"));
       },
       {{"v", S::State}, {"w", S::Input}, {"y", S::State}, {"z", S::Input}}, false},
      {"of outputs sharing a stored path, the first in key order stands for it",
       [](BlockIr& b) {
         // w and z share one path; y's read of it resolves to w, first in key order, which has no
         // expression, so y stays State even though z reads the input.
         b.outputs.at("w").port.path = "Root.b::shared";
         b.outputs.at("z").port.path = "Root.b::shared";
         b.output_exprs.emplace("z", in());
         b.output_exprs.emplace("y", out("shared"));
       },
       {{"v", S::State}, {"w", S::State}, {"y", S::State}, {"z", S::Input}}, false},
      {"several inputs, one read among reads of other blocks' ports",
       [](BlockIr& b) {
         // Two more inputs are declared; w reads input m of another block and input m of this one,
         // and the latter makes it Input, while v reads input a of another block and stays State.
         b.inputs.emplace("a", port_decl("Root.b::a", SignalKind::Input));
         b.inputs.emplace("m", port_decl("Root.b::m", SignalKind::Input));
         b.output_exprs.emplace("w", binary("add", signal_ref("Root.a::m", SignalKind::Input),
                                            signal_ref("Root.b::m", SignalKind::Input)));
         b.output_exprs.emplace("v", signal_ref("Root.c::a", SignalKind::Input));
       },
       {{"v", S::State}, {"w", S::Input}, {"y", S::State}, {"z", S::State}}, false},
      {"y and z read each other",
       [](BlockIr& b) {
         // With no input anywhere in the loop both stay State, but the loop is still reported as a
         // cycle.
         b.output_exprs.emplace("y", binary("add", out("z"), scalar_literal(1)));
         b.output_exprs.emplace("z", binary("mul", scalar_literal(2), out("y")));
       },
       {{"v", S::State}, {"w", S::State}, {"y", S::State}, {"z", S::State}}, true},
      {"a cycle through the input, and an output reading the cycle",
       [](BlockIr& b) {
         // y, z and w form a loop and y also reads u, so every member of the loop is Input, and v,
         // reading z, is Input as well.
         b.output_exprs.emplace("y", binary("add", out("z"), in()));
         b.output_exprs.emplace("z", out("w"));
         b.output_exprs.emplace("w", out("y"));
         b.output_exprs.emplace("v", out("z"));
       },
       {{"v", S::Input}, {"w", S::Input}, {"y", S::Input}, {"z", S::Input}}, true},
      {"an output reading itself",
       [](BlockIr& b) { b.output_exprs.emplace("y", binary("add", out("y"), state())); },
       {{"v", S::State}, {"w", S::State}, {"y", S::State}, {"z", S::State}}, true},
      {"a request keeps every output input, and the cycle is still found",
       [](BlockIr& b) {
         // The request marks all four Input, and the loop between y and z is reported all the
         // same.
         b.jacobian = full_jacobian();
         b.output_exprs.emplace("y", out("z"));
         b.output_exprs.emplace("z", out("y"));
       },
       {{"v", S::Input}, {"w", S::Input}, {"y", S::Input}, {"z", S::Input}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    BlockIr block = source_block();
    // Two outputs without expressions are added before the edit, so every case has four outputs
    // and may give w and v expressions.
    block.outputs.emplace("w", port_decl("Root.b::w", SignalKind::Output));
    block.outputs.emplace("v", port_decl("Root.b::v", SignalKind::Output));
    c.edit(block);
    const BlockIr before = block;
    // Starting the flag at the opposite of the expected value makes the check fail if derived
    // leaves it unwritten.
    bool cycle = !c.cycle;
    const BlockInterface iface = derived(block, cycle);
    EXPECT_EQ(block, before);
    EXPECT_EQ(cycle, c.cycle);
    // The interface taken from the store must equal the one from_block_ir builds directly.
    EXPECT_EQ(BlockInterface::from_block_ir(block), iface);
    std::map<std::string, S> sources;
    for (const auto& [key, e] : iface.outputs) sources.emplace(key, e.source);
    EXPECT_EQ(sources, c.sources);
  }
}

// A long chain and a long ring of outputs, each reading the one before it
// twice: derived without re-reading an expression per reader, and without
// native recursion.
TEST(BlockInterface, LongChainsOfOwnOutputs) {
  // Each output adds its predecessor to itself, naming it twice, so reading an expression once per
  // reader would double the work at every step along the 20,000 outputs.
  constexpr std::size_t kLength = 20'000;
  auto name = [](std::size_t i) { return "o" + std::to_string(i); };
  for (const bool ring : {false, true}) {
    SCOPED_TRACE(ring ? "ring" : "chain");
    BlockIr block = source_block();
    block.outputs.clear();
    for (std::size_t i = 0; i < kLength; ++i) {
      block.outputs.emplace(name(i), port_decl("Root.b::" + name(i), SignalKind::Output));
      // For o0 the index wraps to the last output; it is used only to close the ring, since in a
      // chain o0 reads the input instead.
      const std::size_t previous = i == 0 ? kLength - 1 : i - 1;
      // In a chain o0 reads u, so all 20,000 outputs become Input; in the ring no output reads u,
      // so none is Input and the loop is a cycle.
      ExprNode read = i == 0 && !ring ? in() : signal_ref("Root.b::" + name(previous), SignalKind::Output);
      block.output_exprs.emplace(name(i), binary("add", read, read));
    }
    // Seeded opposite to the expected flag, so an unwritten flag fails the check.
    bool cycle = !ring;
    const BlockInterface iface = derived(block, cycle);
    EXPECT_EQ(cycle, ring);
    std::size_t inputs = 0;
    for (const auto& [key, e] : iface.outputs) inputs += e.source == OutputSource::Input;
    EXPECT_EQ(inputs, ring ? 0 : kLength);
  }
}

// Blocks of very different sizes derived one after another, then again in
// the other order: each derivation stands alone, whatever came before it.
TEST(BlockInterface, DerivationsInTurnAreIndependent) {
  auto name = [](std::size_t i) { return "o" + std::to_string(i); };
  // `outputs` outputs, each reading the one before it; the first reads the
  // input, or, closing a ring, the last.
  auto chained = [&name](std::size_t outputs, bool ring) {
    BlockIr block = source_block();
    block.outputs.clear();
    for (std::size_t i = 0; i < outputs; ++i) {
      block.outputs.emplace(name(i), port_decl("Root.b::" + name(i), SignalKind::Output));
      // As in the long chain, o0's predecessor wraps to the last output; with two outputs in a
      // ring, o0 reads o1 and o1 reads o0.
      const std::size_t previous = i == 0 ? outputs - 1 : i - 1;
      block.output_exprs.emplace(
          name(i), i == 0 && !ring ? in() : signal_ref("Root.b::" + name(previous), SignalKind::Output));
    }
    return block;
  };
  struct Case {
    BlockIr block;
    bool cycle;
    std::size_t inputs;  // outputs reading the input
  };
  // A two-output block with one expression reading the state: no cycle and no output Input.
  BlockIr plain = source_block();
  plain.output_exprs.emplace("z", state());
  // Small and large blocks, rings and chains alternate, and the second pass runs them in reverse,
  // so each derivation has a different predecessor in each pass: forwards the 600-output ring
  // precedes the plain block, in reverse it follows it.
  const std::vector<Case> cases = {
      {chained(3, false), false, 3}, {chained(600, true), true, 0}, {plain, false, 0},
      {chained(2, true), true, 0},   {chained(300, false), false, 300},
  };
  for (const bool reverse : {false, true}) {
    for (std::size_t k = 0; k < cases.size(); ++k) {
      const Case& c = cases[reverse ? cases.size() - 1 - k : k];
      // The trace names the block by its output count and marks the reversed pass.
      SCOPED_TRACE(::testing::Message() << "outputs " << c.block.outputs.size() << (reverse ? ", reversed" : ""));
      bool cycle = !c.cycle;
      const BlockInterface iface = derived(c.block, cycle);
      EXPECT_EQ(cycle, c.cycle);
      std::size_t inputs = 0;
      for (const auto& [key, e] : iface.outputs) inputs += e.source == OutputSource::Input;
      EXPECT_EQ(inputs, c.inputs);
      // The derived interface must have one entry per declared output, none dropped or added.
      EXPECT_EQ(iface.outputs.size(), c.block.outputs.size());
    }
  }
}

TEST(BlockInterface, EntriesCopyTheDeclarations) {
  BlockIr block;
  // Every text field is built from the key, so a value copied from the wrong port would show as a
  // mismatch.
  auto decl = [](const char* key, std::string name, SignalKind kind, Dimension dim, DType dtype) {
    PortDecl d = port_decl(std::string("Root.b::") + key, kind, dim);
    d.port.name = std::move(name);
    d.port.dtype = dtype;
    d.port.set_unit(std::string("unit-") + key);
    d.port.set_description(std::string("about-") + key);
    return d;
  };
  block.inputs.emplace("u", decl("u", "u_name", SignalKind::Input, Dimension::vector(2), DType::Bool));
  block.outputs.emplace("y", decl("y", "y_name", SignalKind::Output, Dimension::matrix(2, 5), DType::Bool));
  PortDecl q = decl("q", "q_name", SignalKind::State, Dimension::vector(4), DType::Float);
  // q's manifold is set to SO3 and is expected back in its spec.
  q.manifold = Manifold::SO3;
  q.default_value = JsonValue(1);  // a state's default is not carried
  block.states.emplace("q", std::move(q));
  block.states.emplace("p", decl("p", "p_name", SignalKind::State, Dimension::vector(3), DType::Float));
  block.discrete_states.emplace("n", decl("n", "n_name", SignalKind::DState, Dimension::scalar(), DType::Bool));
  PortDecl k = decl("k", "k_name", SignalKind::Param, Dimension::vector(7), DType::Float);
  k.default_value = JsonValue(JsonValue::Array{1.5, -2});
  k.manifold = Manifold::SO3;  // a parameter's manifold is not carried
  block.params.emplace("k", std::move(k));
  // m's default is set to an empty JsonValue and is expected back as one, while none gets no
  // default and its spec is expected with ParamSpec's own default.
  PortDecl null_default = decl("m", "m_name", SignalKind::Param, Dimension::scalar(), DType::Float);
  null_default.default_value = JsonValue();
  block.params.emplace("m", std::move(null_default));
  block.params.emplace("none", decl("none", "none_name", SignalKind::Param, Dimension::scalar(), DType::Bool));
  // An expression under a key that names no output adds nothing: the expected interface has only
  // the output y, with source State since y has no expression.
  block.output_exprs.emplace("not_an_output", scalar_literal(1));

  // Each spec keeps the block's map key as its key and the declared name as its port name; the
  // expected ports list name, dim, dtype, unit and description.
  BlockInterface expected;
  expected.inputs.emplace("u", InputSpec{.port = {.name = "u_name",
                                                  .dim = Dimension::vector(2),
                                                  .dtype = DType::Bool,
                                                  .unit = "unit-u",
                                                  .description = "about-u"}});
  expected.outputs.emplace("y", OutputSpec{.port = {.name = "y_name",
                                                    .dim = Dimension::matrix(2, 5),
                                                    .dtype = DType::Bool,
                                                    .unit = "unit-y",
                                                    .description = "about-y"},
                                           .source = OutputSource::State});
  expected.states.emplace("q", StateSpec{.port = {.name = "q_name",
                                                  .dim = Dimension::vector(4),
                                                  .dtype = DType::Float,
                                                  .unit = "unit-q",
                                                  .description = "about-q"},
                                         .manifold = Manifold::SO3});
  // p's manifold is left as port_decl gives it and is expected as Euclidean.
  expected.states.emplace("p", StateSpec{.port = {.name = "p_name",
                                                  .dim = Dimension::vector(3),
                                                  .dtype = DType::Float,
                                                  .unit = "unit-p",
                                                  .description = "about-p"},
                                         .manifold = Manifold::Euclidean});
  expected.discrete_states.emplace(
      "n", DiscreteStateSpec{.port = {.name = "n_name",
                                      .dim = Dimension::scalar(),
                                      .dtype = DType::Bool,
                                      .unit = "unit-n",
                                      .description = "about-n"}});
  expected.params.emplace("k", ParamSpec{.port = {.name = "k_name",
                                                  .dim = Dimension::vector(7),
                                                  .dtype = DType::Float,
                                                  .unit = "unit-k",
                                                  .description = "about-k"},
                                         .default_value = JsonValue(JsonValue::Array{1.5, -2})});
  expected.params.emplace("m", ParamSpec{.port = {.name = "m_name",
                                                  .dim = Dimension::scalar(),
                                                  .dtype = DType::Float,
                                                  .unit = "unit-m",
                                                  .description = "about-m"},
                                         .default_value = JsonValue()});
  expected.params.emplace("none",
                          ParamSpec{.port = {.name = "none_name",
                                             .dim = Dimension::scalar(),
                                             .dtype = DType::Bool,
                                             .unit = "unit-none",
                                             .description = "about-none"}});
  EXPECT_EQ(BlockInterface::from_block_ir(block), expected);
  // Added to a store after another interface, the same entries.
  BlockInterfaces store = {BlockInterface::from_block_ir(source_block())};
  add_block_interface(block, store);
  EXPECT_EQ(store[1], expected);
  EXPECT_EQ(store[1].owned(), expected);
}

TEST(BlockInterface, BlockWithoutPorts) {
  // A block with no ports and no expressions yields an empty interface.
  const BlockInterface iface = BlockInterface::from_block_ir(BlockIr{});
  EXPECT_EQ(iface, BlockInterface{});
}

}  // namespace
}  // namespace kestavo
