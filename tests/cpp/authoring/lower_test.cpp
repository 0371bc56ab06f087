/*
 * Checks the lowering of authored expressions into synthetic expression blocks. Small builders
 * make signal references, operations and index entries with every field derived from the name, so
 * a copied or dropped field shows up in an equality check. collect_signal_refs gathers each
 * referenced path's recorded uses, and substitute_signal_refs rewrites mapped references.
 * auto_expr_block checks those uses against an IrSignalIndex, gives each path one numbered input
 * and rewrites the tree, and synth_to_block_ir turns that result into a block and its connections.
 * The tests follow this chain, the order in which errors win, and very deep or heavily shared
 * trees.
 */
#include "authoring/lower.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "testing/expr_test_support.hpp"
#include "testing/small_stack.hpp"

namespace kestavo {
namespace {

using test::call;
using test::literal;
using test::M;
using test::S;
using test::V;

// A reference as the authoring layer records it: every field filled.
ExprNode ref(std::string path, Dimension dim, DType dtype = DType::Float, SignalKind kind = SignalKind::Output,
             std::optional<ExprNode> attached = std::nullopt) {
  // The name is the text after the last ':'. With no ':', rfind gives npos, npos + 1 wraps to 0
  // and the whole path becomes the name, so "" gives an empty name. Unit, description and expr_id
  // are all derived from the name, so a test can tell which reference a field came from.
  ExprNode::Signal s;
  s.name = path.substr(path.rfind(':') + 1);
  s.path = std::move(path);
  s.signal_kind = kind;
  s.dim = dim;
  s.dtype = dtype;
  s.unit = "unit of " + s.name;
  s.description = "about " + s.name;
  s.expr = std::move(attached);
  s.expr_id = "id-" + s.name;
  return ExprNode(std::move(s));
}

// An operation stating its result, as the authoring layer builds one.
ExprNode op(std::string name, std::vector<ExprNode> args, Dimension shape, DType dtype = DType::Float,
            ExprNode::Kwargs kwargs = {}) {
  // Shape and dtype are stated here, not inferred, and auto_expr_block takes them as given, as the
  // M(7, 7) case below checks.
  ExprNode::Expr e;
  e.op = std::move(name);
  e.args = std::move(args);
  e.kwargs = std::move(kwargs);
  e.shape = shape;
  e.dtype = dtype;
  e.expr_id = "op-" + e.op;
  return ExprNode(std::move(e));
}

// An expression-kind signal named "tmp" with no path set, wrapping an expression. Collection and
// rewriting reach into that expression, while the rewrite keeps the wrapper itself unchanged.
ExprNode expr_signal(ExprNode expr, Dimension dim) {
  ExprNode::Signal s;
  s.name = "tmp";
  s.signal_kind = SignalKind::Expr;
  s.dim = dim;
  s.expr = std::move(expr);
  s.expr_id = "id-tmp";
  return ExprNode(std::move(s));
}

// An index entry as declared in the system IR. Its unit and description ("declared unit y") differ
// from those a reference records ("unit of y"), so the tests can see that input ports take the
// declaration's texts.
SignalMetadata meta(std::string path, Dimension dim, DType dtype, std::optional<Manifold> manifold, SignalKind kind) {
  SignalMetadata m;
  m.port.path = std::move(path);
  m.port.name = m.port.path.substr(m.port.path.rfind(':') + 1);
  m.port.dim = dim;
  m.port.dtype = dtype;
  m.port.set_unit("declared unit " + m.port.name);
  m.port.set_description("declared " + m.port.name);
  m.kind = kind;
  m.manifold = manifold;
  return m;
}

// Five inserts cover four paths: Root.dup::y is declared twice with different shapes and kinds,
// which auto_expr_block reports as ambiguous. Root.b::y is the only Bool entry and Root.q::q the
// only SO3 one, so an input port shows where its dtype and manifold came from.
IrSignalIndex make_index() {
  IrSignalIndex index;
  index.insert(meta("Root.a::y", V(3), DType::Float, std::nullopt, SignalKind::Output));
  index.insert(meta("Root.b::y", S(), DType::Bool, Manifold::Euclidean, SignalKind::Output));
  index.insert(meta("Root.q::q", V(4), DType::Float, Manifold::SO3, SignalKind::State));
  index.insert(meta("Root.dup::y", S(), DType::Float, std::nullopt, SignalKind::Output));
  index.insert(meta("Root.dup::y", V(2), DType::Float, std::nullopt, SignalKind::Input));
  return index;
}

// The block path that auto_expr_block forms by joining parent "Root" and name "_expr_connect_3"
// with ".".
constexpr const char* kBlock = "Root._expr_connect_3";

// Walk order is args first, then kwargs by key, so "a" (V(5)) is met before "z" (V(4)) and
// Root.b::y lists V(3), V(5), V(4). The Output reference Root.out::y is recorded, but its attached
// Root.hidden::z is not. The empty-path Input reference and the Const reference are not recorded
// themselves, while their attached Root.c::w uses are.
TEST(CollectSignalRefs, UsesPerPathInWalkOrder) {
  const ExprNode tree = op("add",
                           {ref("Root.b::y", V(3)),
                            expr_signal(op("neg", {ref("Root.a::y", V(2), DType::Bool)}, V(2)), V(2)),
                            ref("Root.out::y", S(), DType::Float, SignalKind::Output, ref("Root.hidden::z", S())),
                            ref("", S(), DType::Float, SignalKind::Input, ref("Root.c::w", M(2, 2))),
                            ref("Root.k::c", S(), DType::Float, SignalKind::Const, ref("Root.c::w", S()))},
                           V(3), DType::Float, [] {
                             ExprNode::Kwargs k;
                             k.emplace("z", ref("Root.b::y", V(4)));
                             k.emplace("a", ref("Root.b::y", V(5)));
                             return k;
                           }());
  SignalRefTable table;
  collect_signal_refs(tree, table);
  const SignalRefTable expected = {
      {"Root.a::y", {{V(2), DType::Bool}}},
      {"Root.b::y", {{V(3), DType::Float}, {V(5), DType::Float}, {V(4), DType::Float}}},
      {"Root.c::w", {{M(2, 2), DType::Float}, {S(), DType::Float}}},
      {"Root.out::y", {{S(), DType::Float}}},
  };
  EXPECT_EQ(table, expected);

  // A tree without sharing gives one use per occurrence; a node shared by
  // two parents is met once.
  const ExprNode x = ref("Root.a::y", V(3));
  SignalRefTable shared;
  collect_signal_refs(op("add", {x, x}, V(3)), shared);
  EXPECT_EQ(shared, (SignalRefTable{{"Root.a::y", {{V(3), DType::Float}}}}));
  SignalRefTable separate;
  collect_signal_refs(op("add", {ref("Root.a::y", V(3)), ref("Root.a::y", V(3))}, V(3)), separate);
  EXPECT_EQ(separate, (SignalRefTable{{"Root.a::y", {{V(3), DType::Float}, {V(3), DType::Float}}}}));
}

// A mapped reference becomes an Input signal at the new path. It is named after the text past the
// new path's last ':', and keeps its dim, dtype, unit, description and expr_id. Attached
// expressions and kwargs are rewritten too. Unmapped references, literals, resources and index
// nodes come back equal to the source.
TEST(SubstituteSignalRefs, RewritesMappedSignalsOnly) {
  // "noseparator" has no ':', so the rewritten name is the whole path.
  const SubstitutionMap map = {{"Root.a::y", "Root.blk::in0"}, {"Root.b::y", "noseparator"}};
  ExprNode::Kwargs kw;
  kw.emplace("w", ref("Root.b::y", S(), DType::Bool, SignalKind::State));
  const ExprNode resource(ExprNode::Resource{"Root.t", "t", ResourceKind::Interpolator, V(2)});
  const ExprNode tree =
      op("where",
         {ref("Root.a::y", V(3), DType::Float, SignalKind::Output, ref("Root.b::y", S())),
          expr_signal(op("neg", {ref("Root.a::y", V(3))}, V(3)), V(3)), ref("Root.other::y", V(3)),
          test::list({literal(JsonValue(2.0)), resource, test::index({IndexItem::integer(1)})})},
         V(3), DType::Float, kw);
  const ExprNode result = substitute_signal_refs(tree, map);

  // Builds an expected rewritten reference: new path and name, kind Input, the old reference's dim
  // and dtype, and texts and expr_id still derived from the old name "y".
  auto replaced = [](std::string path, std::string name, Dimension dim, DType dtype, const char* old_name,
                     std::optional<ExprNode> attached) {
    ExprNode::Signal s;
    s.name = std::move(name);
    s.path = std::move(path);
    s.signal_kind = SignalKind::Input;
    s.dim = dim;
    s.dtype = dtype;
    s.unit = std::string("unit of ") + old_name;
    s.description = std::string("about ") + old_name;
    s.expr = std::move(attached);
    s.expr_id = std::string("id-") + old_name;
    return ExprNode(std::move(s));
  };
  const ExprNode in_b = replaced("noseparator", "noseparator", S(), DType::Float, "y", std::nullopt);
  ExprNode::Kwargs expected_kw;
  // The kwarg was a State reference with dtype Bool; the rewrite sets its kind to Input and keeps
  // Bool.
  expected_kw.emplace("w", replaced("noseparator", "noseparator", S(), DType::Bool, "y", std::nullopt));
  // Copying the source root keeps op, shape, dtype and expr_id, so only args and kwargs need
  // replacing.
  ExprNode::Expr expected_root = tree.as_expr();
  expected_root.args = {
      replaced("Root.blk::in0", "in0", V(3), DType::Float, "y", in_b),
      expr_signal(op("neg", {replaced("Root.blk::in0", "in0", V(3), DType::Float, "y", std::nullopt)}, V(3)), V(3)),
      ref("Root.other::y", V(3)),
      test::list({literal(JsonValue(2.0)), resource, test::index({IndexItem::integer(1)})})};
  expected_root.kwargs = std::move(expected_kw);
  EXPECT_TRUE(result == ExprNode(std::move(expected_root)));

  // Nothing mapped: an equal tree.
  EXPECT_TRUE(substitute_signal_refs(tree, {}) == tree);

  // A shared subtree is rewritten once and stays shared.
  const ExprNode x = ref("Root.a::y", V(3));
  const ExprNode twice = substitute_signal_refs(op("add", {x, x}, V(3)), map);
  // Equal identities mean both arguments are one node, not two equal copies.
  EXPECT_EQ(twice.as_expr().args[0].identity(), twice.as_expr().args[1].identity());
  EXPECT_EQ(twice.as_expr().args[0].as_signal().path, "Root.blk::in0");
}

// Inputs are numbered by the byte order of their source paths, not by first appearance. Root.a::y
// sorts before Root.b::y ('a' < 'b'), so it becomes in0 even though Root.b::y comes first, and the
// three reads of Root.a::y share that one input.
TEST(AutoExprBlock, OneInputPerPathInByteOrder) {
  const IrSignalIndex index = make_index();
  // B before A in the expression; A read three times.
  const ExprNode tree = op("where",
                           {ref("Root.b::y", S(), DType::Bool), ref("Root.a::y", V(3)),
                            op("add", {ref("Root.a::y", V(3)), ref("Root.a::y", V(3))}, V(3))},
                           V(3), DType::Float);
  const Result<SyntheticExprBlock> made = auto_expr_block("_expr_connect_3", "Root", tree, index);
  ASSERT_TRUE(made.ok()) << made.error().message();
  const SyntheticExprBlock& b = *made;
  EXPECT_EQ(b.path, "Root._expr_connect_3");
  EXPECT_EQ(b.type_id, "Expr");
  EXPECT_EQ(b.output_dim, V(3));
  EXPECT_EQ(b.output_dtype, DType::Float);
  ASSERT_EQ(b.inputs.size(), 2u);

  // An input port takes dim, dtype, unit, description and manifold from the index declaration, not
  // from the reference. Its kind becomes Input and its path is the block path + "::" + port name.
  PortIr in0;
  in0.port.name = "in0";
  in0.port.path = "Root._expr_connect_3::in0";
  in0.port.dim = V(3);
  in0.port.dtype = DType::Float;
  in0.port.set_unit("declared unit y");
  in0.port.set_description("declared y");
  in0.signal_kind = SignalKind::Input;
  // in1 copies in0 and overrides only the fields that differ; in0 has no manifold because
  // Root.a::y declares none.
  PortIr in1 = in0;
  in1.port.name = "in1";
  in1.port.path = "Root._expr_connect_3::in1";
  in1.port.dim = S();
  in1.port.dtype = DType::Bool;
  in1.manifold = Manifold::Euclidean;
  EXPECT_EQ(b.inputs[0], (SyntheticExprInput{in0, "Root.a::y"}));
  EXPECT_EQ(b.inputs[1], (SyntheticExprInput{in1, "Root.b::y"}));
  // The block's tree is exactly substitute_signal_refs applied with each source path mapped to its
  // input port path.
  EXPECT_TRUE(b.expr == substitute_signal_refs(tree, {{"Root.a::y", in0.port.path}, {"Root.b::y", in1.port.path}}));
  const auto& args = b.expr.as_expr().args;
  EXPECT_EQ(args[0].as_signal().path, in1.port.path);
  EXPECT_EQ(args[1].as_signal().path, in0.port.path);
  EXPECT_EQ(args[2].as_expr().args[0].as_signal().path, in0.port.path);
  EXPECT_EQ(args[2].as_expr().args[1].as_signal().path, in0.port.path);
}

// Output dim and dtype come from the rewritten root's stated metadata, whether the root is an
// operation, a literal or a signal, and no inference runs. A list or index root, or an operation
// lacking either field, fails with MissingExpressionMetadata.
TEST(AutoExprBlock, OutputMetadataFromTheRewrittenRoot) {
  const IrSignalIndex index = make_index();
  struct Case {
    const char* title;
    ExprNode expr;
    std::optional<std::pair<Dimension, DType>> output;  // none: MissingExpressionMetadata
    std::size_t inputs;
  };
  // no_shape has a dtype but no shape; no_dtype copies it, drops the dtype and gains a shape, so
  // each one lacks exactly one field.
  ExprNode::Expr no_shape;
  no_shape.op = "add";
  no_shape.args = {literal(JsonValue(1.0)), literal(JsonValue(2.0))};
  no_shape.dtype = DType::Float;
  ExprNode::Expr no_dtype = no_shape;
  no_dtype.dtype.reset();
  no_dtype.shape = S();
  // Only the signal root and the single-reference neg tree count an input; trees of literals count
  // none.
  const std::vector<Case> cases = {
      {"literals only: no inputs, the root's stated metadata",
       op("add", {literal(JsonValue(1.0)), literal(JsonValue(2.0))}, M(2, 2), DType::Bool), std::pair{M(2, 2), DType::Bool}, 0},
      {"a literal root", literal(JsonValue(1.0), V(5), DType::Bool), std::pair{V(5), DType::Bool}, 0},
      {"a signal root", ref("Root.b::y", S(), DType::Bool), std::pair{S(), DType::Bool}, 1},
      {"no inference: a stated shape that inference would refuse is taken",
       op("neg", {ref("Root.a::y", V(3))}, M(7, 7)), std::pair{M(7, 7), DType::Float}, 1},
      {"an operation without shape", ExprNode(no_shape), std::nullopt, 0},
      {"an operation without element type", ExprNode(no_dtype), std::nullopt, 0},
      {"a list root", test::list({literal(JsonValue(1.0))}), std::nullopt, 0},
      {"an index root", test::index({IndexItem::integer(0)}), std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const Result<SyntheticExprBlock> made = auto_expr_block("_expr_connect_3", "Root", c.expr, index);
    if (c.output) {
      ASSERT_TRUE(made.ok()) << c.title << ": " << made.error().message();
      EXPECT_EQ(made->output_dim, c.output->first) << c.title;
      EXPECT_EQ(made->output_dtype, c.output->second) << c.title;
      EXPECT_EQ(made->inputs.size(), c.inputs) << c.title;
    } else {
      ASSERT_FALSE(made.ok()) << c.title;
      EXPECT_EQ(made.error().kind(), KestavoError::Kind::MissingExpressionMetadata) << c.title;
      // The message names the full block path, with the parent joined to the name by ".".
      EXPECT_EQ(made.error().message(),
                "Cannot determine output dimension or dtype for synthetic expression block 'Root._expr_connect_3'")
          << c.title;
      EXPECT_EQ(made.error().code(), "kestavo::lower::missing_expression_metadata") << c.title;
    }
  }
}

// Referenced paths are checked in byte order, and the first failing path decides: "Root.a" <
// "Root.b" < "Root.dup" < "Root.q" < "Root.zzz". Within one path, ambiguity is checked before
// metadata. Every signal error comes before missing root metadata.
TEST(AutoExprBlock, FailuresAndTheirPrecedence) {
  const IrSignalIndex index = make_index();
  struct Case {
    const char* title;
    ExprNode expr;
    KestavoError::Kind kind;
    std::string message;
    std::string code;
  };
  const std::string unknown_code = "kestavo::lower::unknown_expression_signal";
  const std::string ambiguous_code = "kestavo::lower::ambiguous_expression_signal";
  const std::string mismatch_code = "kestavo::lower::expression_signal_metadata_mismatch";
  // For a mismatch, a path's uses are compared with the declaration in walk order and the first
  // differing use is reported. For Root.q::q, V(4)/Float matches, V(4)/Bool differs and is
  // reported, and M(2, 2) is never reached.
  const std::vector<Case> cases = {
      {"an undeclared signal", op("neg", {ref("Root.zzz::y", S())}, S()), KestavoError::Kind::UnknownExpressionSignal,
       "Expression references unknown signal 'Root.zzz::y' while creating 'Root._expr_connect_3'", unknown_code},
      {"a signal declared twice, though the index holds one entry", op("neg", {ref("Root.dup::y", S())}, S()),
       KestavoError::Kind::AmbiguousExpressionSignal,
       "Signal 'Root.dup::y' is declared more than once while creating 'Root._expr_connect_3'", ambiguous_code},
      {"recorded shape differs from the declaration", op("neg", {ref("Root.q::q", V(3))}, V(3)),
       KestavoError::Kind::ExpressionSignalMetadataMismatch,
       "Expression metadata for 'Root.q::q' does not match SystemIR: expression has Vector(3)/Float, declaration has "
       "Vector(4)/Float",
       mismatch_code},
      {"the first differing use decides",
       op("clip", {ref("Root.q::q", V(4)), ref("Root.q::q", V(4), DType::Bool), ref("Root.q::q", M(2, 2))}, V(4)),
       KestavoError::Kind::ExpressionSignalMetadataMismatch,
       "Expression metadata for 'Root.q::q' does not match SystemIR: expression has Vector(4)/Bool, declaration has "
       "Vector(4)/Float",
       mismatch_code},
      {"the first path in byte order decides: a mismatch before an ambiguity and an unknown",
       op("clip", {ref("Root.zzz::y", S()), ref("Root.dup::y", S()), ref("Root.a::y", V(2))}, S()),
       KestavoError::Kind::ExpressionSignalMetadataMismatch,
       "Expression metadata for 'Root.a::y' does not match SystemIR: expression has Vector(2)/Float, declaration has "
       "Vector(3)/Float",
       mismatch_code},
      {"an ambiguity before an unknown", op("add", {ref("Root.zzz::y", S()), ref("Root.dup::y", S())}, S()),
       KestavoError::Kind::AmbiguousExpressionSignal,
       "Signal 'Root.dup::y' is declared more than once while creating 'Root._expr_connect_3'", ambiguous_code},
      {"an unknown before a later mismatch", op("add", {ref("Root.q::q", S()), ref("Root.b::x", S())}, S()),
       KestavoError::Kind::UnknownExpressionSignal,
       "Expression references unknown signal 'Root.b::x' while creating 'Root._expr_connect_3'", unknown_code},
      {"within one path, ambiguity before mismatch", op("neg", {ref("Root.dup::y", M(9, 9))}, S()),
       KestavoError::Kind::AmbiguousExpressionSignal,
       "Signal 'Root.dup::y' is declared more than once while creating 'Root._expr_connect_3'", ambiguous_code},
      {"signal errors before missing metadata", test::list({ref("Root.zzz::y", S())}),
       KestavoError::Kind::UnknownExpressionSignal,
       "Expression references unknown signal 'Root.zzz::y' while creating 'Root._expr_connect_3'", unknown_code},
  };
  for (const Case& c : cases) {
    const Result<SyntheticExprBlock> made = auto_expr_block("_expr_connect_3", "Root", c.expr, index);
    ASSERT_FALSE(made.ok()) << c.title;
    EXPECT_EQ(made.error().kind(), c.kind) << c.title;
    EXPECT_EQ(made.error().message(), c.message) << c.title;
    EXPECT_EQ(made.error().code(), c.code) << c.title;
  }

  // An empty index knows nothing.
  const Result<SyntheticExprBlock> none =
      auto_expr_block("n", "Root.sub", op("neg", {ref("Root.a::y", V(3))}, V(3)), IrSignalIndex{});
  // With parent "Root.sub" and name "n" the block path is "Root.sub.n", as the message shows.
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "Expression references unknown signal 'Root.a::y' while creating 'Root.sub.n'");
}

// A root that is an expression signal stays one, keeping kind Expr and name "tmp". Only the
// reference inside its expression moves, to the input path "Root.e::in0".
TEST(AutoExprBlock, ExpressionSignalsStayWithTheirExpressionRewritten) {
  const IrSignalIndex index = make_index();
  const ExprNode tree = expr_signal(op("neg", {ref("Root.a::y", V(3))}, V(3)), V(3));
  const Result<SyntheticExprBlock> made = auto_expr_block("e", "Root", tree, index);
  ASSERT_TRUE(made.ok());
  ASSERT_EQ(made->inputs.size(), 1u);
  EXPECT_EQ(made->inputs[0].source, "Root.a::y");
  const ExprNode::Signal& root = made->expr.as_signal();
  EXPECT_EQ(root.signal_kind, SignalKind::Expr);
  EXPECT_EQ(root.name, "tmp");
  EXPECT_EQ(root.expr->as_expr().args[0].as_signal().path, "Root.e::in0");
}

// The block name is the last '.'-separated segment of the path, and config is an empty object.
// Each input becomes a PortDecl keyed by port name, with kind and manifold copied and expr_id and
// default_value dropped. The single output "out" takes output_dim and output_dtype, kind Output,
// manifold Euclidean and no texts, and holds the expression; every other collection stays empty.
TEST(SynthToBlockIr, EveryField) {
  SyntheticExprBlock synthetic;
  synthetic.path = "Root.sub._expr_connect_3";
  synthetic.type_id = "Expr";
  synthetic.expr = op("add", {ref("Root.sub._expr_connect_3::in0", V(4)), ref("Root.sub._expr_connect_3::in1", V(4))},
                      V(4), DType::Bool);
  synthetic.output_dim = V(4);
  synthetic.output_dtype = DType::Bool;
  for (int i = 0; i < 2; ++i) {
    SyntheticExprInput input;
    input.port.port.name = "in" + std::to_string(i);
    input.port.port.path = "Root.sub._expr_connect_3::" + input.port.port.name;
    input.port.port.dim = i == 0 ? V(4) : M(2, 2);
    input.port.port.dtype = i == 0 ? DType::Bool : DType::Float;
    input.port.port.set_unit("u" + std::to_string(i));
    input.port.port.set_description("d" + std::to_string(i));
    input.port.signal_kind = SignalKind::Input;
    if (i == 0) input.port.manifold = Manifold::SO3;
    // Fields the declaration does not carry.
    input.port.expr_id = "ignored";
    input.port.default_value = JsonValue(3.0);
    input.source = i == 0 ? "Root.src::q" : "Root.src::m";
    synthetic.inputs.push_back(std::move(input));
  }

  // Connections run from each input's source to its port path, in input order.
  const auto [block, connections] = synth_to_block_ir(synthetic);
  EXPECT_EQ(block.name, "_expr_connect_3");
  EXPECT_EQ(block.type_id, "Expr");
  EXPECT_EQ(block.config, JsonValue(JsonValue::Object{}));
  PortDecl in0;
  in0.port.name = "in0";
  in0.port.path = "Root.sub._expr_connect_3::in0";
  in0.port.dim = V(4);
  in0.port.dtype = DType::Bool;
  in0.port.set_description("d0");
  in0.port.set_unit("u0");
  in0.kind = SignalKind::Input;
  in0.manifold = Manifold::SO3;
  PortDecl in1;
  in1.port.name = "in1";
  in1.port.path = "Root.sub._expr_connect_3::in1";
  in1.port.dim = M(2, 2);
  in1.port.dtype = DType::Float;
  in1.port.set_description("d1");
  in1.port.set_unit("u1");
  in1.kind = SignalKind::Input;
  EXPECT_EQ(block.inputs, (PortDeclMap{{"in0", in0}, {"in1", in1}}));
  PortDecl out;
  out.port.name = "out";
  out.port.path = "Root.sub._expr_connect_3::out";
  out.port.dim = V(4);
  out.port.dtype = DType::Bool;
  out.kind = SignalKind::Output;
  out.manifold = Manifold::Euclidean;
  EXPECT_EQ(block.outputs, (PortDeclMap{{"out", out}}));
  ASSERT_EQ(block.output_exprs.size(), 1u);
  EXPECT_TRUE(block.output_exprs.at("out") == synthetic.expr);
  EXPECT_TRUE(block.states.empty());
  EXPECT_TRUE(block.discrete_states.empty());
  EXPECT_TRUE(block.params.empty());
  EXPECT_TRUE(block.dynamics.empty());
  EXPECT_TRUE(block.next_step.empty());
  EXPECT_TRUE(block.constraints.empty());
  EXPECT_TRUE(block.effects.empty());
  EXPECT_TRUE(block.effect_output_paths.empty());
  EXPECT_FALSE(block.jacobian.has_value());
  EXPECT_EQ(connections, (std::vector<ConnectionIr>{{"Root.src::q", "Root.sub._expr_connect_3::in0"},
                                                    {"Root.src::m", "Root.sub._expr_connect_3::in1"}}));

  // A path without "." is the name; no inputs, no connections.
  SyntheticExprBlock bare;
  bare.path = "plain";
  bare.type_id = "Expr";
  bare.expr = literal(JsonValue(1.0));
  const auto [bare_block, bare_connections] = synth_to_block_ir(bare);
  EXPECT_EQ(bare_block.name, "plain");
  EXPECT_TRUE(bare_block.inputs.empty());
  EXPECT_TRUE(bare_connections.empty());
  EXPECT_EQ(bare_block.outputs.at("out").port.path, "plain::out");
}

// Root.a::y sorts before Root.q::q, so it is in0 and Root.q::q is in1. The ports keep each
// declaration's manifold, the output is Euclidean, and the connections follow input order.
TEST(AutoExprBlock, NamesAndManifoldsThroughToTheBlock) {
  const IrSignalIndex index = make_index();
  const ExprNode tree = op("add", {ref("Root.q::q", V(4)), ref("Root.a::y", V(3))}, V(4));
  const Result<SyntheticExprBlock> made = auto_expr_block("_expr_connect_3", "Root", tree, index);
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(made->path, kBlock);
  const auto [block, connections] = synth_to_block_ir(*made);
  EXPECT_EQ(block.name, "_expr_connect_3");
  EXPECT_EQ(block.outputs.at("out").port.path, "Root._expr_connect_3::out");
  EXPECT_EQ(block.outputs.at("out").manifold, Manifold::Euclidean);
  EXPECT_EQ(block.inputs.at("in0").manifold, std::nullopt);  // Root.a::y declares none
  EXPECT_EQ(block.inputs.at("in1").manifold, Manifold::SO3);
  EXPECT_EQ(connections, (std::vector<ConnectionIr>{{"Root.a::y", "Root._expr_connect_3::in0"},
                                                    {"Root.q::q", "Root._expr_connect_3::in1"}}));
}

// Both trees would stall a rewrite that recursed once per level or revisited shared nodes. The
// chain is kPastRecursionDepth levels deep and runs inside test::run_on_iterative_stack. Forty
// doublings give 2^40 root-to-leaf paths over only 41 distinct nodes.
TEST(AutoExprBlock, DeepAndSharedExpressions) {
  const IrSignalIndex index = make_index();

  // s = s + x, deeper than a recursive rewrite could go.
  const ExprNode x = ref("Root.a::y", V(3));
  test::run_on_iterative_stack([&] {
    ExprNode s = x;
    for (std::size_t i = 0; i < test::kPastRecursionDepth; ++i) s = op("add", {s, x}, V(3));
    const Result<SyntheticExprBlock> chain = auto_expr_block("chain", "Root", s, index);
    ASSERT_TRUE(chain.ok());
    ASSERT_EQ(chain->inputs.size(), 1u);
    // A loop walks the result so that the check itself does not recurse; at each level args[1] is
    // the input and args[0] leads one level down.
    const ExprNode* node = &chain->expr;
    std::size_t depth = 0;
    while (node->is_expr()) {
      EXPECT_EQ(node->as_expr().args[1].as_signal().path, "Root.chain::in0");
      node = &node->as_expr().args[0];
      ++depth;
    }
    EXPECT_EQ(depth, test::kPastRecursionDepth);
    EXPECT_EQ(node->as_signal().path, "Root.chain::in0");
  });

  // x = x + x, forty times: the rewrite shares as the source does.
  ExprNode y = x;
  for (int i = 0; i < 40; ++i) y = op("add", {y, y}, V(3));
  const Result<SyntheticExprBlock> shared = auto_expr_block("shared", "Root", y, index);
  ASSERT_TRUE(shared.ok());
  ASSERT_EQ(shared->inputs.size(), 1u);
  const ExprNode* node = &shared->expr;
  // args[0] and args[1] are the same node at every level, so the sharing survived the rewrite.
  for (int level = 0; level < 40; ++level) {
    const auto& args = node->as_expr().args;
    ASSERT_EQ(args[0].identity(), args[1].identity());
    node = &args[0];
  }
  EXPECT_EQ(node->as_signal().path, "Root.shared::in0");

  // The error path also copes with a 2^40-path shared tree and still reports the unknown signal.
  ExprNode z = ref("Root.zzz::y", S());
  for (int i = 0; i < 40; ++i) z = op("add", {z, z}, S());
  const Result<SyntheticExprBlock> unknown = auto_expr_block("u", "Root", z, index);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().kind(), KestavoError::Kind::UnknownExpressionSignal);
}

}  // namespace
}  // namespace kestavo
