/*
 * Tests the expression tree's node type: each variant keeps what it was built with, copies act as
 * deep copies, and equality compares every field of every variant, checked against the record
 * layouts so that no field lacks a case. Other tests cover which signal paths a tree reads, with
 * and without following outputs; shared subtrees and very deep chains, which must be handled
 * without per-path work or native recursion; and metadata kept on built operation nodes, which
 * must match infer_operation_meta and any stated shape and dtype. Parts held by only some nodes,
 * such as refusals, sizes beyond 32 bits and keyword arguments, are checked through copies, moves
 * and the loss of every other handle. The helpers ref_paths, fields_of and alike_but are shared by
 * several tests.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "testing/expr_test_support.hpp"
#include "ir/expr.hpp"
#include "ir/expr_record.hpp"
#include "ir/infer.hpp"
#include "ir/op_table.hpp"
#include "ir/refs.hpp"
#include "testing/small_stack.hpp"

namespace kestavo {
namespace {

using namespace kestavo::test;
using Paths = std::set<std::string>;

// The paths `node` reads, as signal_ref_path_views gives them: each once.
Paths ref_paths(const ExprNode& node, bool follow_outputs) {
  // The views are gathered into a set so that cases can name the expected paths without regard to
  // the order the walk reports them in.
  const std::vector<std::string_view> views = signal_ref_path_views(node, follow_outputs);
  const Paths paths(views.begin(), views.end());
  // This size check enforces "each once": a path reported twice collapses to one entry in the set,
  // which would leave the set smaller than the view list.
  EXPECT_EQ(paths.size(), views.size());
  return paths;
}

TEST(ExprTree, VariantsKeepTheirFields) {
  ExprNode::Expr e;
  e.op = "add";
  e.args = {signal(S(), DType::Float, "Root.b::u"), signal(S(), DType::Float, "Root.b::v")};
  e.kwargs.emplace("axis", literal(1));
  e.shape = V(3);
  e.expr_id = "e7";
  const ExprNode node(e);
  ASSERT_TRUE(node.is_expr());
  EXPECT_EQ(node.as_expr().op, "add");
  EXPECT_EQ(node.as_expr().args[1].as_signal().path, "Root.b::v");
  // Keyword values are whole nodes, so the literal is reached through as_literal rather than
  // compared as a raw JsonValue.
  EXPECT_EQ(node.as_expr().kwargs.at("axis").as_literal().value, JsonValue(1));
  EXPECT_EQ(node.as_expr().shape, V(3));
  EXPECT_FALSE(node.as_expr().dtype.has_value());
  EXPECT_EQ(node.as_expr().expr_id, "e7");
  EXPECT_EQ(node.if_signal(), nullptr);

  // at(-1) becomes an integer item and sl(nullopt, 3) a slice whose start stays empty while its
  // stop is 3.
  const ExprNode idx = index({at(-1), sl(std::nullopt, 3)});
  EXPECT_EQ(idx.as_index().items[0], IndexItem::integer(-1));
  EXPECT_EQ(idx.as_index().items[1].stop(), 3);
  EXPECT_FALSE(idx.as_index().items[1].start().has_value());
  // A default-constructed node is an empty list, which is why list({}) compares equal to
  // ExprNode() further down.
  EXPECT_TRUE(ExprNode().is_list());
  EXPECT_TRUE(ExprNode().as_list().items.empty());
}

TEST(ExprTree, TagTexts) {
  const char* want[] = {"list", "index", "expr", "signal", "literal", "resource"};
  // The loop casts 0..5 to ExprNode::Kind, so it depends on the enumerators holding exactly these
  // values in this order.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(name_of(static_cast<ExprNode::Kind>(i)), want[i]);
  EXPECT_EQ(name_of(IndexItem::Kind::Integer), "integer");
  EXPECT_EQ(name_of(IndexItem::Kind::Slice), "slice");
}

TEST(ExprTree, CopiesBehaveAsDeepCopies) {
  ExprNode::Signal out;
  out.name = "y";
  out.path = "Root.b::y";
  out.signal_kind = SignalKind::Output;
  out.expr = call("neg", {signal(S(), DType::Float, "Root.b::u")});
  const ExprNode source(out);
  ExprNode copy = source;
  EXPECT_EQ(copy, source);

  // Changing the copy means building new nodes along the changed path.
  ExprNode::Signal changed = copy.as_signal();
  // The views are converted into owned records here; the new signal and expression built from them
  // replace only the copy's path, and the source keeps its own children.
  ExprNode::Expr inner = changed.expr->as_expr();
  inner.args[0] = signal(V(2), DType::Float, "Root.b::w");
  changed.expr = ExprNode(std::move(inner));
  copy = ExprNode(std::move(changed));

  EXPECT_NE(copy, source);
  EXPECT_EQ(source.as_signal().expr->as_expr().args[0].as_signal().path, "Root.b::u");
  EXPECT_EQ(copy.as_signal().expr->as_expr().args[0].as_signal().path, "Root.b::w");
  // Following outputs reports the paths inside the output's expression, not the output's own path
  // "Root.b::y".
  EXPECT_EQ(ref_paths(source, true), Paths{"Root.b::u"});
  EXPECT_EQ(ref_paths(copy, true), Paths{"Root.b::w"});
}

TEST(ExprTree, DeepEqualityComparesEveryField) {
  auto lit = [](const JsonValue& v) { return literal(v); };
  EXPECT_EQ(call("add", {lit(1), lit(2)}), call("add", {lit(1), lit(2)}));
  // Integer 2 and floating 2.0 are different JsonValues, so literals holding them make the two
  // calls unequal.
  EXPECT_NE(call("add", {lit(1), lit(2)}), call("add", {lit(1), lit(2.0)}));
  EXPECT_NE(call("add", {lit(1)}), call("add", {lit(1), lit(2)}));
  EXPECT_NE(call("add", {lit(1)}), call("sub", {lit(1)}));
  EXPECT_NE(call("f", {}, axis(0)), call("f", {}, axis(1)));
  EXPECT_NE(call("f", {}, axis(0)), call("f", {}));
  EXPECT_NE(index({at(0)}), index({sl(0, std::nullopt)}));
  EXPECT_NE(resource(V(2)), resource(std::nullopt));
  // Both are empty, but a list and an index differ in kind, and kind alone decides.
  EXPECT_NE(list({lit(1)}), index({}));
  EXPECT_EQ(list({}), ExprNode());
}

// Fields by variant and name.
using FieldSet = std::set<std::pair<std::string_view, std::string_view>>;
template <class V>
void add_fields(FieldSet& out) {
  // Each pair is the variant's tag text from name_of and one field name from that record's layout
  // specs, the same form the cases table uses.
  for (const FieldSpec& f : RecordLayout<V>::specs) out.emplace(name_of(RecordFields<V>::kind), f.name);
}
template <class... V>
FieldSet fields_of(const std::tuple<V...>*) {
  FieldSet out;
  (add_fields<V>(out), ...);
  return out;
}

// Two nodes of record `base`, built apart, and one of it changed by `change`.
struct Alike {
  ExprNode base;
  // again is built from the same record as base but separately, so the two are equal in content
  // yet do not share identity.
  ExprNode again;
  ExprNode changed;
};
template <class R>
Alike alike_but(const R& base, void (*change)(R&)) {
  // Only the copy is changed, so base and again stay built from identical records.
  R changed = base;
  change(changed);
  // Every node-valued field, such as args or expr, shares its child nodes among all three results,
  // so a case differs only in the one field its change touches.
  return {ExprNode(base), ExprNode(base), ExprNode(changed)};
}

// Nodes alike in all but one field are unequal, whichever field of whichever
// variant it is (a child node differing counts); built alike, they are equal.
TEST(ExprTree, NodesDifferingInOneFieldAreUnequal) {
  // Every field of every record below is set to a value that is not its default, so that each
  // reset or clear in the cases is a real change.
  const ExprNode u = signal(S(), DType::Float, "Root.b::u");
  ExprNode::Expr e;
  e.op = "add";
  e.args = {u, literal(1)};
  e.kwargs = axis(0);
  e.shape = S();
  e.dtype = DType::Float;
  e.expr_id = "e1";
  ExprNode::Signal s;
  s.name = "x";
  s.path = "Root.b::x";
  s.signal_kind = SignalKind::Output;
  s.dim = S();
  s.dtype = DType::Float;
  s.unit = "m";
  s.description = "place";
  s.expr = call("neg", {u});
  s.expr_id = "e2";
  const ExprNode::List l{{literal(1), u}};
  const ExprNode::Index i{{at(0), sl(1, 3)}};
  const ExprNode::Literal lit{DType::Bool, V(2), JsonValue(JsonValue::Array{JsonValue(1), JsonValue(2)})};
  // Positional: path "Root", name "table", kind Interpolator and output_dim V(2), matching the
  // field names the resource cases change.
  const ExprNode::Resource r{"Root", "table", ResourceKind::Interpolator, V(2)};
  using L = ExprNode::List;
  using I = ExprNode::Index;
  using E = ExprNode::Expr;
  using G = ExprNode::Signal;
  using T = ExprNode::Literal;
  using R = ExprNode::Resource;
  struct Case {
    std::string_view variant;
    std::string_view field;
    Alike nodes;
  };
  const std::vector<Case> cases = {
      {"list", "items", alike_but<L>(l, [](L& x) { x.items.pop_back(); })},
      {"list", "items", alike_but<L>(l, [](L& x) { x.items[0] = literal(2); })},
      {"index", "items", alike_but<I>(i, [](I& x) { x.items[1] = sl(1, 4); })},
      {"expr", "op", alike_but<E>(e, [](E& x) { x.op = "sub"; })},
      {"expr", "args", alike_but<E>(e, [](E& x) { x.args.pop_back(); })},
      {"expr", "args", alike_but<E>(e, [](E& x) { x.args[1] = literal(1.0); })},
      {"expr", "kwargs", alike_but<E>(e, [](E& x) { x.kwargs = axis(1); })},
      {"expr", "kwargs", alike_but<E>(e, [](E& x) { x.kwargs = {}; })},
      {"expr", "kwargs", alike_but<E>(e, [](E& x) {
         // Same value under another key, so the keys themselves must be compared and not only the
         // values.
         ExprNode::Kwargs k;
         k.emplace("axes", literal(0));
         x.kwargs = std::move(k);
       })},
      {"expr", "shape", alike_but<E>(e, [](E& x) { x.shape.reset(); })},
      {"expr", "dtype", alike_but<E>(e, [](E& x) { x.dtype.reset(); })},
      {"expr", "expr_id", alike_but<E>(e, [](E& x) { x.expr_id = "e3"; })},
      {"signal", "name", alike_but<G>(s, [](G& x) { x.name = "y"; })},
      {"signal", "path", alike_but<G>(s, [](G& x) { x.path = "Root.b::y"; })},
      {"signal", "signal_kind", alike_but<G>(s, [](G& x) { x.signal_kind = SignalKind::Expr; })},
      {"signal", "dim", alike_but<G>(s, [](G& x) { x.dim = V(1); })},
      {"signal", "dtype", alike_but<G>(s, [](G& x) { x.dtype = DType::Bool; })},
      {"signal", "unit", alike_but<G>(s, [](G& x) { x.unit.clear(); })},
      {"signal", "description", alike_but<G>(s, [](G& x) { x.description = "places"; })},
      {"signal", "expr", alike_but<G>(s, [](G& x) { x.expr.reset(); })},
      {"signal", "expr", alike_but<G>(s, [](G& x) { x.expr = call("neg", {literal(1)}); })},
      {"signal", "expr_id", alike_but<G>(s, [](G& x) { x.expr_id.reset(); })},
      {"literal", "dtype", alike_but<T>(lit, [](T& x) { x.dtype = DType::Float; })},
      {"literal", "shape", alike_but<T>(lit, [](T& x) { x.shape = M(1, 2); })},
      {"literal", "value",
       alike_but<T>(lit, [](T& x) { x.value = JsonValue(JsonValue::Array{JsonValue(1), JsonValue(2.0)}); })},
      {"resource", "path", alike_but<R>(r, [](R& x) { x.path = "Root.c"; })},
      {"resource", "name", alike_but<R>(r, [](R& x) { x.name = "other"; })},
      // A kind beside the one there is.
      {"resource", "resource_kind", alike_but<R>(r, [](R& x) { x.resource_kind = static_cast<ResourceKind>(1); })},
      {"resource", "output_dim", alike_but<R>(r, [](R& x) { x.output_dim.reset(); })},
  };
  FieldSet covered;
  for (const Case& c : cases) {
    const auto& [base, again, changed] = c.nodes;
    // Distinct identities mean base == again cannot be settled by a shortcut on shared storage;
    // the fields must actually be compared.
    ASSERT_NE(base.identity(), again.identity());
    EXPECT_EQ(base.kind(), changed.kind());
    EXPECT_TRUE(base == again) << c.variant << " " << c.field;
    EXPECT_FALSE(base == changed) << c.variant << " " << c.field;
    // Checked in both directions so that a one-sided comparison would also fail.
    EXPECT_FALSE(changed == base) << c.variant << " " << c.field;
    // Within a tree: the difference is found below an equal parent too.
    EXPECT_FALSE(list({u, base}) == list({u, changed})) << c.variant << " " << c.field;
    covered.emplace(c.variant, c.field);
  }
  // Every field of every variant has a case.
  EXPECT_EQ(covered, fields_of(static_cast<const ExprVariants*>(nullptr)));
}

TEST(ExprTree, SignalRefPaths) {
  const ExprNode u = signal(S(), DType::Float, "Root.b::u");
  const ExprNode p = signal(S(), DType::Float, "Root.b::p", SignalKind::Param);
  // Builds an output signal "Root.b::y" whose expression may be absent, to contrast following and
  // not following outputs.
  auto output = [](std::optional<ExprNode> expr) {
    ExprNode::Signal s;
    s.name = "y";
    s.path = "Root.b::y";
    s.signal_kind = SignalKind::Output;
    s.expr = std::move(expr);
    return ExprNode(std::move(s));
  };
  // Computed signals get no path, so an Expr or Const signal without an expression contributes
  // nothing, whatever the flag.
  auto computed = [](SignalKind kind, std::optional<ExprNode> expr) {
    ExprNode::Signal s;
    s.name = "c";
    s.signal_kind = kind;
    s.expr = std::move(expr);
    return ExprNode(std::move(s));
  };
  struct C {
    std::string what;
    ExprNode node;
    bool follow;
    Paths want;
  };
  // Expr and Const signals are read through even with follow false, the flag reaches outputs
  // nested in expression signals and lists, params and the State, DState, SystemInput and
  // SystemOutput kinds are reported by path, and literals, indexes and resources add nothing.
  const std::vector<C> cases = {
      {"same input twice", call("add", {u, u}), false, {"Root.b::u"}},
      {"output followed", output(call("neg", {u})), true, {"Root.b::u"}},
      {"output not followed", output(call("neg", {u})), false, {"Root.b::y"}},
      {"output without expr followed", output(std::nullopt), true, {}},
      {"output without expr not followed", output(std::nullopt), false, {"Root.b::y"}},
      {"expr signal without expr", computed(SignalKind::Expr, std::nullopt), false, {}},
      {"const signal without expr", computed(SignalKind::Const, std::nullopt), true, {}},
      {"const signal looked through", computed(SignalKind::Const, call("neg", {p})), false, {"Root.b::p"}},
      {"flag passes through expr signals", computed(SignalKind::Expr, call("add", {output(call("neg", {u})), p})),
       true, {"Root.b::u", "Root.b::p"}},
      {"flag passes through lists", call("stack", {list({output(call("neg", {u}))})}), false, {"Root.b::y"}},
      {"literal", literal(1), true, {}},
      {"index", index({at(0)}), true, {}},
      {"resource", resource(V(2)), true, {}},
      {"keyword value", call("resource_call", {}, [&] {
         ExprNode::Kwargs k;
         k.emplace("resource", p);
         return k;
       }()), false, {"Root.b::p"}},
      {"every kind that is read directly", call("f", {signal(S(), DType::Float, "a", SignalKind::State),
                                                     signal(S(), DType::Float, "b", SignalKind::DState),
                                                     signal(S(), DType::Float, "c", SignalKind::SystemInput),
                                                     signal(S(), DType::Float, "d", SignalKind::SystemOutput)}),
       true, {"a", "b", "c", "d"}},
  };
  for (const C& c : cases) EXPECT_EQ(ref_paths(c.node, c.follow), c.want) << c.what;
}

// `x = x + x` forty times: 2^40 paths through 80 nodes. Building, inferring,
// walking and comparing must all see each shared node once.
TEST(ExprTree, SharedSubtreesAreVisitedOnce) {
  // Each round wraps add(x, x) in an expression signal, so each round adds two nodes but doubles
  // the paths; a walk that revisited shared nodes would take on the order of 2^40 steps and never
  // finish.
  auto doubling = [] {
    ExprNode x = signal(V(3), DType::Float, "Root.b::x");
    for (int i = 0; i < 40; ++i) x = expr_signal(call("add", {x, x}), V(3));
    return x;
  };
  const ExprNode a = doubling();
  const ExprNode b = doubling();
  EXPECT_EQ(ref_paths(a, false), Paths{"Root.b::x"});
  EXPECT_TRUE(infer_expr_meta(a).ok());
  // Each add has two V(3) Float arguments, so inference gives V(3) Float at every level.
  EXPECT_EQ(*infer_expr_meta(a).value(), (ExprMetadata{V(3), DType::Float}));
  // a and b share no nodes, so the comparison must also avoid comparing the same pair of subtrees
  // more than once.
  EXPECT_EQ(a, b);
}

// A Python loop of `s = s + x`, shaped as the authoring layer shapes it
// (each operation wrapped in an expression signal): built, inferred,
// walked, compared and destroyed without native recursion.
TEST(ExprTree, DeepChainIsHandledIteratively) {
  test::run_on_iterative_stack([] {
    const ExprNode leaf = signal(V(3), DType::Float, "Root.b::x");
    const ExprNode other = signal(V(3), DType::Float, "Root.b::z");
    ExprNode s = leaf;
    // Only the first, deepest add reads Root.b::z, so the path set checked below holds z only if
    // the walk reaches the bottom of the chain.
    for (std::size_t i = 0; i < test::kPastRecursionDepth; ++i) {
      s = expr_signal(call("add", {s, i == 0 ? other : leaf}), V(3));
    }
    EXPECT_EQ(*infer_expr_meta(s).value(), (ExprMetadata{V(3), DType::Float}));
    // The V(4) argument against the chain's V(3) makes the top add refuse, with the message built
    // from both shapes.
    const ExprNode broken = expr_signal(call("add", {s, signal(V(4))}));
    EXPECT_EQ(
        infer_expr_meta(broken).error(),
        MetadataError("add", "only scalar broadcast or identical shapes are supported, got Vector(3) and Vector(4)"));
    EXPECT_EQ(ref_paths(s, false), (Paths{"Root.b::x", "Root.b::z"}));
    {
      // The copy shares the whole chain and is destroyed at the end of this block while s still
      // holds it.
      const ExprNode copy = s;
      EXPECT_EQ(copy, s);
    }
    s = ExprNode();  // the whole chain goes here
    // leaf was shared by every link and must survive the chain being freed.
    EXPECT_EQ(ref_paths(leaf, false), Paths{"Root.b::x"});
  });
}

// A built node keeps what the operation's rule gives for its arguments,
// with a stated shape and dtype checked against it: for every registered
// operation and argument lists that do and do not agree, lack metadata or
// carry a refusal.
TEST(ExprTree, BuiltNodesKeepWhatTheRulesInfer) {
  // matmul of V(2) and V(3) refuses; it is used below as an argument so that refusals passed in
  // from arguments are covered.
  const ExprNode refused = call("matmul", {signal(V(2)), signal(V(3))});
  ASSERT_NE(refused.metadata_error(), nullptr);
  // The lists cover no arguments, matching and mismatched shapes, Bool scalars, index nodes that
  // carry no metadata, and refused arguments in either position.
  const std::vector<std::vector<ExprNode>> arg_lists = {
      {},
      {signal(V(3))},
      {signal(S(), DType::Bool)},
      {signal(V(3)), signal(V(3))},
      {signal(S()), signal(M(2, 3))},
      {signal(M(2, 3), DType::Bool), signal(S(), DType::Bool)},
      {signal(V(3)), signal(V(2))},
      {signal(V(3), DType::Bool), signal(S()), signal(V(3), DType::Bool)},
      {index({at(0)}), signal(V(3))},
      {signal(V(3)), index({at(0)})},
      {refused, signal(V(3))},
      {signal(V(3)), refused},
  };
  // Stated metadata in every mix: none, shape only, dtype only, and both, some agreeing with
  // inference and some not.
  const std::vector<std::pair<std::optional<Dimension>, std::optional<DType>>> stated = {
      {std::nullopt, std::nullopt}, {V(3), std::nullopt},   {std::nullopt, DType::Bool},
      {V(3), DType::Float},         {M(2, 3), DType::Bool}, {S(), DType::Float}};
  for (const OpRow& row : op_rows()) {
    for (const std::vector<ExprNode>& args : arg_lists) {
      for (const auto& [shape, dtype] : stated) {
        const std::string what = std::string(row.spec.name) + " of " + std::to_string(args.size()) + " args";
        // The expectation starts from the rule's own answer for these arguments with no keyword
        // arguments.
        MetaResult want = infer_operation_meta(row.spec.name, args, {});
        // A conflict is only possible when both shape and dtype are stated; for example, add of
        // two V(3) Float signals with stated M(2,3)/Bool expects the "conflicts with inferred"
        // error naming both pairs.
        if (want.ok() && shape && dtype && (*shape != (*want)->dim || *dtype != (*want)->dtype)) {
          want = fail(MetadataError(std::string(row.spec.name),
                                    "explicit metadata " + shape->to_string() + "/" + to_string(*dtype) +
                                        " conflicts with inferred " + (*want)->dim.to_string() + "/" +
                                        to_string((*want)->dtype)));
        } else if (want.ok()) {
          // A single stated value overrides its half and the other half comes from inference:
          // dtype Bool alone over inferred V(3)/Float gives V(3)/Bool; a failed inference is left
          // as the expected error whatever was stated.
          want = std::optional<ExprMetadata>(ExprMetadata{shape.value_or((*want)->dim), dtype.value_or((*want)->dtype)});
        }
        ExprNode::ExprParts parts;
        parts.op = row.spec.name;
        parts.args = args;
        parts.shape = shape;
        parts.dtype = dtype;
        const MetaResult got = ExprNode(parts).metadata();
        ASSERT_EQ(got.ok(), want.ok()) << what;
        if (got.ok()) {
          EXPECT_EQ(*got, *want) << what;
        } else {
          EXPECT_EQ(got.error(), want.error()) << what;
        }
      }
    }
  }
}

// Operations outside the registry, long texts, many arguments and keyword
// arguments are kept exactly, whichever way the node was built.
TEST(ExprTree, PackedRecordsKeepEveryField) {
  std::vector<ExprNode> args;
  for (int i = 0; i < 40; ++i) args.push_back(signal(S(), DType::Float, "Root.b::x" + std::to_string(i)));
  const std::string long_op(300, 'q');
  ExprNode::Kwargs kwargs;
  kwargs.emplace("axis", literal(1));
  ExprNode::ExprParts parts;
  parts.op = long_op;
  parts.args = args;
  parts.kwargs = &kwargs;
  parts.shape = M(2, 7);
  parts.dtype = DType::Bool;
  // An empty expr_id is kept as present, which the optional holding "" below checks.
  parts.expr_id = "";
  const ExprNode from_parts(parts);
  ExprNode::Expr fields;
  fields.op = long_op;
  fields.args = args;
  fields.kwargs = kwargs;
  fields.shape = M(2, 7);
  fields.dtype = DType::Bool;
  fields.expr_id = "";
  const ExprNode from_fields(fields);
  // ExprParts passes the arguments as a span and the keyword arguments by pointer, the Expr record
  // holds its own; both must read back identically.
  for (const ExprNode* node : {&from_parts, &from_fields}) {
    const ExprNode::ExprView e = node->as_expr();
    EXPECT_EQ(e.op, long_op);
    ASSERT_EQ(e.args.size(), 40u);
    EXPECT_EQ(e.args[39].as_signal().path, "Root.b::x39");
    EXPECT_EQ(e.kwargs.at("axis").as_literal().value, JsonValue(1));
    EXPECT_EQ(e.shape, M(2, 7));
    EXPECT_EQ(e.dtype, DType::Bool);
    EXPECT_EQ(e.expr_id, std::optional<std::string_view>(""));
    // A 300-character op is outside the registry, so both builds carry the no-rule refusal.
    EXPECT_EQ(node->metadata_error()->message, "operation has no metadata inference rule");
  }
  EXPECT_TRUE(from_parts == from_fields);
  // The view converts back into an owning Expr with the full operation name.
  EXPECT_EQ(static_cast<ExprNode::Expr>(from_parts.as_expr()).op, long_op);

  ExprNode::Signal s;
  s.name = std::string(70, 'n');
  s.path = "Root.b::y";
  s.signal_kind = SignalKind::Expr;
  s.dim = M(4, 5);
  s.dtype = DType::Bool;
  s.unit = "m/s";
  s.description = std::string(500, 'd');
  s.expr = from_parts;
  s.expr_id = "e9";
  const ExprNode sig(s);
  const ExprNode::SignalView v = sig.as_signal();
  EXPECT_EQ(v.name, s.name);
  EXPECT_EQ(v.path, "Root.b::y");
  EXPECT_EQ(v.signal_kind, SignalKind::Expr);
  EXPECT_EQ(v.dim, M(4, 5));
  EXPECT_EQ(v.dtype, DType::Bool);
  EXPECT_EQ(v.unit, "m/s");
  EXPECT_EQ(v.description, s.description);
  ASSERT_NE(v.expr, nullptr);
  // The signal's expression is the very node from_parts, not a rebuilt copy, since identities
  // match.
  EXPECT_EQ(v.expr->identity(), from_parts.identity());
  EXPECT_EQ(v.expr_id, std::optional<std::string_view>("e9"));
  EXPECT_TRUE(ExprNode(static_cast<ExprNode::Signal>(v)) == sig);
  ExprNode::Signal no_id = s;
  no_id.expr_id.reset();
  // Resetting expr_id leaves it absent, which is distinct from the "e9" signal and from an empty
  // id.
  EXPECT_FALSE(ExprNode(no_id).as_signal().expr_id.has_value());
  EXPECT_FALSE(ExprNode(no_id) == sig);
}


// Refusals, shapes with sizes beyond 32 bits, keyword arguments and a
// signal's expression are held in parts of the node only some nodes have:
// each is kept exactly, alone and together, through copies and moves, and
// a node stays whole after every other handle to its tree is gone.
TEST(ExprTree, PartsFewNodesHaveAreKeptThroughCopiesAndMoves) {
  // 2^40 exceeds 32 bits, so any shape built from big needs the wide size storage.
  const std::uint64_t big = std::uint64_t{1} << 40;
  struct Case {
    std::string what;
    ExprNode node;
    std::optional<Dimension> meta;     // the metadata's shape, when there is one
    std::string refusal;               // the refusal's message, when refused
    std::optional<Dimension> shape;    // an operation's stated shape
    std::optional<std::string> kwarg;  // an operation's keyword argument
  };
  // Every node built this way has dtype Bool and expr_id "e77", which check tests for every qq_op
  // node.
  auto with = [](std::string op, std::vector<ExprNode> args, std::optional<Dimension> shape,
                 const ExprNode::Kwargs* kwargs) {
    ExprNode::ExprParts parts;
    parts.op = op;
    parts.args = args;
    parts.shape = shape;
    parts.dtype = DType::Bool;
    parts.kwargs = kwargs;
    parts.expr_id = "e77";
    return ExprNode(parts);
  };
  const ExprNode::Kwargs kwargs = axis(JsonValue(2));
  const std::string no_rule = "operation has no metadata inference rule";
  std::vector<Case> cases;
  cases.push_back({"wide signal", signal(V(big)), V(big), "", std::nullopt, std::nullopt});
  cases.push_back({"wide matrix", signal(M(3, big + 5)), M(3, big + 5), "", std::nullopt, std::nullopt});
  // The refusal text comes from matmul's rule and is filled in below from the node itself.
  cases.push_back({"refused", call("matmul", {signal(V(2)), signal(V(3))}), std::nullopt, "", std::nullopt,
                   std::nullopt});
  // qq_op has no rule, so the node is refused and has no metadata even though a shape is stated.
  cases.push_back({"refused, wide stated", with("qq_op", {signal(V(2))}, M(big, big + 1), nullptr), std::nullopt,
                   no_rule, M(big, big + 1), std::nullopt});
  cases.push_back({"refused, kwargs", with("qq_op", {signal(V(2))}, V(7), &kwargs), std::nullopt, no_rule, V(7),
                   "axis"});
  cases.push_back({"refused, wide stated, kwargs, no args", with("qq_op", {}, V(big), &kwargs), std::nullopt, no_rule,
                   V(big), "axis"});
  // A signal's declared shape is given as `shape`.
  cases.push_back({"signal of a wide refused", expr_signal(with("qq_op", {}, V(big), &kwargs), V(big)), std::nullopt,
                   no_rule, V(big), std::nullopt});
  cases[2].refusal = cases[2].node.metadata_error()->message;
  // check treats an empty refusal as "not refused", so this guards that the matmul case really
  // refuses.
  ASSERT_FALSE(cases[2].refusal.empty());

  auto check = [](const Case& c, const ExprNode& node) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(node.metadata_value().has_value(), c.meta.has_value());
    if (c.meta) {
      EXPECT_EQ(node.metadata_value()->dim, *c.meta);
    }
    ASSERT_EQ(node.metadata_error() != nullptr, !c.refusal.empty());
    if (!c.refusal.empty()) {
      EXPECT_EQ(node.metadata_error()->message, c.refusal);
      EXPECT_FALSE(node.metadata().ok());
    }
    if (const auto e = node.if_expr()) {
      EXPECT_EQ(e->shape, c.shape);
      EXPECT_EQ(e->kwargs.size(), c.kwarg ? 1u : 0u);
      if (c.kwarg) {
        EXPECT_EQ(e->kwargs.at(*c.kwarg).as_literal().value, JsonValue(2));
      }
      if (e->op == "qq_op") {
        EXPECT_EQ(e->dtype, DType::Bool);
        EXPECT_EQ(e->expr_id, std::optional<std::string_view>("e77"));
      }
    }
    if (const auto s = node.if_signal()) {
      // For signals the expected dim is the stated shape when given, otherwise the metadata shape.
      EXPECT_EQ(s->dim, c.shape ? *c.shape : *c.meta);
      if (s->expr) {
        EXPECT_EQ(s->expr->as_expr().shape, s->dim);
      }
    }
  };
  for (const Case& c : cases) {
    check(c, c.node);
    ExprNode copy = c.node;
    check(c, copy);
    ExprNode moved = std::move(copy);
    check(c, moved);
    // Copy-assignment from a moved-to node, after the original copy was moved from.
    copy = moved;
    check(c, copy);
    EXPECT_TRUE(copy == c.node);
    // Copies keep the node's identity, so the tree is shared rather than duplicated.
    EXPECT_EQ(copy.identity(), c.node.identity());
  }
  // Children kept after their parents go, and parents copied out of a table
  // that goes.
  std::vector<ExprNode> kept;
  {
    // The table holds copies of every case, so clearing cases leaves these as the only handles
    // until the block ends.
    const std::vector<Case> table = cases;
    for (const Case& c : table) {
      if (const auto e = c.node.if_expr()) kept.insert(kept.end(), e->args.begin(), e->args.end());
      if (const auto s = c.node.if_signal(); s && s->expr) kept.push_back(*s->expr);
    }
    cases.clear();
  }
  // Five children: two from the matmul, one each from the two single-argument qq_op nodes, and the
  // expression of the last signal; the argument-less qq_op and the plain signals add none.
  ASSERT_EQ(kept.size(), 5u);
  // The last kept node is the argument-less qq_op under the final signal, with its keyword
  // argument, refusal and wide stated shape.
  EXPECT_EQ(kept.back().as_expr().kwargs.size(), 1u);
  EXPECT_EQ(kept.back().metadata_error()->message, no_rule);
  EXPECT_EQ(kept.back().as_expr().shape, V(big));
  // kept[0] is the matmul's first argument, signal(V(2)).
  EXPECT_EQ(kept[0].as_signal().dim, V(2));
}
}  // namespace
}  // namespace kestavo
