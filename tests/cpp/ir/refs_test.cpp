#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ir/expr.hpp"
#include "ir/refs.hpp"
#include "testing/expr_test_support.hpp"

namespace kestavo {
namespace {

using namespace kestavo::test;
using Views = std::vector<std::string_view>;

ExprNode output_of(ExprNode expr) {
  ExprNode::Signal s;
  s.name = "y";
  s.path = "Root.b::y";
  s.signal_kind = SignalKind::Output;
  s.expr = std::move(expr);
  return ExprNode(std::move(s));
}

// The views give the set's paths in its order, each once, and point into
// the expression's own records.
TEST(SignalRefPathViews, SameOrderAndPathsAsTheSet) {
  const ExprNode u = signal(S(), DType::Float, "Root.b::u");
  const ExprNode p = signal(S(), DType::Float, "Root.b::p", SignalKind::Param);
  const ExprNode z = signal(S(), DType::Float, "Root.a::z", SignalKind::State);
  const ExprNode node = call("add", {u, output_of(call("mul", {p, u})), z, u, list({p})});
  for (const bool follow : {false, true}) {
    const Views views = signal_ref_path_views(node, follow);
    const std::set<std::string> paths = signal_ref_paths(node, follow);
    EXPECT_EQ(std::vector<std::string>(views.begin(), views.end()),
              std::vector<std::string>(paths.begin(), paths.end()))
        << follow;
  }
  EXPECT_EQ(signal_ref_path_views(node, true), (Views{"Root.a::z", "Root.b::p", "Root.b::u"}));
  EXPECT_EQ(signal_ref_path_views(node, false), (Views{"Root.a::z", "Root.b::p", "Root.b::u", "Root.b::y"}));
  const Views views = signal_ref_path_views(node, false);
  EXPECT_EQ(views[0].data(), z.as_signal().path.data());
  EXPECT_TRUE(signal_ref_path_views(literal(1), true).empty());
}

// Output references without an expression of their own are told apart;
// an expression or constant signal without one is not an output.
TEST(OutputExprReads, PathsAndBareOutputs) {
  const ExprNode u = signal(S(), DType::Float, "Root.b::u");
  const ExprNode w = signal(S(), DType::Float, "Root.b::w", SignalKind::Output);
  const ExprNode v = signal(S(), DType::Float, "Root.a::v", SignalKind::Output);
  const ExprNode e = signal(S(), DType::Float, "", SignalKind::Expr);
  const ExprNode c = signal(S(), DType::Float, "", SignalKind::Const);
  const ExprNode node = call("add", {w, output_of(call("mul", {u, v})), list({e, c, w}), u});
  const OutputExprReads reads = output_expr_reads(node);
  EXPECT_EQ(reads.paths, signal_ref_path_views(node, true));
  EXPECT_EQ(reads.paths, (Views{"Root.b::u"}));
  EXPECT_EQ(reads.bare_outputs, (Views{"Root.a::v", "Root.b::w"}));
  EXPECT_EQ(reads.bare_outputs[1].data(), w.as_signal().path.data());
  const OutputExprReads none = output_expr_reads(literal(1));
  EXPECT_TRUE(none.paths.empty() && none.bare_outputs.empty());
}

}  // namespace
}  // namespace kestavo
