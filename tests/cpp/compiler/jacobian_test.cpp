/*
 * Tests Jacobian query preparation and the tables and expander it relies on. Each test builds a
 * SystemIr with the helpers below: blocks keyed by their full path, ports with distinctive fields,
 * outputs with expressions, connections, and synthetic "Jacobian" blocks that carry a request. A
 * test then either runs build_compile_context and prepare_jacobian_queries through prepare, or
 * drives JacobianTables, Expander, QueryBlockIndex or add_leaf_inputs directly. Where preparation
 * changes the description, a copy taken before the call is extended by hand with add_leaf_input
 * and compared with ==. Failing cases must leave the description exactly as it was.
 */
#include "compiler/jacobian.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include "ir/system_ir.hpp"
#include "testing/small_stack.hpp"
#include "testing/system_ir_support.hpp"

namespace kestavo {
namespace {

using test::binary;
using test::scalar_literal;
using test::signal_ref;

using Leaves = std::vector<std::pair<std::string, std::string>>;

// Returns the block key of a port path, the text before "::"; for "Root.a::y" that is "Root.a". A
// path with no "::" comes back whole, because find yields npos and substr(0, npos) takes
// everything.
std::string key_of(const std::string& path) { return path.substr(0, path.find("::")); }

// A port whose fields are all distinct from the defaults, so a record built
// from the index shows any field taken from the wrong place.
PortDecl port(const std::string& path, SignalKind kind) {
  PortDecl d = test::port_decl(path, kind, Dimension::matrix(2, 3), Manifold::SO3);
  d.port.dtype = DType::Bool;
  // add_leaf_input and SignalNodeCopiesTheIndexEntry rebuild this unit and description from the
  // text after "::", so a leaf's expected port can be written without looking anything up.
  d.port.set_unit("unit of " + d.port.name);
  d.port.set_description("about " + d.port.name);
  d.default_value = JsonValue(7);
  return d;
}

BlockIr& block_in(SystemIr& system, const std::string& key) {
  // try_emplace creates a block only the first time a key is seen; later calls return the same
  // block untouched, so fields set earlier (such as type_id "Jacobian" from add_query) survive.
  auto [it, added] = system.blocks.try_emplace(key);
  if (added) {
    // The block's name is the last dotted segment of its key: "Root.sub.a" gives "a". For a key
    // with no '.', rfind gives npos, npos + 1 wraps to 0, and the whole key is used.
    it->second.name = key.substr(key.rfind('.') + 1);
    it->second.type_id = "T";
  }
  return it->second;
}

void add_port(SystemIr& system, const std::string& path, SignalKind kind) {
  // The block is created on demand from the port path's key, so ports can be added in any order
  // relative to their block.
  BlockIr& block = block_in(system, key_of(path));
  PortDeclMap* map = nullptr;
  switch (kind) {
    case SignalKind::Input: map = &block.inputs; break;
    case SignalKind::Output: map = &block.outputs; break;
    case SignalKind::State: map = &block.states; break;
    case SignalKind::DState: map = &block.discrete_states; break;
    case SignalKind::Param: map = &block.params; break;
    // FAIL() returns from this void function, so a non-port kind never reaches the dereference of
    // map below.
    default: FAIL() << "not a block port kind";
  }
  PortDecl decl = port(path, kind);
  // The map is keyed by the declaration's port name, not by the full path.
  map->emplace(decl.port.name, decl);
}

// An output with an expression.
void add_output(SystemIr& system, const std::string& path, ExprNode expr) {
  add_port(system, path, SignalKind::Output);
  // The expression is keyed by the port name after "::", for example "y" for "Root.a::y", which is
  // how JacobianTables::source finds it in RequestsAreCollectedWithSourcesOwnBlocksFirst.
  block_in(system, key_of(path)).output_exprs.emplace(path.substr(path.find("::") + 2), std::move(expr));
}

void add_system_port(std::vector<PortIr>& ports, const std::string& path) {
  // System ports get vector(5) and Euclidean, unlike block ports.
  // WrtSubsystemOutputCountsWhereverItsDriverIsReached relies on these fields, together with
  // DType::Float and the unit "unit of out", when it expects a leaf port copied from a system
  // output.
  PortIr p = test::system_port(path, Dimension::vector(5), Manifold::Euclidean);
  p.port.set_unit("unit of " + p.port.name);
  p.port.set_description("about " + p.port.name);
  ports.push_back(std::move(p));
}

// The synthetic block of a query declared in `scope` (a system with path
// `scope_path`).
void add_query(SystemIr& scope, const std::string& scope_path, const std::string& name, const std::string& output,
               const std::string& wrt) {
  // Starts from test::full_jacobian and overrides only the naming fields. For scope "Root" and
  // name "jac" the block path is "Root.jac" and the result path is "Root.jac::value".
  JacobianRequestIr request = test::full_jacobian();
  request.name = name;
  request.scope_path = scope_path;
  request.block_path = scope_path + "." + name;
  request.result_path = request.block_path + "::value";
  request.output_path = output;
  request.wrt_path = wrt;
  // The query block lives in `scope` under its full path, so a query in a subsystem sits in that
  // subsystem's blocks and its leaf connections are expected in that subsystem's connections.
  BlockIr& block = block_in(scope, request.block_path);
  // Overwrites the "T" that block_in gives a new block.
  block.type_id = "Jacobian";
  block.outputs.emplace("value", port(request.result_path, SignalKind::Output));
  // The request is stored on the block itself. Tests dereference it and compare it with
  // plan.request.
  block.jacobian = request;
}

Result<std::vector<JacobianPlan>> prepare(SystemIr& root) {
  // The context is local to this call. root is taken by non-const reference because preparation
  // writes the added ports and connections back into it, and the tests then compare it.
  CompileContext ctx = build_compile_context(root);
  return prepare_jacobian_queries(root, ctx);
}

ExprNode leaf_node(const SystemIr& root, const std::string& path) {
  // Builds fresh tables from the given description, usually the unprepared copy, so the returned
  // node is what the tables make for that path before any leaf port exists.
  CompileContext ctx = build_compile_context(root);
  JacobianTables tables(ctx);
  Result<ExprNode> node = tables.signal_node(tables.id(path));
  // On failure the path is reported and an empty ExprNode is returned, so the caller's comparison
  // fails instead of the test crashing.
  EXPECT_TRUE(node.ok()) << path;
  return node.ok() ? std::move(node).value() : ExprNode();
}

ExprNode in(const std::string& path) { return signal_ref(path, SignalKind::Input); }
ExprNode out(const std::string& path) { return signal_ref(path, SignalKind::Output); }

// The port the preparation adds to `block_path` for `leaf`.
PortDecl leaf_port(const std::string& block_path, const std::string& name, const std::string& leaf, Dimension dim,
                   DType dtype, std::string unit, std::optional<Manifold> manifold) {
  // Mirrors a port that preparation adds to a query block: named `name` under `block_path`, kind
  // Input, with a description naming the leaf. Unlike port(), it sets no default value.
  PortDecl d;
  d.port.name = name;
  d.port.path = block_path + "::" + name;
  d.port.dim = dim;
  d.port.dtype = dtype;
  d.port.set_description("Expanded Jacobian dependency: " + leaf);
  d.port.set_unit(std::move(unit));
  d.kind = SignalKind::Input;
  d.manifold = manifold;
  return d;
}

// What the preparation adds to `system` for the leaf `leaf`, a block port
// as add_port declares it: the input `name` of the query block
// `block_path`, and its connection from `source`.
void add_leaf_input(SystemIr& system, const std::string& block_path, const std::string& name, const std::string& leaf,
                    const std::string& source) {
  // Recomputes the unit that port() gave the leaf from its port name; "Root.b::y" gives "unit of
  // y". The dimension, dtype and manifold below repeat port()'s values.
  const std::string unit = "unit of " + leaf.substr(leaf.find("::") + 2);
  system.blocks.at(block_path).inputs.emplace(
      name, leaf_port(block_path, name, leaf, Dimension::matrix(2, 3), DType::Bool, unit, Manifold::SO3));
  // Appended last, because SystemIr equality also compares the order of connections.
  system.connections.push_back({source, block_path + "::" + name});
}

void expect_error(const Result<std::vector<JacobianPlan>>& result, KestavoError::Kind kind,
                  const std::string& message) {
  // ASSERT_FALSE returns only from this helper, so a caller's later check that the description is
  // unchanged still runs.
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), kind);
  EXPECT_EQ(result.error().message(), message);
}

