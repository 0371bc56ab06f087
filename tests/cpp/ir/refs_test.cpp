/*
 * Tests two walks over an expression tree: signal_ref_path_views, which gathers the signal paths a
 * tree refers to, and output_expr_reads, which also sets apart output signals that carry no
 * expression. The boolean argument chooses how an output that carries an expression is reported:
 * false reports its own path, and true reports the paths its expression reads instead. Results are
 * sorted by bytes and deduplicated, and they are string_views into the tree's own path strings.
 * reads_cases builds one shared table of trees, from empty ones to very large, deep and heavily
 * shared ones. The last two tests run that table repeatedly, reusing buffers, and then on another
 * thread.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ir/expr.hpp"
#include "ir/refs.hpp"
#include "testing/expr_test_support.hpp"
#include "testing/small_stack.hpp"

namespace kestavo {
namespace {

using namespace kestavo::test;
using Views = std::vector<std::string_view>;

// Wraps expr in an output signal with path Root.b::y. A walk with the flag false reports this
// path, and a walk with true reports the paths inside expr instead.
ExprNode output_of(ExprNode expr) {
  ExprNode::Signal s;
  s.name = "y";
  s.path = "Root.b::y";
  s.signal_kind = SignalKind::Output;
  s.expr = std::move(expr);
  return ExprNode(std::move(s));
}

// The views give the paths in byte order, each once, and point into the
// expression's own records.
TEST(SignalRefPathViews, ByteOrderEachOnce) {
  const ExprNode u = signal(S(), DType::Float, "Root.b::u");
  const ExprNode p = signal(S(), DType::Float, "Root.b::p", SignalKind::Param);
  const ExprNode z = signal(S(), DType::Float, "Root.a::z", SignalKind::State);
  // u occurs three times and p twice, once under the wrapped output and once in a list, so
  // deduplication has to merge repeats across nesting levels.
  const ExprNode node = call("add", {u, output_of(call("mul", {p, u})), z, u, list({p})});
  EXPECT_EQ(signal_ref_path_views(node, true), (Views{"Root.a::z", "Root.b::p", "Root.b::u"}));
  // Without following, the output's own path Root.b::y appears. p and u still appear because they
  // are also read outside that output.
  EXPECT_EQ(signal_ref_path_views(node, false), (Views{"Root.a::z", "Root.b::p", "Root.b::u", "Root.b::y"}));
  const Views views = signal_ref_path_views(node, false);
  // views[0] is Root.a::z, and it must point at z's own path characters rather than at a copy, so
  // the views are only as long-lived as those records.
  EXPECT_EQ(views[0].data(), z.as_signal().path.data());
  // A tree with no signals gives an empty result, not an error.
  EXPECT_TRUE(signal_ref_path_views(literal(1), true).empty());
}

// Output references without an expression of their own are told apart;
// an expression or constant signal without one is not an output.
TEST(OutputExprReads, PathsAndBareOutputs) {
  const ExprNode u = signal(S(), DType::Float, "Root.b::u");
  const ExprNode w = signal(S(), DType::Float, "Root.b::w", SignalKind::Output);
  const ExprNode v = signal(S(), DType::Float, "Root.a::v", SignalKind::Output);
  // Expr and Const signals have an empty path here, and they must add nothing to either list.
  const ExprNode e = signal(S(), DType::Float, "", SignalKind::Expr);
  const ExprNode c = signal(S(), DType::Float, "", SignalKind::Const);
  const ExprNode node = call("add", {w, output_of(call("mul", {u, v})), list({e, c, w}), u});
  const OutputExprReads reads = output_expr_reads(node);
  // paths must equal the followed walk exactly. w and v are outputs without expressions, so they
  // are left out of it and listed only in bare_outputs.
  EXPECT_EQ(reads.paths, signal_ref_path_views(node, true));
  EXPECT_EQ(reads.paths, (Views{"Root.b::u"}));
  // Root.a::v is reached only inside the wrapped output's expression, so bare outputs are gathered
  // beneath followed outputs too. w is met twice but is listed once.
  EXPECT_EQ(reads.bare_outputs, (Views{"Root.a::v", "Root.b::w"}));
  // bare_outputs also point into the signal records; index 1 is w because the list is byte-sorted.
  EXPECT_EQ(reads.bare_outputs[1].data(), w.as_signal().path.data());
  const OutputExprReads none = output_expr_reads(literal(1));
  EXPECT_TRUE(none.paths.empty() && none.bare_outputs.empty());
}

// What an expression reads, three ways: outputs not followed, followed, and
// the outputs without an expression of their own.
struct ReadsCase {
  // Label printed with each failing check.
  std::string what;
  ExprNode node;
  // Expected result of the walk that does not follow outputs.
  std::vector<std::string> direct;
  // Expected result of the walk that follows outputs, which must also be output_expr_reads' paths.
  std::vector<std::string> followed;
  // Expected output signals that carry no expression.
  std::vector<std::string> bare_outputs;
};

// Copies the views into owned strings for comparison with a ReadsCase.
std::vector<std::string> strings(const Views& views) { return {views.begin(), views.end()}; }

// Runs both the returning and the buffer-filling forms of both walks on one case. buffer and reads
// come from the caller and still hold what the previous case left, so the filling forms must
// replace earlier contents rather than add to them.
void expect_reads(const ReadsCase& c, Views& buffer, OutputExprReads& reads) {
  EXPECT_EQ(strings(signal_ref_path_views(c.node, false)), c.direct) << c.what;
  EXPECT_EQ(strings(signal_ref_path_views(c.node, true)), c.followed) << c.what;
  signal_ref_path_views(c.node, false, buffer);
  EXPECT_EQ(strings(buffer), c.direct) << c.what;
  output_expr_reads(c.node, reads);
  EXPECT_EQ(strings(reads.paths), c.followed) << c.what;
  EXPECT_EQ(strings(reads.bare_outputs), c.bare_outputs) << c.what;
}

// `count` distinct signals, each met twice through one shared node; every
// third an output without an expression.
ReadsCase many_shared(std::size_t count) {
  std::vector<ExprNode> leaves;
  std::set<std::string> outputs;
  std::set<std::string> inputs;
  for (std::size_t i = 0; i < count; ++i) {
    char path[32];
    // Every index divisible by 3 is an output. For example, count 9 gives outputs at 0, 3 and 6
    // and six inputs.
    const bool output = i % 3 == 0;
    // Zero padding to six digits keeps byte order equal to numeric order for counts below a
    // million. The o prefix sorts before x, so every output precedes every input.
    std::snprintf(path, sizeof path, "Root.s::%c%06zu", output ? 'o' : 'x', i);
    leaves.push_back(signal(S(), DType::Float, path, output ? SignalKind::Output : SignalKind::Input));
    (output ? outputs : inputs).emplace(path);
  }
  // Each leaf node goes in twice, first forward and then reversed, so every path is met twice
  // through the same node.
  std::vector<ExprNode> args = leaves;
  args.insert(args.end(), leaves.rbegin(), leaves.rend());
  // Because of the prefixes, the sorted outputs followed by the sorted inputs form the full
  // byte-sorted list.
  std::vector<std::string> direct(outputs.begin(), outputs.end());
  direct.insert(direct.end(), inputs.begin(), inputs.end());
  // Followed walks drop these outputs, which have no expression, so they expect the inputs only,
  // and the outputs form the bare list.
  return {"shared signals: " + std::to_string(count), call("add", std::move(args)), std::move(direct),
          std::vector<std::string>(inputs.begin(), inputs.end()), std::vector<std::string>(outputs.begin(), outputs.end())};
}

ReadsCase deep_chain(std::size_t depth) {
  const ExprNode u = signal(S(), DType::Float, "Root.b::u");
  ExprNode s = signal(S(), DType::Float, "Root.a::z", SignalKind::State);
  // Each step wraps the previous signal in a new expression signal, so the tree is depth levels
  // deep while reading only z and u.
  for (std::size_t i = 0; i < depth; ++i) s = expr_signal(call("add", {s, u}));
  return {"deep chain", s, {"Root.a::z", "Root.b::u"}, {"Root.a::z", "Root.b::u"}, {}};
}

std::vector<ReadsCase> reads_cases() {
  const ExprNode u = signal(S(), DType::Float, "Root.b::u");
  const ExprNode p = signal(S(), DType::Float, "Root.b::p", SignalKind::Param);
  const ExprNode z = signal(S(), DType::Float, "Root.a::z", SignalKind::State);
  const ExprNode w = signal(S(), DType::Float, "Root.b::w", SignalKind::Output);
  const ExprNode v = signal(S(), DType::Float, "Root.a::v", SignalKind::Output);
  const ExprNode shared = call("mul", {u, output_of(call("neg", {p}))});
  const ExprNode own = output_of(call("neg", {u}));
  ExprNode ladder = u;
  // Each level refers to the level below twice, so after 30 levels u is reached through 2^30
  // distinct routes. The expected result still holds a single path.
  for (int i = 0; i < 30; ++i) ladder = call("add", {ladder, ladder});
  ExprNode::Kwargs kwargs;
  // The keyword argument is walked too; here it holds the same shared subtree as the positional
  // arguments.
  kwargs.emplace("scale", shared);
  std::vector<ReadsCase> cases = {
      {"literal", literal(1), {}, {}, {}},
      {"empty list", list({}), {}, {}, {}},
      {"operation without arguments", call("f", {}), {}, {}, {}},
      {"one signal", u, {"Root.b::u"}, {"Root.b::u"}, {}},
      {"one path in distinct nodes",
       call("add", {signal(S(), DType::Float, "Root.b::u"), u, list({signal(S(), DType::Float, "Root.b::u")})}),
       {"Root.b::u"},
       {"Root.b::u"},
       {}},
      {"shared subtree in many places",
       call("add", {shared, list({shared, z}), shared}, kwargs),
       {"Root.a::z", "Root.b::u", "Root.b::y"},
       {"Root.a::z", "Root.b::p", "Root.b::u"},
       {}},
      {"outputs without expressions, shared and repeated",
       call("add", {w, v, w, output_of(call("neg", {w, signal(S(), DType::Float, "Root.a::v", SignalKind::Output)}))}),
       {"Root.a::v", "Root.b::w", "Root.b::y"},
       {},
       {"Root.a::v", "Root.b::w"}},
      {"shared output met again below itself",
       call("add", {own, call("mul", {own, p})}),
       {"Root.b::p", "Root.b::y"},
       {"Root.b::p", "Root.b::u"},
       {}},
      {"doubling ladder", ladder, {"Root.b::u"}, {"Root.b::u"}, {}},
  };
  for (const std::size_t count : {9, 20, 1000, 20000}) cases.push_back(many_shared(count));
  cases.push_back(deep_chain(10000));
  return cases;
}

// Each walk starts afresh whatever the walks before it met: small after
// large, large after small, one buffer for all.
TEST(SignalRefPathViews, ResultsDoNotDependOnEarlierWalks) {
  const std::vector<ReadsCase> cases = reads_cases();
  Views buffer;
  OutputExprReads reads;
  for (const ReadsCase& c : cases) expect_reads(c, buffer, reads);
  // Reverse order runs the largest walks before the smallest ones.
  for (auto it = cases.rbegin(); it != cases.rend(); ++it) expect_reads(*it, buffer, reads);
  // cases.size() - 2 is the 20000-signal case, because deep_chain was appended after it.
  const ReadsCase& largest = cases[cases.size() - 2];
  for (const ReadsCase& c : cases) {
    // Alternating the largest case with every other case checks that leftovers from a big walk do
    // not leak into the next one.
    expect_reads(largest, buffer, reads);
    expect_reads(c, buffer, reads);
  }
}

// A thread walks with records of its own.
TEST(SignalRefPathViews, OtherThreadsWalkAlike) {
  const std::vector<ReadsCase> cases = reads_cases();
  // The whole table, including the 10000-deep chain and the doubling ladder, is walked again
  // inside run_on_modest_stack, with a buffer and reads created there.
  test::run_on_modest_stack([&cases] {
    Views buffer;
    OutputExprReads reads;
    for (auto it = cases.rbegin(); it != cases.rend(); ++it) expect_reads(*it, buffer, reads);
  });
}

}  // namespace
}  // namespace kestavo
