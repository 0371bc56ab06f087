#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ir/expr.hpp"
#include "ir/expr_walk.hpp"
#include "testing/expr_test_support.hpp"

namespace kestavo {
namespace {

using namespace kestavo::test;
using Trace = std::vector<std::string>;

// A node's name in a trace: an operation's name, a signal's path, else
// the kind.
std::string label(const ExprNode& node) {
  if (const auto e = node.if_expr()) return std::string(e->op);
  if (const auto s = node.if_signal()) return std::string(s->path.empty() ? s->name : s->path);
  return std::string(name_of(node.kind()));
}

// Records "+name" on entering and "-name" on leaving; enters with `step`
// unless `choose` picks another answer.
struct Recorder {
  Trace trace;
  std::function<ExprVisit(const ExprNode&)> choose = [](const ExprNode&) { return ExprVisit::descend(); };
  ExprVisit enter(const ExprNode& node) {
    trace.push_back("+" + label(node));
    return choose(node);
  }
  void leave(const ExprNode& node) { trace.push_back("-" + label(node)); }
};

ExprNode kwargs_call() {
  ExprNode::Kwargs kwargs;
  kwargs.emplace("z", signal(S(), DType::Float, "Root.b::kz"));
  kwargs.emplace("a", literal(2));
  return call("f", {signal(S(), DType::Float, "Root.b::u"), list({index({at(0)}), resource(S())})}, kwargs);
}

// Arguments in order, then keyword values in key order, list items, a
// signal's expression; each node left after all below it.
TEST(WalkExpr, EntersChildrenInOrderAndLeavesAfterThem) {
  const ExprNode root = call("g", {kwargs_call(), expr_signal(call("h", {literal(1)}))});
  Recorder recorder;
  EXPECT_TRUE(walk_expr(root, recorder));
  EXPECT_EQ(recorder.trace, (Trace{"+g",       "+f",   "+Root.b::u", "-Root.b::u", "+list",       "+index",
                                   "-index",   "+resource", "-resource", "-list",     "+literal",    "-literal",
                                   "+Root.b::kz", "-Root.b::kz", "-f", "+h",     "+h",          "+literal",
                                   "-literal", "-h",   "-h",         "-g"}));
}

// Once: a node held twice is walked at its first meeting only, an unshared
// copy of equal content each time; Every: each occurrence.
TEST(WalkExpr, SharedNodeOnceOrAtEveryOccurrence) {
  const ExprNode shared = call("s", {literal(1)});
  const ExprNode root = call("r", {shared, call("t", {shared}), call("s", {literal(1)})});
  Recorder once;
  walk_expr(root, once);
  EXPECT_EQ(once.trace, (Trace{"+r", "+s", "+literal", "-literal", "-s", "+t", "-t", "+s", "+literal", "-literal",
                               "-s", "-r"}));
  Recorder every;
  walk_expr<ExprRepeats::Every>(root, every);
  EXPECT_EQ(every.trace, (Trace{"+r", "+s", "+literal", "-literal", "-s", "+t", "+s", "+literal", "-literal", "-s",
                                "-t", "+s", "+literal", "-literal", "-s", "-r"}));
}

// Skip passes over the children and the leave hook; Stop ends the walk;
// Into walks another node in place of the children.
TEST(WalkExpr, SkipStopAndInto) {
  const ExprNode other = call("other", {literal(5)});
  const ExprNode root = call("r", {call("skip", {literal(1)}), call("into", {literal(2)}), call("stop", {}),
                                   call("never", {})});
  Recorder recorder;
  recorder.choose = [&other](const ExprNode& node) {
    const std::string name = label(node);
    if (name == "skip") return ExprVisit::skip();
    if (name == "into") return ExprVisit::into(other);
    if (name == "stop") return ExprVisit::stop();
    return ExprVisit::descend();
  };
  EXPECT_FALSE(walk_expr(root, recorder));
  EXPECT_EQ(recorder.trace,
            (Trace{"+r", "+skip", "+into", "+other", "+literal", "-literal", "-other", "-into", "+stop"}));
}

// A callable is an enter hook alone.
TEST(WalkExpr, CallableEntersOnly) {
  Trace trace;
  EXPECT_TRUE(walk_expr(kwargs_call(), [&trace](const ExprNode& node) {
    trace.push_back(label(node));
    return node.is_list() ? ExprVisit::skip() : ExprVisit::descend();
  }));
  EXPECT_EQ(trace, (Trace{"f", "Root.b::u", "list", "literal", "Root.b::kz"}));
}

// Pending nodes past the walk's first few sit apart: wide lists, and lists
// nested so that pending frames cross that edge, are entered and left in
// the same order as a walk of fewer.
TEST(WalkExpr, ManyPendingNodesKeepTheirOrder) {
  // The trace a recursive walk of operations and lists gives.
  std::function<void(const ExprNode&, Trace&)> reference = [&](const ExprNode& node, Trace& trace) {
    trace.push_back("+" + label(node));
    if (const auto e = node.if_expr())
      for (const ExprNode& arg : e->args) reference(arg, trace);
    if (node.is_list())
      for (const ExprNode& item : node.as_list().items) reference(item, trace);
    trace.push_back("-" + label(node));
  };
  const auto wide = [](std::size_t width, const std::string& prefix) {
    std::vector<ExprNode> items;
    for (std::size_t i = 0; i < width; ++i) items.push_back(call(prefix + std::to_string(i), {}));
    return list(items);
  };
  for (const std::size_t width : {1u, 30u, 31u, 32u, 33u, 34u, 65u, 100u}) {
    const ExprNode flat = wide(width, "w");
    // Each level's list holds a wide list and a call whose frame waits
    // below the wide list's items.
    ExprNode nested = wide(width, "leaf");
    for (int level = 0; level < 4; ++level)
      nested = list({call("l" + std::to_string(level), {wide(width / 2, "x" + std::to_string(level))}), nested,
                     wide(width, "y" + std::to_string(level))});
    for (const ExprNode* root : {&flat, static_cast<const ExprNode*>(&nested)}) {
      Trace expected;
      reference(*root, expected);
      Recorder recorder;
      EXPECT_TRUE(walk_expr(*root, recorder));
      EXPECT_EQ(recorder.trace, expected) << width;
    }
  }
}

// A chain far deeper than any native stack would allow is walked.
TEST(WalkExpr, DeepChainWithoutRecursion) {
  constexpr std::size_t kDepth = 200'000;
  ExprNode chain = literal(0);
  for (std::size_t i = 0; i < kDepth; ++i) chain = call("neg", {chain});
  std::size_t entered = 0;
  std::size_t left = 0;
  struct Counter {
    std::size_t& entered;
    std::size_t& left;
    ExprVisit enter(const ExprNode&) {
      ++entered;
      return ExprVisit::descend();
    }
    void leave(const ExprNode&) { ++left; }
  } counter{entered, left};
  EXPECT_TRUE(walk_expr(chain, counter));
  EXPECT_EQ(entered, kDepth + 1);
  EXPECT_EQ(left, kDepth + 1);
}

}  // namespace
}  // namespace kestavo