TEST(JacobianPreparation, NoRequestsLeavesTheDescription) {
  SystemIr root;
  add_output(root, "Root.a::y", in("Root.a::u"));
  add_port(root, "Root.a::u", SignalKind::Input);
  // With no Jacobian blocks, preparation must return an empty list and change nothing in the
  // description.
  const SystemIr before = root;
  const auto plans = prepare(root);
  ASSERT_TRUE(plans.ok());
  EXPECT_TRUE(plans->empty());
  EXPECT_EQ(root, before);
}

// The worked example: the output doubles the block's input X, X is driven by
// output Y of another block without expression, and the query is with
// respect to Y.
TEST(JacobianPreparation, OutputOverTheWrtSignalUpstream) {
  SystemIr root;
  add_port(root, "Root.a::x", SignalKind::Input);
  add_output(root, "Root.a::y", binary("mul", scalar_literal(2.0), in("Root.a::x")));
  add_port(root, "Root.b::y", SignalKind::Output);
  root.connections.push_back({"Root.b::y", "Root.a::x"});
  add_query(root, "Root", "jac", "Root.a::y", "Root.b::y");
  // expected is copied before preparing, so it holds the unprepared description for leaf_node and
  // for the hand-built additions.
  SystemIr expected = root;

  const auto plans = prepare(root);
  ASSERT_TRUE(plans.ok()) << plans.error().message();
  ASSERT_EQ(plans->size(), 1u);
  const JacobianPlan& plan = plans->front();
  // The plan carries the request exactly as stored on the synthetic block.
  EXPECT_EQ(plan.request, *expected.blocks.at("Root.jac").jacobian);
  // Root.a::x is replaced by its driver Root.b::y. Because b::y has no expression, it becomes a
  // leaf node inside the product.
  EXPECT_EQ(plan.expression, binary("mul", scalar_literal(2.0), leaf_node(expected, "Root.b::y")));
  // Each leaf is paired with the input port name it gets on the query block; the wrt leaf is named
  // "wrt".
  EXPECT_EQ(plan.leaf_inputs, (Leaves{{"Root.b::y", "wrt"}}));

  // One port named wrt with the leaf's shape, type, unit and manifold, and
  // a connection from the leaf; nothing else changes.
  add_leaf_input(expected, "Root.jac", "wrt", "Root.b::y", "Root.b::y");
  EXPECT_EQ(root, expected);
}

