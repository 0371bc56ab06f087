#include <gtest/gtest.h>

#include <set>
#include <string>

#include "testing/expr_test_support.hpp"
#include "ir/expr.hpp"
#include "ir/infer.hpp"
#include "ir/refs.hpp"

namespace kestavo {
namespace {

using namespace kestavo::testing;
using Paths = std::set<std::string>;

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
  EXPECT_EQ(node.as_expr().kwargs.at("axis").as_literal().value, JsonValue(1));
  EXPECT_EQ(node.as_expr().shape, V(3));
  EXPECT_FALSE(node.as_expr().dtype.has_value());
  EXPECT_EQ(node.as_expr().expr_id, "e7");
  EXPECT_EQ(node.if_signal(), nullptr);

  const ExprNode idx = index({at(-1), sl(std::nullopt, 3)});
  EXPECT_EQ(idx.as_index().items[0], IndexItem::integer(-1));
  EXPECT_EQ(idx.as_index().items[1].stop(), 3);
  EXPECT_FALSE(idx.as_index().items[1].start().has_value());
  EXPECT_TRUE(ExprNode().is_list());
  EXPECT_TRUE(ExprNode().as_list().items.empty());
}

TEST(ExprTree, TagTexts) {
  const char* want[] = {"list", "index", "expr", "signal", "literal", "resource"};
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
  ExprNode copy = source.clone();
  EXPECT_EQ(copy, source);

  // Changing the copy means building new nodes along the changed path.
  ExprNode::Signal changed = copy.as_signal();
  ExprNode::Expr inner = changed.expr->as_expr();
  inner.args[0] = signal(V(2), DType::Float, "Root.b::w");
  changed.expr = ExprNode(std::move(inner));
  copy = ExprNode(std::move(changed));

  EXPECT_NE(copy, source);
  EXPECT_EQ(source.as_signal().expr->as_expr().args[0].as_signal().path, "Root.b::u");
  EXPECT_EQ(copy.as_signal().expr->as_expr().args[0].as_signal().path, "Root.b::w");
  EXPECT_EQ(signal_ref_paths(source, true), Paths{"Root.b::u"});
  EXPECT_EQ(signal_ref_paths(copy, true), Paths{"Root.b::w"});
}

TEST(ExprTree, DeepEqualityComparesEveryField) {
  auto lit = [](const JsonValue& v) { return literal(v); };
  EXPECT_EQ(call("add", {lit(1), lit(2)}), call("add", {lit(1), lit(2)}));
  EXPECT_NE(call("add", {lit(1), lit(2)}), call("add", {lit(1), lit(2.0)}));
  EXPECT_NE(call("add", {lit(1)}), call("add", {lit(1), lit(2)}));
  EXPECT_NE(call("add", {lit(1)}), call("sub", {lit(1)}));
  EXPECT_NE(call("f", {}, axis(0)), call("f", {}, axis(1)));
  EXPECT_NE(call("f", {}, axis(0)), call("f", {}));
  EXPECT_NE(index({at(0)}), index({sl(0, std::nullopt)}));
  EXPECT_NE(resource(V(2)), resource(std::nullopt));
  EXPECT_NE(list({lit(1)}), index({}));
  EXPECT_EQ(list({}), ExprNode());
}

TEST(ExprTree, SignalRefPaths) {
  const ExprNode u = signal(S(), DType::Float, "Root.b::u");
  const ExprNode p = signal(S(), DType::Float, "Root.b::p", SignalKind::Param);
  auto output = [](std::optional<ExprNode> expr) {
    ExprNode::Signal s;
    s.name = "y";
    s.path = "Root.b::y";
    s.signal_kind = SignalKind::Output;
    s.expr = std::move(expr);
    return ExprNode(std::move(s));
  };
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
  for (const C& c : cases) EXPECT_EQ(signal_ref_paths(c.node, c.follow), c.want) << c.what;
}

// `x = x + x` forty times: 2^40 paths through 80 nodes. Building, inferring,
// walking and comparing must all see each shared node once.
TEST(ExprTree, SharedSubtreesAreVisitedOnce) {
  auto doubling = [] {
    ExprNode x = signal(V(3), DType::Float, "Root.b::x");
    for (int i = 0; i < 40; ++i) x = expr_signal(call("add", {x, x}), V(3));
    return x;
  };
  const ExprNode a = doubling();
  const ExprNode b = doubling();
  EXPECT_EQ(signal_ref_paths(a, false), Paths{"Root.b::x"});
  EXPECT_TRUE(infer_expr_meta(a).ok());
  EXPECT_EQ(*infer_expr_meta(a).value(), (ExprMetadata{V(3), DType::Float}));
  EXPECT_EQ(a, b);
}

// A Python loop of `s = s + x` a million times, shaped as the authoring layer
// shapes it (each operation wrapped in an expression signal): built,
// inferred, walked, compared and destroyed without native recursion.
TEST(ExprTree, DeepChainIsHandledIteratively) {
  const ExprNode leaf = signal(V(3), DType::Float, "Root.b::x");
  const ExprNode other = signal(V(3), DType::Float, "Root.b::z");
  ExprNode s = leaf;
  for (int i = 0; i < 1000000; ++i) s = expr_signal(call("add", {s, i == 0 ? other : leaf}), V(3));
  EXPECT_EQ(*infer_expr_meta(s).value(), (ExprMetadata{V(3), DType::Float}));
  const ExprNode broken = expr_signal(call("add", {s, signal(V(4))}));
  EXPECT_EQ(infer_expr_meta(broken).error(),
            MetadataError("add", "only scalar broadcast or identical shapes are supported, got Vector(3) and Vector(4)"));
  EXPECT_EQ(signal_ref_paths(s, false), (Paths{"Root.b::x", "Root.b::z"}));
  {
    const ExprNode copy = s;
    EXPECT_EQ(copy, s);
  }
  s = ExprNode();  // the whole chain goes here
  EXPECT_EQ(signal_ref_paths(leaf, false), Paths{"Root.b::x"});
}

}  // namespace
}  // namespace kestavo
