/*
 * Tests the authoring declarations that turn binding calls into IR through an IrBuilder. It covers
 * argument parsing, which declarations each scope kind accepts, how handles and stored block
 * entries are filled, and how connections, exports, effects and Jacobian queries lower expressions
 * into synthetic blocks numbered by one shared counter. Builders come from test::in_state, whose
 * block state lives at Root.sub.blk inside subsystem Root.sub. Expectations compare exact error
 * strings through outcome, so message wording is part of what is checked.
 */
#include "authoring/declarations.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <limits>
#include <string>
#include <vector>

#include "authoring/expr_signal.hpp"
#include "compiler/check_codes.hpp"
#include "compiler/validate.hpp"
#include "testing/builder_states.hpp"

namespace kestavo {
namespace {

// Reduces a Result to "ok" or its error message so each expectation compares one string.
template <class T>
std::string outcome(const Result<T>& r) {
  return r.ok() ? "ok" : r.error().message();
}

// Every port built here carries the same description and unit, which the stored PortDecl
// comparisons later expect.
PortArgs port(std::string name, Dimension dim, DType dtype = DType::Float) {
  return {.port = {.name = std::move(name), .dim = dim, .dtype = dtype, .texts = PortTexts{.description = "speed", .unit = "m/s"}}};
}

// Returns an empty record after a refusal so the test can go on and report further mismatches.
SignalRecord declared(IrBuilder& b, PortRole role, PortArgs args) {
  Result<SignalRecord> r = declare_port(b, role, std::move(args));
  EXPECT_TRUE(r.ok()) << outcome(r);
  return r.ok() ? *r : SignalRecord{};
}

// Builds a temporary mul expression of s and the scalar literal 2.0; as a temporary, it is refused
// by Jacobian queries and lowered into a synthetic block by connect, export and effects.
SignalRecord times_two(const SignalRecord& s) {
  std::vector<ExprNode> args{s.to_expr_node(), ExprNode(ExprNode::Literal{DType::Float, Dimension::scalar(),
                                                                           JsonValue(2.0)})};
  Result<SignalRecord> r = make_expr_signal("mul", std::move(args), {}, std::nullopt, std::nullopt);
  EXPECT_TRUE(r.ok());
  return *r;
}

using test::in_state;

// Only a lone 1 collapses to scalar, while {0} stays a zero-length vector and {1, 1} a 1x1 matrix.
// Lowercase dtype and manifold names are refused.
TEST(Declarations, ArgumentRules) {
  EXPECT_EQ(*dim_from_vec({}), Dimension::scalar());
  EXPECT_EQ(*dim_from_vec({1}), Dimension::scalar());
  EXPECT_EQ(*dim_from_vec({0}), Dimension::vector(0));
  EXPECT_EQ(*dim_from_vec({1, 1}), Dimension::matrix(1, 1));
  EXPECT_EQ(outcome(dim_from_vec({2, 3, 4})), "Invalid dimension: Only 0D, 1D, 2D dimensions are supported, got 3D");
  EXPECT_EQ(outcome(parse_dtype("float")), "Invalid data type: Unsupported data type 'float'");
  EXPECT_EQ(*parse_dtype("Bool"), DType::Bool);
  EXPECT_EQ(outcome(parse_manifold("so3")),
            "Invalid manifold: Unsupported manifold 'so3'. Supported manifolds are 'Euclidean' and 'SO3'.");
  EXPECT_EQ(*parse_manifold("SO3"), Manifold::SO3);
}

// Every declaration in every scope kind: "ok" or the refusal.
TEST(Declarations, ScopeRefusals) {
  using Call = std::function<std::string(IrBuilder&)>;
  // A block input at a block path, used as both ends of connect and Jacobian calls. Where scope
  // allows a Jacobian, the query fails because this path is not a known output, and the query path
  // carries the current system prefix.
  const SignalRecord dst{.port = {.name = "u", .path = "Root.sub.blk::u", .dim = Dimension::scalar()},
                         .kind = SignalKind::Input};
  // Columns follow states in the order none, system, subsystem, block. Param, output and next_step
  // need a block. Export, connect and jacobian need a system or subsystem. Input and effects
  // accept any active scope.
  const std::vector<std::pair<Call, std::vector<std::string>>> table = {
      {[](IrBuilder& b) { return outcome(declare_port(b, PortRole::Input, port("u", Dimension::scalar()))); },
       {"Builder error: ks.input: no active scope.", "ok", "ok", "ok"}},
      {[](IrBuilder& b) { return outcome(declare_port(b, PortRole::Param, port("p", Dimension::scalar()))); },
       {"Builder error: ks.param: only valid inside @ks.block.", "Builder error: ks.param: only valid inside @ks.block.",
        "Builder error: ks.param: only valid inside @ks.block.", "ok"}},
      {[](IrBuilder& b) { return outcome(declare_port(b, PortRole::Output, port("y", Dimension::scalar()))); },
       {"Builder error: ks.output: only valid inside @ks.block.",
        "Builder error: ks.output: only valid inside @ks.block.",
        "Builder error: ks.output: only valid inside @ks.block.", "ok"}},
      {[&](IrBuilder& b) { return outcome(declare_system_output(b, port("y", Dimension::scalar()), dst.to_expr_node())); },
       {"Builder error: ks.export: only valid inside @ks.system or a subsystem.", "ok", "ok",
        "Builder error: ks.export: only valid inside @ks.system or a subsystem."}},
      {[&](IrBuilder& b) { return outcome(connect_signals(b, dst, dst)); },
       {"Builder error: ks.connect: only valid inside @ks.system or a subsystem.", "ok", "ok",
        "Builder error: ks.connect: only valid inside @ks.system or a subsystem."}},
      {[](IrBuilder& b) { return outcome(equation_block(b, EquationRole::NextStep)); },
       {"Builder error: ks.next_step: only valid inside @ks.block.",
        "Builder error: ks.next_step: only valid inside @ks.block.",
        "Builder error: ks.next_step: only valid inside @ks.block.", "ok"}},
      {[](IrBuilder& b) { return outcome(declare_effects(b, {})); },
       {"Builder error: ks.effects: no active system or block scope.", "ok", "ok", "ok"}},
      {[&](IrBuilder& b) { return outcome(declare_jacobian(b, dst, dst, "J")); },
       {"Builder error: ks.jacobian: only valid inside @ks.system or a subsystem.",
        "Invalid system Jacobian query 'Root.J': unknown output signal 'Root.sub.blk::u'",
        "Invalid system Jacobian query 'Root.sub.J': unknown output signal 'Root.sub.blk::u'",
        "Builder error: ks.jacobian: only valid inside @ks.system or a subsystem."}},
  };
  const std::vector<std::string> states = {"none", "system", "subsystem", "block"};
  for (std::size_t row = 0; row < table.size(); ++row) {
    for (std::size_t s = 0; s < states.size(); ++s) {
      // A fresh builder for each cell, so one declaration cannot change the outcome of another.
      IrBuilder b = in_state(states[s]);
      EXPECT_EQ(table[row].first(b), table[row].second[s]) << "row " << row << " in " << states[s];
    }
  }
}

// On the returned handles, only the SO3 state and the output carry a manifold, while param and
// input handles carry none. Every stored PortDecl records a manifold, with Euclidean where none
// was given.
TEST(Declarations, PortRecordsAndHandles) {
  IrBuilder b = in_state("block");
  PortArgs state = port("q", Dimension::vector(4));
  state.manifold = Manifold::SO3;
  state.default_value = JsonValue(JsonValue::Array{JsonValue(std::uint64_t{0}), JsonValue(std::uint64_t{1})});
  const SignalRecord q = declared(b, PortRole::State, state);
  EXPECT_EQ(q.port.path, "Root.sub.blk::q");
  EXPECT_EQ(q.kind, SignalKind::State);
  EXPECT_EQ(q.manifold, Manifold::SO3);
  EXPECT_EQ(q.default_value, state.default_value);
  PortArgs param = port("k", Dimension::matrix(2, 3), DType::Bool);
  param.default_value = JsonValue(true);
  const SignalRecord k = declared(b, PortRole::Param, param);
  EXPECT_EQ(k.manifold, std::nullopt);
  const SignalRecord u = declared(b, PortRole::Input, port("u", Dimension::vector(2)));
  EXPECT_EQ(u.manifold, std::nullopt);

  // The mend: the output's node keeps its own shape, whatever is declared.
  PortArgs out = port("y", Dimension::vector(3));
  // u is a 2-vector while y is declared as a 3-vector.
  out.output_expr = u.to_expr_node();
  const SignalRecord y = declared(b, PortRole::Output, out);
  EXPECT_EQ(y.manifold, Manifold::Euclidean);

  const BlockIr& block = b.ir().blocks.at("Root.sub.blk");
  EXPECT_EQ(block.states.at("q"), (PortDecl{.port = {.name = "q",
                                                      .path = "Root.sub.blk::q",
                                                      .dim = Dimension::vector(4),
                                                      .dtype = DType::Float,
                                                      .texts = PortTexts{.description = "speed",
                                                      .unit = "m/s"}},
                                             .kind = SignalKind::State,
                                             .manifold = Manifold::SO3,
                                             .default_value = state.default_value}));
  EXPECT_EQ(block.params.at("k"), (PortDecl{.port = {.name = "k",
                                                      .path = "Root.sub.blk::k",
                                                      .dim = Dimension::matrix(2, 3),
                                                      .dtype = DType::Bool,
                                                      .texts = PortTexts{.description = "speed",
                                                      .unit = "m/s"}},
                                             .kind = SignalKind::Param,
                                             .manifold = Manifold::Euclidean,
                                             .default_value = JsonValue(true)}));
  EXPECT_EQ(block.inputs.at("u").manifold, Manifold::Euclidean);
  // Both shapes are stored as given, 3 for the declared port and 2 for its expression; the
  // mismatch is left for validation.
  EXPECT_EQ(block.outputs.at("y").port.dim, Dimension::vector(3));
  EXPECT_EQ(block.output_exprs.at("y").as_signal().dim, Dimension::vector(2));
  // block_signals holds the four ports of this block by name, equal to the handles returned.
  EXPECT_EQ(b.block_signals().size(), 4u);
  EXPECT_EQ(b.block_signals().at("q"), q);
}

// Subsystem inputs are appended to a list, so declaring u twice gives two entries instead of a
// refusal or replacement. The handle has no manifold while the stored entry records Euclidean, and
// block_signals stays empty.
TEST(Declarations, SystemInputsAppendAndKeepNoManifoldOnTheHandle) {
  IrBuilder b = in_state("subsystem");
  const SignalRecord u = declared(b, PortRole::Input, port("u", Dimension::vector(3)));
  (void)declared(b, PortRole::Input, port("u", Dimension::vector(3)));
  EXPECT_EQ(u.port.path, "Root.sub::u");
  EXPECT_EQ(u.kind, SignalKind::SystemInput);
  EXPECT_EQ(u.manifold, std::nullopt);
  ASSERT_EQ(b.ir().system_inputs.size(), 2u);
  EXPECT_EQ(b.ir().system_inputs[0].manifold, Manifold::Euclidean);
  EXPECT_EQ(b.ir().system_inputs[0].signal_kind, SignalKind::SystemInput);
  EXPECT_TRUE(b.block_signals().empty());
}

// Synthetic numbers are shared by connections, exports, effects and unnamed
// Jacobian queries, and advance also when lowering then fails.
TEST(Declarations, SyntheticNumberingInterleaves) {
  // Numbers are taken in call order: connect 1, export of y 2, effect drag 3, and the unnamed
  // Jacobian 4, as the block names show.
  IrBuilder b = in_state("system");
  const SignalRecord u = declared(b, PortRole::Input, port("u", Dimension::scalar()));
  ASSERT_TRUE(b.begin_block("p", "T").ok());
  const SignalRecord in = declared(b, PortRole::Input, port("in", Dimension::scalar()));
  ASSERT_TRUE(b.end_block().ok());
  const SignalRecord expr = times_two(u);

  EXPECT_EQ(outcome(connect_signals(b, expr, in)), "ok");
  EXPECT_EQ(outcome(declare_system_output(b, port("y", Dimension::scalar()), expr.to_expr_node())), "ok");
  EXPECT_EQ(outcome(declare_effects(b, {{"drag", expr.to_expr_node()}})), "ok");
  // Without a query name, the Jacobian becomes a synthetic block whose value output is dim(in) by
  // dim(u), 1x1 for two scalars.
  const Result<SignalRecord> j = declare_jacobian(b, in, u, std::nullopt);
  ASSERT_TRUE(j.ok()) << outcome(j);
  EXPECT_EQ(j->port.path, "Root._expr_jacobian_4::value");
  EXPECT_EQ(j->port.dim, Dimension::matrix(1, 1));

  std::vector<std::string> keys;
  for (const auto& [key, block] : b.ir().blocks) keys.push_back(key);
  // The expected names are in sorted key order, not creation order, since Root.p was created
  // first.
  EXPECT_EQ(keys, (std::vector<std::string>{"Root._expr_connect_1", "Root._expr_effect_drag_3",
                                             "Root._expr_jacobian_4", "Root._expr_y_2", "Root.p"}));
  const BlockIr& effect = b.ir().blocks.at("Root._expr_effect_drag_3");
  // An effect block has no outputs or output expressions and records the effect's system path
  // Root::drag.
  EXPECT_EQ(effect.type_id, "Effect");
  EXPECT_TRUE(effect.outputs.empty());
  EXPECT_TRUE(effect.output_exprs.empty());
  EXPECT_EQ(effect.effect_output_paths.at("drag"), "Root::drag");
  EXPECT_EQ(effect.effects.count("drag"), 1u);
  // A second effect with the same name in the same system is refused.
  EXPECT_EQ(outcome(declare_effects(b, {{"drag", expr.to_expr_node()}})),
            "Builder error: ks.effects: effect 'Root::drag' is already declared.");

  // Each expression block gets an in0 wire from u, the signal the expression reads. The connect
  // block then feeds p's input, the export block feeds Root::y, and the effect block has no
  // outgoing wire.
  const std::vector<ConnectionIr> expected = {
      {"Root::u", "Root._expr_connect_1::in0"}, {"Root._expr_connect_1::out", "Root.p::in"},
      {"Root::u", "Root._expr_y_2::in0"},       {"Root._expr_y_2::out", "Root::y"},
      {"Root::u", "Root._expr_effect_drag_3::in0"}};
  EXPECT_EQ(b.ir().connections, expected);
  ASSERT_EQ(b.ir().system_outputs.size(), 1u);
  // The system output keeps the original expression node, not a reference to the synthetic block.
  EXPECT_EQ(b.ir().system_outputs[0].expr, expr.to_expr_node());

  // A subsystem resolves only its own signals: the counter still advances.
  ASSERT_TRUE(b.begin_subsystem("sub").ok());
  const SignalRecord sub_in = declared(b, PortRole::Input, port("v", Dimension::scalar()));
  // Root::u lies outside the subsystem, so lowering fails after number 5 was taken; the next
  // synthetic block is therefore numbered 6.
  EXPECT_EQ(outcome(connect_signals(b, expr, sub_in)),
            "Expression references unknown signal 'Root::u' while creating 'Root.sub._expr_connect_5'");
  EXPECT_EQ(b.synthetic_counter(), 5u);
  EXPECT_EQ(outcome(declare_effects(b, {{"drag", times_two(sub_in).to_expr_node()}})), "ok");
  EXPECT_EQ(b.ir().blocks.count("Root.sub._expr_effect_drag_6"), 1u);
}

// Arguments are source then destination. With a pathless source and an output destination, the
// destination error wins. Port-to-port connections are stored directly, duplicates included, and
// take no synthetic number.
TEST(Declarations, ConnectChecksTheDestinationFirst) {
  IrBuilder b = in_state("system");
  const SignalRecord out{.port = {.name = "y", .path = "Root.p::y", .dim = Dimension::scalar()},
                         .kind = SignalKind::Output};
  const SignalRecord in{.port = {.name = "u", .path = "Root.p::u", .dim = Dimension::scalar()},
                        .kind = SignalKind::Input};
  SignalRecord pathless = in;
  pathless.port.path.clear();
  EXPECT_EQ(outcome(connect_signals(b, pathless, out)),
            "Builder error: ks.connect: destination must be a block input or subsystem input signal.");
  EXPECT_EQ(outcome(connect_signals(b, pathless, in)),
            "Builder error: ks.connect: source signal has no path \xE2\x80\x94 cannot connect.");
  EXPECT_EQ(outcome(connect_signals(b, out, in)), "ok");
  EXPECT_EQ(outcome(connect_signals(b, out, in)), "ok");
  EXPECT_EQ(b.ir().connections, (std::vector<ConnectionIr>{{"Root.p::y", "Root.p::u"}, {"Root.p::y", "Root.p::u"}}));
  EXPECT_EQ(b.synthetic_counter(), 0u);
}

// Exporting a plain port signal adds one direct wire to Root::att and no synthetic block. The SO3
// manifold passed in the args reaches both the handle and the stored system output.
TEST(Declarations, ExportWiresPortsDirectly) {
  IrBuilder b = in_state("system");
  ASSERT_TRUE(b.begin_block("p", "T").ok());
  PortArgs q = port("q", Dimension::vector(4));
  q.manifold = Manifold::SO3;
  const SignalRecord state = declared(b, PortRole::State, q);
  ASSERT_TRUE(b.end_block().ok());
  PortArgs att = port("att", Dimension::vector(4));
  att.manifold = Manifold::SO3;  // the binding passes the handle's SO3-ness
  const Result<SignalRecord> y = declare_system_output(b, att, state.to_expr_node());
  ASSERT_TRUE(y.ok());
  EXPECT_EQ(y->manifold, Manifold::SO3);
  EXPECT_EQ(b.ir().system_outputs.at(0).manifold, Manifold::SO3);
  EXPECT_EQ(b.ir().connections, (std::vector<ConnectionIr>{{"Root.p::q", "Root::att"}}));
  EXPECT_EQ(b.synthetic_counter(), 0u);
}

// One declare_jacobian call; output and wrt are keys into the signal map of the test, and expected
// is the outcome string.
struct JacobianCase {
  std::string name;
  std::optional<std::string> query_name;
  std::string output;  // a signal key below
  std::string wrt;
  std::string expected;
};

// Cases run on one builder, each isolating one refusal in the order checks are made. Name rules
// come first, then temporaries, visibility, unknown paths, stale metadata, dtype, SO3 storage and
// element-count overflow. The last two cases are accepted.
TEST(Declarations, JacobianReasonsInOrder) {
  IrBuilder b = in_state("system");
  ASSERT_TRUE(b.begin_block("p", "T").ok());
  const SignalRecord y = declared(b, PortRole::Output, port("y", Dimension::vector(3)));
  const SignalRecord flag = declared(b, PortRole::Output, port("flag", Dimension::scalar(), DType::Bool));
  PortArgs q = port("q", Dimension::vector(4));
  q.manifold = Manifold::SO3;
  const SignalRecord quat = declared(b, PortRole::State, q);
  PortArgs bad = port("bad", Dimension::vector(3));
  bad.manifold = Manifold::SO3;
  const SignalRecord bad_so3 = declared(b, PortRole::State, bad);
  // A 2^40 by 2^40 matrix has 2^80 elements, beyond 64 bits.
  const std::uint64_t big = std::uint64_t{1} << 40;
  const SignalRecord huge = declared(b, PortRole::Output, port("huge", Dimension::matrix(big, big)));
  ASSERT_TRUE(b.end_block().ok());
  const SignalRecord u = declared(b, PortRole::Input, port("u", Dimension::vector(2)));
  const SignalRecord s = declared(b, PortRole::Input, port("s", Dimension::scalar()));
  SignalRecord stale = u;
  // Same path as u but dim 5 instead of 2, so the handle disagrees with what is declared.
  stale.port.dim = Dimension::vector(5);
  SignalRecord unknown = u;
  unknown.port.path = "Root::nope";
  SignalRecord hidden = u;
  // Refused even though its text begins with the characters of "Root".
  hidden.port.path = "Rooted::u";
  SignalRecord temp = times_two(u);

  std::map<std::string, SignalRecord> sig = {{"y", y},         {"flag", flag},       {"quat", quat}, {"bad", bad_so3},
                                         {"huge", huge},   {"u", u},             {"s", s},       {"stale", stale},
                                         {"unknown", unknown}, {"hidden", hidden}, {"temp", temp}};
  // The stale-output case pairs with the Bool flag, showing stale metadata is reported before
  // dtype. The SO3 state declared as a 3-vector was accepted at declaration and is refused only
  // here.
  const std::vector<JacobianCase> cases = {
      {"empty name", "", "y", "u", "Invalid system Jacobian query 'Root': name must not be empty"},
      {"dotted", "a.b", "y", "u",
       "Invalid system Jacobian query 'Root.a.b': name must be a local identifier without '.' or '::'"},
      {"taken", "p", "y", "u",
       "Invalid system Jacobian query 'Root.p': a block with this name already exists in the current system"},
      {"temporary", "J", "temp", "u",
       "Invalid system Jacobian query 'Root.J': output and wrt must be physical signals, not temporary expressions"},
      {"hidden", "J", "y", "hidden",
       "Invalid system Jacobian query 'Root.J': signals must be visible descendants of 'Root', got "
       "output='Root.p::y', wrt='Rooted::u'"},
      {"unknown output", "J", "unknown", "u", "Invalid system Jacobian query 'Root.J': unknown output signal 'Root::nope'"},
      {"unknown wrt", "J", "y", "unknown", "Invalid system Jacobian query 'Root.J': unknown wrt signal 'Root::nope'"},
      {"stale output", "J", "stale", "flag", "Invalid system Jacobian query 'Root.J': stale output metadata for 'Root::u'"},
      {"stale wrt", "J", "flag", "stale", "Invalid system Jacobian query 'Root.J': stale wrt metadata for 'Root::u'"},
      {"bool", "J", "y", "flag", "Invalid system Jacobian query 'Root.J': output and wrt must both have Float dtype"},
      {"so3 storage", "J", "bad", "u",
       "Invalid manifold: SO3 states must use dim=(4,) unit-quaternion or dim=(3, 3) rotation-matrix storage, got "
       "Vector(3)."},
      {"overflow", "J", "huge", "u",
       "Invalid system Jacobian query 'Root.J': the element count of Root.p::huge does not fit in 64 bits"},
      {"vector", "J1", "y", "u", "ok"},
      {"quaternion", "J2", "quat", "s", "ok"},
  };
  for (const JacobianCase& c : cases) {
    EXPECT_EQ(outcome(declare_jacobian(b, sig.at(c.output), sig.at(c.wrt), c.query_name)), c.expected) << c.name;
  }
  const BlockIr& j1 = b.ir().blocks.at("Root.J1");
  // y is a 3-vector and u a 2-vector, so the result is 3x2.
  EXPECT_EQ(j1.outputs.at("value").port.dim, Dimension::matrix(3, 2));
  EXPECT_EQ(j1.outputs.at("value").port.description(), "d(Root.p::y) / d(Root::u) in tangent coordinates");
  const BlockIr& j2 = b.ir().blocks.at("Root.J2");
  // The SO3 quaternion output of dim 4 gives 3 tangent rows, and scalar s gives 1 column.
  EXPECT_EQ(j2.outputs.at("value").port.dim, Dimension::matrix(3, 1));
  ASSERT_TRUE(j2.jacobian);
  EXPECT_EQ(j2.jacobian->output_dim, Dimension::vector(4));
  EXPECT_EQ(j2.jacobian->output_manifold, Manifold::SO3);
  EXPECT_EQ(j2.jacobian->output_representation, SO3Representation::Quaternion);
  EXPECT_EQ(j2.jacobian->wrt_representation, std::nullopt);
  // The block config is the serialized Jacobian record.
  EXPECT_EQ(j2.config, *j2.jacobian->to_value());
  // Every query here was named, refused ones included, so no synthetic number was used.
  EXPECT_EQ(b.synthetic_counter(), 0u);
}

// A port signal as output keeps its own shape in the stored node, so
// validation sees the declared shape differ from it.
TEST(Declarations, AWronglyShapedOutputReachesValidation) {
  IrBuilder b = in_state("system");
  ASSERT_TRUE(b.begin_block("p", "T").ok());
  const SignalRecord x = declared(b, PortRole::State, port("x", Dimension::vector(2)));
  ASSERT_TRUE(declare_port(b, PortRole::Output, [&] {
                PortArgs y = port("y", Dimension::vector(3));
                y.output_expr = x.to_expr_node();
                return y;
              }()).ok());
  ASSERT_TRUE(b.end_block().ok());
  ASSERT_TRUE(b.end_system(*std::make_unique<bool>()).ok());
  // kOutputDim must be among the diagnostics of the finalized IR, not necessarily the only one.
  const std::vector<Diagnostic> found = validate(*b.finalize());
  EXPECT_TRUE(std::any_of(found.begin(), found.end(), [](const Diagnostic& d) { return d.code == check_code::kOutputDim; }));
}

// A second resource on the same path replaces the first. The map keeps one entry equal to the
// second, and the handle reports its name, kind and 3-vector output dim.
TEST(Declarations, ResourcesReplaceOnTheSamePath) {
  IrBuilder b = in_state("block");
  ResourceIr first;
  first.path = "table";
  first.name = "a";
  ResourceIr second = first;
  second.name = "b";
  second.output_dim = Dimension::vector(3);
  (void)declare_resource(b, first);
  const ResourceRecord handle = declare_resource(b, second);
  EXPECT_EQ(handle, (ResourceRecord{"table", "b", ResourceKind::Interpolator, Dimension::vector(3)}));
  EXPECT_EQ(b.ir().resources.size(), 1u);
  EXPECT_EQ(b.ir().resources.at("table"), second);
}

}  // namespace
}  // namespace kestavo