TEST(JacobianPreparation, OutputEqualToWrt) {
  struct Case {
    const char* title;
    SignalKind kind;
    Leaves leaves;
    bool port_added;
  };
  // An output leaf gets a "wrt" port fed from itself. State, discrete state and parameter leaves
  // get an empty name and no port.
  const std::vector<Case> cases = {
      {"output signal", SignalKind::Output, {{"Root.a::s", "wrt"}}, true},
      {"state", SignalKind::State, {{"Root.a::s", ""}}, false},
      {"discrete state", SignalKind::DState, {{"Root.a::s", ""}}, false},
      {"parameter", SignalKind::Param, {{"Root.a::s", ""}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    SystemIr root;
    add_port(root, "Root.a::s", c.kind);
    add_query(root, "Root", "jac", "Root.a::s", "Root.a::s");
    SystemIr expected = root;
    const auto plans = prepare(root);
    ASSERT_TRUE(plans.ok()) << plans.error().message();
    // With output equal to wrt, the expression is just the leaf node.
    EXPECT_EQ(plans->front().expression, leaf_node(expected, "Root.a::s"));
    EXPECT_EQ(plans->front().leaf_inputs, c.leaves);
    if (c.port_added) add_leaf_input(expected, "Root.jac", "wrt", "Root.a::s", "Root.a::s");
    EXPECT_EQ(root, expected);
  }
}

TEST(JacobianPreparation, WrtBlockInputIsFedFromItsUpstreamSource) {
  SystemIr root;
  add_output(root, "Root.a::y", binary("add", in("Root.a::u"), in("Root.a::u")));
  add_port(root, "Root.a::u", SignalKind::Input);
  add_port(root, "Root.z::z", SignalKind::Output);
  add_port(root, "Root.m::in", SignalKind::Input);
  add_output(root, "Root.m::out", in("Root.m::in"));
  // z -> m (pass-through) -> a::u
  root.connections.push_back({"Root.z::z", "Root.m::in"});
  // Root.m::out has an expression that only reads its input, so b-side routing must not stop at
  // the block input Root.a::u.
  root.connections.push_back({"Root.m::out", "Root.a::u"});
  add_query(root, "Root", "jac", "Root.a::y", "Root.a::u");
  SystemIr expected = root;

  const auto plans = prepare(root);
  ASSERT_TRUE(plans.ok()) << plans.error().message();
  // Both references to Root.a::u are replaced by the same leaf node, so the sum compares equal to
  // add(wrt, wrt).
  const ExprNode wrt = leaf_node(expected, "Root.a::u");
  // Referenced twice: two equal subtrees.
  EXPECT_EQ(plans->front().expression, binary("add", wrt, wrt));
  EXPECT_EQ(plans->front().leaf_inputs, (Leaves{{"Root.a::u", "wrt"}}));
  // The source is where the chain of connections ends, through the block
  // output that merely passes its input on.
  add_leaf_input(expected, "Root.jac", "wrt", "Root.a::u", "Root.m::out");
  EXPECT_EQ(root, expected);
}

TEST(JacobianPreparation, WrtInputRoutingStopsAtTheScopeInput) {
  SystemIr root;
  add_system_port(root.system_outputs, "Root::ext");
  SystemIr sub;
  sub.name = "sub";
  add_system_port(sub.system_inputs, "Root.sub::in");
  add_port(sub, "Root.sub.a::u", SignalKind::Input);
  add_output(sub, "Root.sub.a::y", in("Root.sub.a::u"));
  sub.connections.push_back({"Root.sub::in", "Root.sub.a::u"});
  // The query is declared inside sub, so Root.sub is its scope.
  add_query(sub, "Root.sub", "jac", "Root.sub.a::y", "Root.sub.a::u");
  root.subsystems.emplace("sub", std::move(sub));
  // Root::ext drives the scope's input from outside; routing must not follow it.
  root.connections.push_back({"Root::ext", "Root.sub::in"});
  SystemIr expected = root;

  const auto plans = prepare(root);
  ASSERT_TRUE(plans.ok()) << plans.error().message();
  // Appended to the connections of the system that holds the block.
  add_leaf_input(expected.subsystems.at("sub"), "Root.sub.jac", "wrt", "Root.sub.a::u", "Root.sub::in");
  EXPECT_EQ(root, expected);
}

// Two queries of the root whose wrt inputs share one chain of connections
// through a subsystem input: each routing walks it afresh, so the second
// meets no mark of the first and finds no cycle.
TEST(JacobianPreparation, TwoWrtInputsRoutedThroughOneSubsystemInput) {
  SystemIr root;
  add_port(root, "Root.z::z", SignalKind::Output);
  SystemIr sub;
  sub.name = "sub";
  add_system_port(sub.system_inputs, "Root.sub::in");
  for (const char* block : {"Root.sub.a", "Root.sub.b"}) {
    const std::string key = block;
    add_port(sub, key + "::u", SignalKind::Input);
    add_output(sub, key + "::y", in(key + "::u"));
    sub.connections.push_back({"Root.sub::in", key + "::u"});
  }
  root.subsystems.emplace("sub", std::move(sub));
  root.connections.push_back({"Root.z::z", "Root.sub::in"});
  add_query(root, "Root", "jac_a", "Root.sub.a::y", "Root.sub.a::u");
  add_query(root, "Root", "jac_b", "Root.sub.b::y", "Root.sub.b::u");
  SystemIr expected = root;

  const auto plans = prepare(root);
  ASSERT_TRUE(plans.ok()) << plans.error().message();
  ASSERT_EQ(plans->size(), 2u);
  EXPECT_EQ((*plans)[0].request.block_path, "Root.jac_a");
  EXPECT_EQ((*plans)[0].expression, leaf_node(expected, "Root.sub.a::u"));
  EXPECT_EQ((*plans)[0].leaf_inputs, (Leaves{{"Root.sub.a::u", "wrt"}}));
  EXPECT_EQ((*plans)[1].request.block_path, "Root.jac_b");
  EXPECT_EQ((*plans)[1].expression, leaf_node(expected, "Root.sub.b::u"));
  EXPECT_EQ((*plans)[1].leaf_inputs, (Leaves{{"Root.sub.b::u", "wrt"}}));
  // Both routed past the subsystem input, which is not the scope's, to
  // where the chain ends.
  for (const char* query : {"Root.jac_a", "Root.jac_b"}) {
    // Picks the leaf that belongs to each query block.
    const std::string leaf = std::string(query) == "Root.jac_a" ? "Root.sub.a::u" : "Root.sub.b::u";
    // Both ports are fed from Root.z::z, the block output where the shared chain ends, one
    // subsystem level above the query blocks' system.
    add_leaf_input(expected, query, "wrt", leaf, "Root.z::z");
  }
  EXPECT_EQ(root, expected);
}

TEST(JacobianPreparation, WrtSubsystemOutputCountsWhereverItsDriverIsReached) {
  SystemIr root;
  SystemIr sub;
  sub.name = "sub";
  add_system_port(sub.system_outputs, "Root.sub::out");
  add_port(sub, "Root.sub.w::w", SignalKind::Output);
  sub.connections.push_back({"Root.sub.w::w", "Root.sub::out"});
  root.subsystems.emplace("sub", std::move(sub));
  // The output reads W directly, not through the subsystem output.
  add_port(root, "Root.a::u", SignalKind::Input);
  add_output(root, "Root.a::y", binary("mul", in("Root.a::u"), scalar_literal(3.0)));
  add_port(root, "Root.b::y", SignalKind::Output);
  // Root.b::y reads Root.sub.w::w itself, never the subsystem output named as wrt.
  add_output(root, "Root.b::y", binary("mul", signal_ref("Root.sub.w::w", SignalKind::Output), scalar_literal(4.0)));
  root.connections.push_back({"Root.b::y", "Root.a::u"});
  // The wrt is a subsystem output whose driver is w. Reaching w during expansion counts as
  // reaching the wrt.
  add_query(root, "Root", "jac", "Root.a::y", "Root.sub::out");
  SystemIr expected = root;

  const auto plans = prepare(root);
  ASSERT_TRUE(plans.ok()) << plans.error().message();
  // a::y = u * 3 and u is driven by b::y = w * 4. w is replaced by the leaf for Root.sub::out,
  // giving (leaf * 4) * 3.
  EXPECT_EQ(plans->front().expression,
            binary("mul", binary("mul", leaf_node(expected, "Root.sub::out"), scalar_literal(4.0)),
                   scalar_literal(3.0)));
  EXPECT_EQ(plans->front().leaf_inputs, (Leaves{{"Root.sub::out", "wrt"}}));
  // The port copies the system output's fields, vector(5), Float, "unit of out" and Euclidean, not
  // the block-port defaults that add_leaf_input writes.
  expected.blocks.at("Root.jac").inputs.emplace(
      "wrt", leaf_port("Root.jac", "wrt", "Root.sub::out", Dimension::vector(5), DType::Float, "unit of out",
                       Manifold::Euclidean));
  // The port is fed from the wrt subsystem output itself, not from w.
  expected.connections.push_back({"Root.sub::out", "Root.jac::wrt"});
  EXPECT_EQ(root, expected);
}

TEST(JacobianPreparation, LeafNamesLeaveGapsAndStatesGetNoPort) {
  SystemIr root;
  add_port(root, "Root.a::in", SignalKind::Input);  // unconnected: a leaf
  add_port(root, "Root.b::s", SignalKind::State);
  add_port(root, "Root.c::w", SignalKind::Output);
  add_port(root, "Root.d::o", SignalKind::Output);
  add_port(root, "Root.e::k", SignalKind::Param);
  add_output(root, "Root.f::y",
             binary("add", binary("add", in("Root.a::in"), signal_ref("Root.b::s", SignalKind::State)),
                    binary("add", binary("add", out("Root.c::w"), out("Root.d::o")),
                           signal_ref("Root.e::k", SignalKind::Param))));
  add_query(root, "Root", "jac", "Root.f::y", "Root.c::w");
  SystemIr expected = root;

  const auto plans = prepare(root);
  ASSERT_TRUE(plans.ok()) << plans.error().message();
  // Leaves come in byte order of their paths, and a port name is leaf_<index> of the leaf's place
  // in that list. wrt at index 2 takes "wrt", and the state at 1 and the parameter at 4 take "",
  // so the names leaf_0 and leaf_3 leave gaps.
  EXPECT_EQ(plans->front().leaf_inputs, (Leaves{{"Root.a::in", "leaf_0"},
                                                {"Root.b::s", ""},
                                                {"Root.c::w", "wrt"},
                                                {"Root.d::o", "leaf_3"},
                                                {"Root.e::k", ""}}));
  // Only the input and output leaves get ports and connections, appended in leaf order.
  add_leaf_input(expected, "Root.jac", "leaf_0", "Root.a::in", "Root.a::in");
  add_leaf_input(expected, "Root.jac", "wrt", "Root.c::w", "Root.c::w");
  add_leaf_input(expected, "Root.jac", "leaf_3", "Root.d::o", "Root.d::o");
  EXPECT_EQ(root, expected);
}

TEST(JacobianPreparation, ExpansionStopsAtTheScopeSystemInput) {
  SystemIr root;
  add_system_port(root.system_outputs, "Root::src");
  SystemIr sub;
  sub.name = "sub";
  add_system_port(sub.system_inputs, "Root.sub::in");
  add_port(sub, "Root.sub.a::u", SignalKind::Input);
  add_port(sub, "Root.sub.a::v", SignalKind::Input);
  add_output(sub, "Root.sub.a::y", binary("add", in("Root.sub.a::u"), in("Root.sub.a::v")));
  sub.connections.push_back({"Root.sub::in", "Root.sub.a::u"});
  add_query(sub, "Root.sub", "jac", "Root.sub.a::y", "Root.sub.a::v");
  root.subsystems.emplace("sub", std::move(sub));
  root.connections.push_back({"Root::src", "Root.sub::in"});  // from outside the scope

  const auto plans = prepare(root);
  ASSERT_TRUE(plans.ok()) << plans.error().message();
  // v is the wrt. u leads through the connection to Root.sub::in, the scope's own input, which
  // becomes a leaf. "Root.sub.a::v" sorts before "Root.sub::in" because '.' (0x2E) is below ':'
  // (0x3A), so the input is leaf_1.
  EXPECT_EQ(plans->front().leaf_inputs, (Leaves{{"Root.sub.a::v", "wrt"}, {"Root.sub::in", "leaf_1"}}));
  const SystemIr& sub_after = root.subsystems.at("sub");
  // The leaf's connection is appended to sub's connections, the system that holds the query block.
  EXPECT_EQ(sub_after.connections.back(), (ConnectionIr{"Root.sub::in", "Root.sub.jac::leaf_1"}));
}

TEST(JacobianPreparation, OutputThroughASubsystemOutput) {
  SystemIr root;
  SystemIr sub;
  sub.name = "sub";
  add_system_port(sub.system_outputs, "Root.sub::out");
  add_port(sub, "Root.sub.b::u", SignalKind::Input);
  add_output(sub, "Root.sub.b::y", binary("mul", in("Root.sub.b::u"), scalar_literal(5.0)));
  sub.connections.push_back({"Root.sub.b::y", "Root.sub::out"});
  root.subsystems.emplace("sub", std::move(sub));
  // The output named in the query is a subsystem output; expansion follows its connection to
  // Root.sub.b::y and that block's expression.
  add_query(root, "Root", "jac", "Root.sub::out", "Root.sub.b::u");
  SystemIr expected = root;

  const auto plans = prepare(root);
  ASSERT_TRUE(plans.ok()) << plans.error().message();
  EXPECT_EQ(plans->front().expression, binary("mul", leaf_node(expected, "Root.sub.b::u"), scalar_literal(5.0)));
}

TEST(JacobianPreparation, ComputedSignalsAndKeywordsAreExpandedInside) {
  SystemIr root;
  add_port(root, "Root.a::u", SignalKind::Input);
  // A computed signal of kind Expr carries its own expression. Expansion must rewrite that inner
  // expression while keeping name, path and expr_id.
  ExprNode::Signal computed;
  computed.name = "tmp";
  computed.path = "Root.a::tmp";
  computed.signal_kind = SignalKind::Expr;
  computed.expr_id = "e7";
  computed.expr = in("Root.a::u");
  ExprNode::Expr call;
  call.op = "clip";
  call.args = {ExprNode(computed)};
  // A keyword argument that refers to the wrt must be expanded like a positional one. The literal
  // "lo" stays as it is.
  call.kwargs.emplace("hi", in("Root.a::u"));
  call.kwargs.emplace("lo", scalar_literal(0.5));
  call.shape = Dimension::vector(2);
  call.dtype = DType::Bool;
  call.expr_id = "e8";
  ExprNode::List list;
  // Index and Resource nodes hold no signal and must come through unchanged.
  list.items = {ExprNode(call), ExprNode(ExprNode::Index{}), ExprNode(ExprNode::Resource{})};
  add_output(root, "Root.a::y", ExprNode(list));
  add_query(root, "Root", "jac", "Root.a::y", "Root.a::u");
  const SystemIr before = root;

  const auto plans = prepare(root);
  ASSERT_TRUE(plans.ok()) << plans.error().message();
  // before is used because root now has the added leaf port.
  const ExprNode wrt = leaf_node(before, "Root.a::u");
  ExprNode::Signal computed_after = computed;
  computed_after.expr = wrt;
  ExprNode::Expr call_after = call;
  // Only the Signal inside the computed expression and the "hi" keyword change; shape, dtype and
  // expr_id of the call are kept.
  call_after.args = {ExprNode(computed_after)};
  call_after.kwargs.at("hi") = wrt;
  ExprNode::List list_after = list;
  list_after.items[0] = ExprNode(call_after);
  EXPECT_EQ(plans->front().expression, ExprNode(list_after));
}

// A subsystem whose output feeds its own input, both inside and outside it.
void add_subsystem_loop(SystemIr& root) {
  SystemIr sub;
  sub.name = "sub";
  add_system_port(sub.system_inputs, "Root.sub::in");
  add_system_port(sub.system_outputs, "Root.sub::out");
  // Inside: in drives out. Outside: out drives in. Resolving either port follows the chain back to
  // where it started.
  sub.connections.push_back({"Root.sub::in", "Root.sub::out"});
  root.subsystems.emplace("sub", std::move(sub));
  root.connections.push_back({"Root.sub::out", "Root.sub::in"});
}

// One failing description: a builder that fills an empty root, and the error kind and exact
// message preparation must return.
struct FailureCase {
  const char* title;
  std::function<void(SystemIr&)> build;
  KestavoError::Kind kind;
  std::string message;
};

TEST(JacobianPreparation, FailuresNameTheQueryAndLeaveTheDescription) {
  using K = KestavoError::Kind;
  // The messages below start with this prefix and then name either the query block ("'Root.jac'")
  // or the signal being resolved ("'Root.sub::out'", "'Root.a::y'"), as each expectation shows.
  const std::string invalid = "Invalid system Jacobian query ";
  const std::vector<FailureCase> cases = {
      {"wrt output in a connection cycle",
       [](SystemIr& root) {
         add_subsystem_loop(root);
         add_port(root, "Root.a::y", SignalKind::Output);
         add_query(root, "Root", "jac", "Root.a::y", "Root.sub::out");
       },
       K::InvalidJacobianQuery,
       invalid + "'Root.jac': connection cycle while resolving wrt output 'Root.sub::out'"},
      {"output in a connection cycle through a subsystem",
       [](SystemIr& root) {
         add_subsystem_loop(root);
         add_port(root, "Root.a::u", SignalKind::Input);
         add_query(root, "Root", "jac", "Root.sub::out", "Root.a::u");
       },
       K::InvalidJacobianQuery,
       invalid + "'Root.sub::out': connection cycle while resolving 'Root.sub::out'"},
      {"connection cycle met inside an output expression",
       [](SystemIr& root) {
         add_port(root, "Root.o::u", SignalKind::Input);
         add_port(root, "Root.p::v", SignalKind::Input);
         add_output(root, "Root.o::y", in("Root.o::u"));
         // The two inputs drive each other, so resolving Root.o::u while expanding Root.o::y goes
         // round the loop.
         root.connections.push_back({"Root.p::v", "Root.o::u"});
         root.connections.push_back({"Root.o::u", "Root.p::v"});
         add_port(root, "Root.q::w", SignalKind::Input);
         add_query(root, "Root", "jac", "Root.o::y", "Root.q::w");
       },
       K::InvalidJacobianQuery, invalid + "'Root.o::u': connection cycle while resolving 'Root.o::u'"},
      {"outputs that refer to each other",
       [](SystemIr& root) {
         add_output(root, "Root.a::y", out("Root.b::y"));
         add_output(root, "Root.b::y", binary("add", scalar_literal(1.0), out("Root.a::y")));
         add_port(root, "Root.c::u", SignalKind::Input);
         add_query(root, "Root", "jac", "Root.a::y", "Root.c::u");
       },
       K::InvalidJacobianQuery, invalid + "'Root.a::y': cyclic output expression dependency"},
      {"outputs that refer to each other through connections",
       [](SystemIr& root) {
         add_port(root, "Root.a::u", SignalKind::Input);
         add_port(root, "Root.b::u", SignalKind::Input);
         add_output(root, "Root.a::y", in("Root.a::u"));
         add_output(root, "Root.b::y", in("Root.b::u"));
         root.connections.push_back({"Root.a::y", "Root.b::u"});
         // Each output reads an input fed by the other output, so the cycle is found through
         // connections rather than through direct output references.
         root.connections.push_back({"Root.b::y", "Root.a::u"});
         add_port(root, "Root.c::u", SignalKind::Input);
         add_query(root, "Root", "jac", "Root.a::y", "Root.c::u");
       },
       K::InvalidJacobianQuery, invalid + "'Root.a::y': cyclic output expression dependency"},
      {"undeclared output",
       [](SystemIr& root) {
         add_port(root, "Root.a::u", SignalKind::Input);
         add_query(root, "Root", "jac", "Root.nowhere::y", "Root.a::u");
       },
       K::InvalidJacobianQuery,
       invalid + "'Root.nowhere::y': unknown physical signal 'Root.nowhere::y' while expanding output"},
      {"undeclared wrt that the expansion reaches",
       [](SystemIr& root) { add_query(root, "Root", "jac", "Root.ghost::w", "Root.ghost::w"); },
       K::InvalidJacobianQuery,
       invalid + "'Root.ghost::w': unknown physical signal 'Root.ghost::w' while expanding output"},
      {"undeclared wrt that the expansion misses",
       [](SystemIr& root) {
         add_port(root, "Root.a::u", SignalKind::Input);
         add_output(root, "Root.a::y", in("Root.a::u"));
         // An undeclared wrt that expansion never meets gives a no-dependency error, not the
         // unknown-signal error of the case above where expansion reaches it.
         add_query(root, "Root", "jac", "Root.a::y", "Root.ghost::w");
       },
       K::JacobianNoDependency,
       "Jacobian query 'Root.jac' output 'Root.a::y' does not depend on 'Root.ghost::w'"},
      {"no dependency",
       [](SystemIr& root) {
         add_port(root, "Root.a::u", SignalKind::Input);
         add_port(root, "Root.a::x", SignalKind::State);
         // The output reads only a state, so Root.a::u is never reached.
         add_output(root, "Root.a::y", signal_ref("Root.a::x", SignalKind::State));
         add_query(root, "Root", "jac", "Root.a::y", "Root.a::u");
       },
       K::JacobianNoDependency, "Jacobian query 'Root.jac' output 'Root.a::y' does not depend on 'Root.a::u'"},
      {"request block stored under another key",
       [](SystemIr& root) {
         add_port(root, "Root.a::u", SignalKind::Input);
         add_query(root, "Root", "jac", "Root.a::u", "Root.a::u");
         BlockIr moved = std::move(root.blocks.at("Root.jac"));
         root.blocks.erase("Root.jac");
         // The request still says "Root.jac", but no block is stored under that key any more.
         root.blocks.emplace("Root.elsewhere", std::move(moved));
       },
       K::InvalidJacobianQuery, invalid + "'Root.jac': synthetic Jacobian block is missing"},
      {"wrt input in a connection cycle",
       [](SystemIr& root) {
         add_port(root, "Root.a::u", SignalKind::Input);
         add_port(root, "Root.b::v", SignalKind::Input);
         root.connections.push_back({"Root.b::v", "Root.a::u"});
         root.connections.push_back({"Root.a::u", "Root.b::v"});
         // The wrt input is one of two inputs that feed each other, so routing its leaf port's
         // source never ends.
         add_query(root, "Root", "jac", "Root.a::u", "Root.a::u");
       },
       K::InvalidJacobianQuery,
       invalid + "'Root.jac': connection cycle while routing Jacobian wrt leaf 'Root.a::u'"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.title);
    SystemIr root;
    c.build(root);
    // A request that succeeds on its own sorts first and is prepared
    // first: its additions must not survive the failure either.
    add_port(root, "Root.0::s", SignalKind::Output);
    add_query(root, "Root", "0", "Root.0::s", "Root.0::s");
    // Taken after the passing request is added, so the comparison also covers that request's
    // additions being undone.
    const SystemIr before = root;
    const auto plans = prepare(root);
    expect_error(plans, c.kind, c.message);
    EXPECT_EQ(root, before);
  }
}

TEST(JacobianPreparation, PlansAreSortedByteWiseAndStably) {
  SystemIr root;
  add_port(root, "Root.x::s", SignalKind::Output);
  add_query(root, "Root", "b", "Root.x::s", "Root.x::s");
  SystemIr a;
  a.name = "a";
  add_query(a, "Root.a", "j", "Root.x::s", "Root.x::s");
  root.subsystems.emplace("a", std::move(a));
  add_query(root, "Root", "a", "Root.x::s", "Root.x::s");
  // Two requests under one block key: the root's is collected first and
  // stays first.
  SystemIr dup;
  dup.name = "dup";
  add_query(dup, "Root", "B", "Root.x::s", "Root.x::s");
  // The names tell the two requests apart, since both have block path "Root.B".
  dup.blocks.at("Root.B").jacobian->name = "from subsystem";
  root.subsystems.emplace("dup", std::move(dup));
  add_query(root, "Root", "B", "Root.x::s", "Root.x::s");
  root.blocks.at("Root.B").jacobian->name = "from root";

  const auto plans = prepare(root);
  ASSERT_TRUE(plans.ok()) << plans.error().message();
  std::vector<std::string> order;
  for (const JacobianPlan& plan : *plans) order.push_back(plan.request.block_path + " " + plan.request.name);
  // Byte-wise, 'B' (0x42) sorts before 'a' (0x61), and "Root.a" sorts before "Root.a.j" as its
  // prefix. The two "Root.B" requests keep the order they were collected in, root first.
  EXPECT_EQ(order, (std::vector<std::string>{"Root.B from root", "Root.B from subsystem", "Root.a a", "Root.a.j j",
                                             "Root.b b"}));
}

TEST(JacobianPreparation, RequestsAreCollectedWithSourcesOwnBlocksFirst) {
  SystemIr root;
  add_output(root, "Root.a::y", scalar_literal(1.0));
  add_query(root, "Root", "q", "Root.a::y", "Root.a::y");
  SystemIr sub;
  sub.name = "sub";
  add_output(sub, "Root.sub.b::z", scalar_literal(2.0));
  add_query(sub, "Root.sub", "p", "Root.sub.b::z", "Root.sub.b::z");
  root.subsystems.emplace("sub", std::move(sub));

  CompileContext ctx = build_compile_context(root);
  JacobianTables tables(ctx);
  ASSERT_EQ(tables.requests().size(), 2u);
  // requests() holds pointers to the requests stored on the blocks, the root's own first and then
  // the subsystem's.
  EXPECT_EQ(tables.requests()[0], &*root.blocks.at("Root.q").jacobian);
  EXPECT_EQ(tables.requests()[1], &*root.subsystems.at("sub").blocks.at("Root.sub.p").jacobian);
  // source() points at the stored output expression of a path that has one.
  EXPECT_EQ(tables.source(tables.id("Root.a::y")), &root.blocks.at("Root.a").output_exprs.at("y"));
  EXPECT_EQ(tables.source(tables.id("Root.sub.b::z")),
            &root.subsystems.at("sub").blocks.at("Root.sub.b").output_exprs.at("z"));
  // The query's result port has no expression, and an undeclared path gets an id whose source is
  // also nullptr.
  EXPECT_EQ(tables.source(tables.id("Root.q::value")), nullptr);
  EXPECT_EQ(tables.source(tables.id("Root.kept::y")), nullptr);
}

TEST(JacobianPreparation, QueryBlockLookupTakesTheFirstDepthFirstHit) {
  SystemIr root;
  SystemIr a;
  a.name = "a";
  // The same key "Root.k" is held by a, by a's inner subsystem and by b. The lookup must return
  // a's own block, which is found before those of its subsystems and before b.
  block_in(a, "Root.k").type_id = "from a";
  a.connections.push_back({"Root.a::x", "Root.a::y"});
  SystemIr inner;
  inner.name = "inner";
  block_in(inner, "Root.k").type_id = "from a.inner";
  a.subsystems.emplace("inner", std::move(inner));
  root.subsystems.emplace("a", std::move(a));
  SystemIr b;
  b.name = "b";
  block_in(b, "Root.k").type_id = "from b";
  root.subsystems.emplace("b", std::move(b));

  const QueryBlockIndex index(root);
  const auto found = find_query_block(index, "Root.k");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->block, &root.subsystems.at("a").blocks.at("Root.k"));
  // The hit also tells which system's connections hold the block, so preparation can append leaf
  // connections there.
  EXPECT_EQ(found->connections, &root.subsystems.at("a").connections);
  EXPECT_FALSE(find_query_block(index, "Root.missing").has_value());

  // Once the root holds the key itself, the root's block comes first.
  block_in(root, "Root.k").type_id = "from root";
  const QueryBlockIndex with_root(root);
  EXPECT_EQ(find_query_block(with_root, "Root.k")->block, &root.blocks.at("Root.k"));
}

// Everything of two contexts but where their paths sit in the arenas and
// what their records live in.
void expect_same_context(const CompileContext& got, const CompileContext& want) {
  // Paths are compared by text, so two contexts whose arenas number paths differently still match.
  // kNoIndex reads as "(none)".
  const auto text = [](const CompileContext& c, PathId id) {
    return id == kNoIndex ? std::string("(none)") : std::string(c.path(id));
  };
  // Gives the index that a per-path table of the context holds for a path id, so tables can be
  // compared by what they map each record's path to.
  const auto winner = [](const std::vector<std::uint32_t>& by_path, PathId id) { return CompileContext::at(by_path, id); };
  ASSERT_EQ(got.systems.size(), want.systems.size());
  for (std::size_t s = 0; s < got.systems.size(); ++s) {
    const CtxSystem &a = got.systems[s], &b = want.systems[s];
    // std::tie compares all the layout fields of a system in one expression, and the index s names
    // the failing entry.
    EXPECT_EQ(std::tie(a.key, a.parent, a.subtree_end, a.first_block, a.block_count, a.first_input, a.input_count,
                       a.first_output, a.output_count),
              std::tie(b.key, b.parent, b.subtree_end, b.first_block, b.block_count, b.first_input, b.input_count,
                       b.first_output, b.output_count))
        << s;
  }
  ASSERT_EQ(got.blocks.size(), want.blocks.size());
  for (std::size_t b = 0; b < got.blocks.size(); ++b) {
    const CtxBlock &x = got.blocks[b], &y = want.blocks[b];
    // Records are compared by the BlockIr they point at, not by address.
    EXPECT_EQ(*x.ir, *y.ir) << y.key;
    EXPECT_EQ(std::tie(x.key, x.system, x.first_port, x.port_count, x.output_cycle),
              std::tie(y.key, y.system, y.first_port, y.port_count, y.output_cycle));
  }
  EXPECT_EQ(got.interfaces, want.interfaces);
  EXPECT_EQ(got.blocks_by_key, want.blocks_by_key);
  ASSERT_EQ(got.ports.size(), want.ports.size());
  for (std::size_t p = 0; p < got.ports.size(); ++p) {
    const CtxPort &a = got.ports[p], &b = want.ports[p];
    EXPECT_EQ(text(got, a.stored), text(want, b.stored)) << p;
    EXPECT_EQ(text(got, a.structural), text(want, b.structural)) << p;
    EXPECT_EQ(std::tie(a.owner, a.section, *a.fields), std::tie(b.owner, b.section, *b.fields)) << p;
    // A port's key is optional; "-" stands in for none on both sides.
    EXPECT_EQ(a.key ? *a.key : "-", b.key ? *b.key : "-") << p;
    EXPECT_EQ(winner(got.structural_port, a.structural), winner(want.structural_port, b.structural)) << p;
    EXPECT_EQ(winner(got.declared_port, a.stored), winner(want.declared_port, b.stored)) << p;
    EXPECT_EQ(winner(got.collected_port, a.stored), winner(want.collected_port, b.stored)) << p;
  }
  ASSERT_EQ(got.connections.size(), want.connections.size());
  for (std::size_t c = 0; c < got.connections.size(); ++c) {
    const CtxConnection &a = got.connections[c], &b = want.connections[c];
    EXPECT_EQ(*a.ir, *b.ir) << c;
    EXPECT_EQ(winner(got.structural_port, a.src), winner(want.structural_port, b.src)) << c;
    EXPECT_EQ(winner(got.declared_port, a.dst), winner(want.declared_port, b.dst)) << c;
  }
  const auto texts = [&text](const CompileContext& c, const std::vector<PathId>& ids) {
    std::vector<std::string> out;
    for (const PathId id : ids) out.push_back(text(c, id));
    return out;
  };
  // The duplicate lists are compared as path texts, in order.
  EXPECT_EQ(texts(got, got.declared_duplicates), texts(want, want.declared_duplicates));
  EXPECT_EQ(texts(got, got.collected_duplicates), texts(want, want.collected_duplicates));
}

// Queries in the root and in a subsystem, a leaf port replacing a declared
// input, a key held twice or not (where it is, the first block met takes
// the leaves), and a connection naming a leaf port before there is one.
void expect_context_of_prepared_description(bool key_twice) {
  SystemIr root;
  add_system_port(root.system_inputs, "Root::u");
  add_port(root, "Root.a::u", SignalKind::Input);
  add_output(root, "Root.a::y", binary("mul", in("Root.a::u"), scalar_literal(3.0)));
  add_port(root, "Root.b::u", SignalKind::Input);
  add_output(root, "Root.b::y", binary("add", in("Root.b::u"), in("Root.b::u")));
  root.connections.push_back({"Root::u", "Root.a::u"});
  root.connections.push_back({"Root.a::y", "Root.b::u"});
  // A declared input "wrt" on the query block, which the leaf port of the same name must replace
  // rather than duplicate.
  add_port(root, "Root.q::wrt", SignalKind::Input);
  add_query(root, "Root", "q", "Root.b::y", "Root::u");
  // A connection to Root.s.p::wrt, a port that exists only after sub's query is prepared.
  root.connections.push_back({"Root.a::y", "Root.s.p::wrt"});
  SystemIr sub;
  sub.name = "s";
  add_system_port(sub.system_inputs, "Root.s::i");
  add_system_port(sub.system_outputs, "Root.s::o");
  add_port(sub, "Root.s.c::v", SignalKind::Input);
  add_port(sub, "Root.s.c::w", SignalKind::Input);
  add_output(sub, "Root.s.c::z", binary("mul", in("Root.s.c::v"), in("Root.s.c::w")));
  sub.connections.push_back({"Root.s.c::z", "Root.s::o"});
  add_query(sub, "Root.s", "p", "Root.s.c::z", "Root.s.c::v");
  // With key_twice, sub holds another block under key "Root.q", so the key appears in two systems.
  if (key_twice) add_port(sub, "Root.q::o", SignalKind::Output);
  root.subsystems.emplace("s", std::move(sub));
  add_port(root, "Root.z::k", SignalKind::Param);

  SystemIr prepared = root;
  CompileContext declared = build_compile_context(prepared);
  const auto want = prepare_jacobian_queries(prepared, declared);
  ASSERT_TRUE(want.ok()) << want.error().message();
  // Guards against a vacuous pass: preparation must have changed the copy.
  ASSERT_NE(prepared, root);

  const SystemIr before = root;
  CompileContext ctx = build_compile_context(root);
  const auto got = prepare_jacobian_queries(ctx);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, *want);
  EXPECT_EQ(root, before);
  // blocks_by_key has one entry per distinct key, so it is smaller than the block list exactly
  // when a key is held twice.
  EXPECT_EQ(ctx.blocks_by_key.size() == ctx.blocks.size(), !key_twice);
  expect_same_context(ctx, build_compile_context(prepared));
}

TEST(JacobianPreparation, LeavesAddedToTheContextMakeTheContextOfThePreparedDescription) {
  expect_context_of_prepared_description(true);
  expect_context_of_prepared_description(false);
}

// An input for the block `key` of the system reached through `systems`
// from the root, fed from `source`; `stored` is its record's own path
// where that is not its structural one.
struct AddedInput {
  std::vector<std::string> systems;
  std::string key;
  std::string name;
  std::string source;
  // Left empty, the declaration keeps its structural path key::name.
  std::string stored = {};
};

// Root: blocks with ports and without (a block of no ports shares its
// place in the ports with what follows it), a subsystem with no inputs
// after the root's last block, and a subsystem in it whose last block has
// no ports.
SystemIr description_taking_inputs() {
  SystemIr root;
  add_system_port(root.system_inputs, "Root::u");
  add_system_port(root.system_outputs, "Root::y");
  add_port(root, "Root.a::u", SignalKind::Input);
  add_output(root, "Root.a::y", binary("mul", signal_ref("Root.a::u", SignalKind::Input), scalar_literal(2.0)));
  // A block with no ports at all.
  block_in(root, "Root.e");
  add_port(root, "Root.m::x", SignalKind::State);
  add_port(root, "Root.m::k", SignalKind::Param);
  block_in(root, "Root.z");
  root.connections.push_back({"Root::u", "Root.a::u"});
  root.connections.push_back({"Root.a::y", "Root::y"});
  SystemIr s;
  s.name = "s";
  add_system_port(s.system_outputs, "Root.s::o");
  add_port(s, "Root.s.c::v", SignalKind::Input);
  add_port(s, "Root.s.c::w", SignalKind::Output);
  s.connections.push_back({"Root.s.c::w", "Root.s::o"});
  SystemIr t;
  t.name = "t";
  add_system_port(t.system_inputs, "Root.s.t::i");
  add_port(t, "Root.s.t.d::p", SignalKind::DState);
  block_in(t, "Root.s.t.f");
  s.subsystems.emplace("t", std::move(t));
  root.subsystems.emplace("s", std::move(s));
  return root;
}

// The unit names the added input, so a replacement of a declared input such as Root.a::u shows in
// the compared fields. A non-empty `stored` overrides the port's own path.
PortDecl added_decl(const AddedInput& a) {
  PortDecl decl = port(a.key + "::" + a.name, SignalKind::Input);
  decl.port.set_unit("unit of the added " + a.name);
  if (!a.stored.empty()) decl.port.path = a.stored;
  return decl;
}

// `add_leaf_inputs` on the context of the description above against the
// context of the description with the inputs declared and connected; with
// the ports' array as built (room enough) and with no room to spare.
void expect_context_with_inputs(const std::vector<AddedInput>& added) {
  const SystemIr root = description_taking_inputs();
  SystemIr declared = root;
  for (const AddedInput& a : added) {
    SystemIr* system = &declared;
    for (const std::string& name : a.systems) system = &system->subsystems.at(name);
    // insert_or_assign replaces a declared input of the same name, and for a name given twice the
    // later declaration wins.
    system->blocks.at(a.key).inputs.insert_or_assign(a.name, added_decl(a));
    system->connections.push_back({a.source, a.key + "::" + a.name});
  }
  const CompileContext want = build_compile_context(declared);
  // The as-built pass grows ports within its capacity; the tight pass shrinks it first, so adding
  // forces the array to move.
  for (const bool tight : {false, true}) {
    SCOPED_TRACE(tight ? "no room to spare" : "as built");
    CompileContext ctx = build_compile_context(root);
    if (tight) {
      ctx.ports.shrink_to_fit();
    } else {
      // Makes sure the as-built pass really has room for every added port, so it exercises the
      // in-place path.
      ASSERT_GE(ctx.ports.capacity(), want.ports.size());
    }
    std::vector<LeafInput> inputs;
    for (const AddedInput& a : added) {
      std::uint32_t holder = 0;
      while (ctx.blocks[holder].key != a.key) ++holder;
      // Each input carries its holder block's index, a map node holding the declaration, and the
      // connection that feeds it.
      inputs.push_back(LeafInput{holder, PortDeclMap::make_node(a.name, added_decl(a)),
                                 ConnectionIr{a.source, a.key + "::" + a.name}});
    }
    add_leaf_inputs(ctx, std::move(inputs));
    expect_same_context(ctx, want);
  }
}

TEST(CompileContextWithInputs, InputsAddedInPlaceMakeTheContextOfTheDeclaredDescription) {
  const std::vector<std::pair<const char*, std::vector<AddedInput>>> cases = {
      {"replacing inputs alone: no port added",
       {{{}, "Root.a", "u", "Root::u"}, {{"s"}, "Root.s.c", "v", "Root.a::y"}}},
      {"the first block and the last",
       {{{"s", "t"}, "Root.s.t.f", "q", "Root.s.t::i"}, {{}, "Root.a", "b", "Root::u"}}},
      {"blocks of no ports before a subsystem and at a subtree's end",
       {{{}, "Root.z", "q", "Root.a::y"}, {{"s", "t"}, "Root.s.t.f", "q", "Root.s.t::i"},
        {{}, "Root.e", "q", "Root::u"}}},
      {"a record's own path apart from its place",
       {{{}, "Root.m", "q", "Root::u", "Root.elsewhere::q"}, {{"s"}, "Root.s.c", "v", "Root::u", "Root.s.c::vv"}}},
      {"many to every block, one key given twice, holders in no order",
       {{{"s", "t"}, "Root.s.t.d", "q0", "Root.s.t::i"}, {{}, "Root.m", "q1", "Root::u"},
        {{}, "Root.e", "q2", "Root::u"}, {{}, "Root.a", "q3", "Root::u"},
        {{"s"}, "Root.s.c", "q4", "Root.a::y"}, {{}, "Root.z", "q5", "Root.a::y"},
        {{"s", "t"}, "Root.s.t.f", "q6", "Root.s.t::i"}, {{}, "Root.m", "q7", "Root.a::y"},
        {{}, "Root.a", "q3", "Root.a::y"}, {{}, "Root.e", "q8", "Root.a::y"},
        {{"s"}, "Root.s.c", "v", "Root::u"}, {{"s", "t"}, "Root.s.t.d", "q9", "Root.s.t::i"}}},
  };
  for (const auto& [name, added] : cases) {
    SCOPED_TRACE(name);
    expect_context_with_inputs(added);
  }
}

// Block i of a chain: input u, output y = f(u), y driving the next input.
std::string chain_port(std::size_t i, const char* port) {
  // Six zero-padded digits keep byte order equal to numeric order up to 999999; i = 7 and "u" give
  // "Root.b000007::u".
  char key[32];
  std::snprintf(key, sizeof key, "Root.b%06zu::%s", i, port);
  return key;
}

// Block i's input is fed by Root::in for i = 0 and by block i - 1's output otherwise, and the last
// output drives Root::out. The query asks for Root::out with respect to the first block's input.
// length must be at least 1, because the last connection uses chain_port(length - 1, ...).
SystemIr chain(std::size_t length, const std::function<ExprNode(ExprNode)>& f) {
  SystemIr root;
  add_system_port(root.system_inputs, "Root::in");
  add_system_port(root.system_outputs, "Root::out");
  for (std::size_t i = 0; i < length; ++i) {
    add_port(root, chain_port(i, "u"), SignalKind::Input);
    add_output(root, chain_port(i, "y"), f(in(chain_port(i, "u"))));
    root.connections.push_back({i == 0 ? std::string("Root::in") : chain_port(i - 1, "y"), chain_port(i, "u")});
  }
  root.connections.push_back({chain_port(length - 1, "y"), "Root::out"});
  add_query(root, "Root", "jac", "Root::out", chain_port(0, "u"));
  return root;
}

constexpr std::size_t kLongChain = test::kPastRecursionDepth;

TEST(JacobianPreparation, LongDirectFeedthroughChainNeedsNoNativeRecursion) {
  test::run_on_iterative_stack([] {
    // Each level doubles its input, so the expansion is a chain of kLongChain nested products.
    SystemIr root = chain(kLongChain, [](ExprNode u) { return binary("mul", std::move(u), scalar_literal(2.0)); });
    const auto plans = prepare(root);
    ASSERT_TRUE(plans.ok()) << plans.error().message();
    EXPECT_EQ(plans->front().leaf_inputs, (Leaves{{chain_port(0, "u"), "wrt"}}));
    // Down the chain of products to the wrt leaf.
    const ExprNode* node = &plans->front().expression;
    std::size_t depth = 0;
    while (node->is_expr()) {
      // The signal sits at args[0] of each product, so this walk counts one level per block.
      node = &node->as_expr().args[0];
      ++depth;
    }
    EXPECT_EQ(depth, kLongChain);
    EXPECT_EQ(node->as_signal().path, chain_port(0, "u"));
    // The wrt input is driven only by Root::in, the scope's input, so the leaf port is fed from
    // there.
    EXPECT_EQ(root.connections.back(), (ConnectionIr{"Root::in", "Root.jac::wrt"}));
  });
}

TEST(JacobianPreparation, ExponentialExpansionIsRefused) {
  // y = u * u forty times over: 2^41 - 1 nodes if written out.
  SystemIr root = chain(40, [](ExprNode u) { return binary("mul", u, u); });
  const SystemIr before = root;
  // The limit in the message is 10000000 expanded nodes.
  expect_error(prepare(root), KestavoError::Kind::InvalidJacobianQuery,
               "Invalid system Jacobian query 'Root.jac': expanded output expression exceeds 10000000 nodes");
  // The refused query adds nothing.
  EXPECT_EQ(root, before);
}

TEST(JacobianPreparation, ExpansionUpToTheLimitIsAccepted) {
  // 2^k + 2^k + 1 nodes per level: level 22 stands for 2^23 - 1 nodes.
  SystemIr root = chain(22, [](ExprNode u) { return binary("mul", u, u); });
  const auto plans = prepare(root);
  ASSERT_TRUE(plans.ok()) << plans.error().message();
  // With one level more, the count is 2^24 - 1 = 16777215, above the 10000000 limit, so
  // preparation fails.
  SystemIr over = chain(23, [](ExprNode u) { return binary("mul", u, u); });
  EXPECT_FALSE(prepare(over).ok());
}

TEST(Expander, CountsSharedSubtreesOncePerReference) {
  // Each level uses its input twice, once directly and once inside an add with a literal.
  SystemIr root = chain(3, [](ExprNode u) { return binary("mul", u, binary("add", u, scalar_literal(1.0))); });
  CompileContext ctx = build_compile_context(root);
  JacobianTables tables(ctx);
  // The expander works on the tables of the unprepared description, with Root::in passed as both
  // path arguments and "Root" as the scope.
  Expander expander(tables, "Root::in", "Root", "Root::in");
  const Result<ExprNode> expanded = expander.expand_signal("Root::out");
  ASSERT_TRUE(expanded.ok()) << expanded.error().message();
  // Level k: 1 + c + (1 + c + 1); from the leaf (1): 5, 13, 29.
  EXPECT_EQ(expander.last_node_count(), 29u);
  EXPECT_TRUE(expander.reached_wrt());
  // Stopped at the scope's own input, which is the wrt source.
  EXPECT_EQ(expander.leaves(), (Expander::LeafSet{"Root::in"}));

  // A fresh, unshared tree of the same shape compares equal.
  ExprNode leaf = leaf_node(root, "Root::in");
  ExprNode level = leaf;
  for (int k = 0; k < 3; ++k) level = binary("mul", level, binary("add", level, scalar_literal(1.0)));
  // Equality is structural, so the shared result matches a tree written out anew.
  EXPECT_EQ(*expanded, level);

  const Result<ExprNode> literal = expander.expand_node(scalar_literal(3.0));
  ASSERT_TRUE(literal.ok());
  // last_node_count reflects only the latest expansion, here a single literal.
  EXPECT_EQ(expander.last_node_count(), 1u);
}

TEST(Expander, LeavesComeInByteOrderOfTheirPaths) {
  // Paths alike for more than eight bytes past what they all share, one a
  // prefix of another, bytes above 0x7f; met in no particular order.
  const std::vector<std::string> met = {
      "Root.pppppppppppp1::k", "Root.q::k", "Root.pppppppppppp0::kk", "Root.\xc3\xa9::k", "Root.pppppppppppp0::k",
      "Root.pppppppppppp0::j", "Root.p::k", "Root.pppppppppppp10::k"};
  SystemIr root;
  std::optional<ExprNode> sum;
  for (const std::string& path : met) {
    add_port(root, path, SignalKind::Param);
    ExprNode ref = signal_ref(path, SignalKind::Param);
    // Folds the references into a left-nested sum, so expansion meets the leaves in list order.
    sum = sum ? binary("add", std::move(*sum), std::move(ref)) : std::move(ref);
  }
  add_output(root, "Root.out::y", std::move(*sum));
  CompileContext ctx = build_compile_context(root);
  JacobianTables tables(ctx);
  Expander expander(tables, "Root.p::k", "Root", "Root.p::k");
  ASSERT_TRUE(expander.expand_signal("Root.out::y").ok());
  std::vector<std::string_view> want(met.begin(), met.end());
  // std::sort on string_view compares through char_traits<char>, which orders bytes as unsigned
  // char, so the non-ASCII path sorts after every ASCII one.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(expander.leaves(), want);
  std::vector<std::string_view> ids;
  // leaf_ids must list the same leaves in the same order as leaves().
  for (const PathId id : expander.leaf_ids()) ids.push_back(tables.path(id));
  EXPECT_EQ(ids, want);
}

TEST(Expander, MemosOfAnEarlierEpochAreNotSeenAgain) {
  SystemIr root;
  add_port(root, "Root.a::p", SignalKind::Param);
  CompileContext ctx = build_compile_context(root);
  JacobianTables tables(ctx);
  const PathId p = tables.id("Root.a::p");
  // next_epoch returns the new epoch number. The memo is written in that epoch.
  const std::uint32_t first = tables.next_epoch();
  tables.memo(p).set(JacobianTables::Memo::Leaf);
  tables.memo(p).resolved = p;
  EXPECT_TRUE(tables.memo(p).has(JacobianTables::Memo::Leaf));
  // Starting a new epoch makes every earlier memo read as unset: no flag, and resolved back at
  // kNoIndex.
  tables.next_epoch();
  EXPECT_FALSE(tables.memo(p).has(JacobianTables::Memo::Leaf));
  EXPECT_EQ(tables.memo(p).resolved, kNoIndex);

  // Once the epochs have run out and come round to the same number, the
  // memo set then is gone too.
  tables.memo(p).set(JacobianTables::Memo::Seen);
  std::uint32_t epoch = 0;
  do {
    epoch = tables.next_epoch();
  } while (epoch != first + 1);
  EXPECT_FALSE(tables.memo(p).has(JacobianTables::Memo::Seen));
  // The signal field also reads as kNone, not a stale value.
  EXPECT_EQ(tables.memo(p).signal, JacobianTables::Memo::kNone);
}

TEST(Expander, SignalNodeCopiesTheIndexEntry) {
  SystemIr root;
  add_port(root, "Root.a::p", SignalKind::Param);
  CompileContext ctx = build_compile_context(root);
  JacobianTables tables(ctx);
  const Result<ExprNode> node = tables.signal_node(tables.id("Root.a::p"));
  ASSERT_TRUE(node.ok());
  // Every field comes from the declaration made by port(); the default value is not part of a
  // signal node.
  ExprNode::Signal expected;
  expected.name = "p";
  expected.path = "Root.a::p";
  expected.signal_kind = SignalKind::Param;
  expected.dim = Dimension::matrix(2, 3);
  expected.dtype = DType::Bool;
  expected.unit = "unit of p";
  expected.description = "about p";
  EXPECT_EQ(*node, ExprNode(expected));

  // "Root.a" is a block key, not a port path, so no signal is found, and the error names the path
  // itself as the query.
  const Result<ExprNode> missing = tables.signal_node(tables.id("Root.a"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(),
            "Invalid system Jacobian query 'Root.a': unknown physical signal 'Root.a' while expanding output");
}

}  // namespace
}  // namespace kestavo

namespace kestavo {
namespace {

// The tables tell a system input where signal() finds one: at every path
// of the arena, when a block port offers a system input's path first in
// the index's order, and when a system input repeats one.
TEST(JacobianTables, SystemInputsWhereTheIndexFindsThem) {
  SystemIr root;
  add_system_port(root.system_inputs, "Root::in");
  add_system_port(root.system_inputs, "Root::again");
  // Declared twice. The loop below visits each path id once, so the path is listed once.
  add_system_port(root.system_inputs, "Root::again");
  add_port(root, "Root.b::u", SignalKind::Input);
  add_output(root, "Root.b::y", signal_ref("Root.b::u", SignalKind::Input));
  SystemIr sub;
  add_system_port(sub.system_inputs, "Root.sub::in");
  // The block is offered first, so signal() returns the block port for this path and it does not
  // count as a system input.
  add_system_port(sub.system_inputs, "Root.b::u");  // a block port's path, offered first by the block
  add_system_port(sub.system_outputs, "Root.sub::out");
  root.subsystems.emplace("sub", std::move(sub));
  // The second connection names an undeclared source, which adds a path that has no port.
  root.connections = {{"Root::in", "Root.b::u"}, {"Root.nowhere::y", "Root.sub::in"}};
  CompileContext ctx = build_compile_context(root);
  JacobianTables tables(ctx);
  std::vector<std::string_view> inputs;
  // Checks every path of the arena, so is_system_input must match signal() even for paths with no
  // port.
  for (PathId id = 0; id < ctx.paths.size(); ++id) {
    const CtxPort* port = tables.signal(id);
    EXPECT_EQ(tables.is_system_input(id), port != nullptr && port->section == PortSection::SystemInput)
        << tables.path(id);
    if (tables.is_system_input(id)) inputs.push_back(tables.path(id));
  }
  std::sort(inputs.begin(), inputs.end());
  // "Root.sub::in" sorts before "Root::again" because '.' (0x2E) is below ':' (0x3A). "Root.b::u"
  // is absent, as the block port wins.
  EXPECT_EQ(inputs, (std::vector<std::string_view>{"Root.sub::in", "Root::again", "Root::in"}));
  // A path added while expanding is no port's.
  EXPECT_FALSE(tables.is_system_input(tables.id("Root.new::x")));
}

}  // namespace
}  // namespace kestavo
