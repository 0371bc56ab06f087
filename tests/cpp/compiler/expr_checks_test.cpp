/*
 * Tests the expression checks on small hand-built trees. check_expr_ops reports unknown operations
 * and wrong argument counts, and check_op_arg_dims applies shape rules to the top node only.
 * check_expr_refs reports undeclared signals and resources, and expr_ops_and_refs_clean answers in
 * one walk whether those two checks would find nothing. infer_expr_dim_strict and infer_expr_dim
 * are also compared. Each check writes into a fresh DiagnosticCollector, and the tests compare the
 * described findings in order. The registry is built once per suite.
 */
#include "compiler/expr_checks.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ir/op_registry.hpp"
#include "testing/diagnostic_test_support.hpp"
#include "testing/expr_test_support.hpp"

namespace kestavo {
namespace {

using test::at;
using test::call;
using test::describe;
using test::err;
using test::index;
using test::list;
using test::literal;
using test::M;
using test::S;
using test::uninferrable;
using test::V;

// Location passed to the shape and reference checks and printed in their findings. Operation
// findings are located at the operation's name instead.
constexpr const char* kContext = "Root.blk::y";

// SetUpTestSuite forces op_registry() once before any test, so every test reads an already built
// registry.
class ExprChecks : public ::testing::Test {
 protected:
  // The checks read the registry; build it as the compile driver does.
  static void SetUpTestSuite() { (void)op_registry(); }
};

// A value of the given shape without any signal.
ExprNode shaped(Dimension dim) { return literal(JsonValue(0.0), dim); }
// An argument whose shape cannot be inferred (an index node has none).
ExprNode unknown() { return index({at(0)}); }

// The signal's name is always "n". An empty path, a kind and an optional attached expression let
// the tests build chains of signals that the checks must follow.
ExprNode sig(std::string path, SignalKind kind = SignalKind::Input, std::optional<ExprNode> attached = std::nullopt) {
  ExprNode::Signal s;
  s.name = "n";
  s.path = std::move(path);
  s.signal_kind = kind;
  s.expr = std::move(attached);
  return ExprNode(std::move(s));
}

// A resource node for an Interpolator named "table" at the given path.
ExprNode res(std::string path) {
  return ExprNode(ExprNode::Resource{std::move(path), "table", ResourceKind::Interpolator, std::nullopt});
}

// Builds keyword arguments. The tests expect keyword values to be visited in key order (a before
// b), not in the order listed here.
ExprNode::Kwargs kw(std::vector<std::pair<std::string, ExprNode>> entries) {
  ExprNode::Kwargs k;
  for (auto& [name, node] : entries) k.emplace(name, std::move(node));
  return k;
}

// One table row: a title printed on failure, the expression, and the described findings expected
// in order, empty when clean.
struct Case {
  const char* title;
  ExprNode expr;
  std::vector<std::string> expected;
};

// A fresh collector per call keeps one case's findings out of the next.
std::vector<std::string> ops_of(const ExprNode& e) {
  DiagnosticCollector d;
  check_expr_ops(e, d);
  return describe(d.diagnostics());
}

// Operation findings carry the operation's name as their location.
std::string op_err(std::string_view name, std::string_view message, std::string_view op) {
  return err(name, message, op);
}

// Findings come parent first, then positional arguments in order, then keyword values. An unknown
// operation still has its arguments walked, so neg(foo(neg(x, x))) reports foo and then the inner
// neg's count. A missing maximum prints as "*".
TEST_F(ExprChecks, OperationCheck) {
  const ExprNode x = shaped(S());
  const std::vector<Case> cases = {
      {"known operation, right count", call("add", {x, x}), {}},
      {"unknown operation nested in a known one, its arguments still checked",
       call("neg", {call("foo", {call("neg", {x, x})})}),
       {op_err("unknown_op", "Unknown op 'foo'", "foo"), op_err("wrong_arity", "Op 'neg' expects 1-1 args, got 2", "neg")}},
      {"no maximum prints a star", call("stack", {}),
       {op_err("wrong_arity", "Op 'stack' expects 1-* args, got 0", "stack")}},
      {"too many", call("add", {x, x, x}), {op_err("wrong_arity", "Op 'add' expects 2-2 args, got 3", "add")}},
      {"keyword arguments are not counted, but are checked",
       call("neg", {}, kw({{"value", call("bogus", {x})}})),
       {op_err("wrong_arity", "Op 'neg' expects 1-1 args, got 0", "neg"), op_err("unknown_op", "Unknown op 'bogus'", "bogus")}},
      {"positional arguments in order, then keyword values",
       call("clip", {call("u1", {}), call("u2", {}), x}, kw({{"b", call("k2", {})}, {"a", call("k1", {})}})),
       {op_err("unknown_op", "Unknown op 'u1'", "u1"), op_err("unknown_op", "Unknown op 'u2'", "u2"),
        op_err("unknown_op", "Unknown op 'k1'", "k1"), op_err("unknown_op", "Unknown op 'k2'", "k2")}},
      {"a chain of signals is followed to its expression",
       sig("", SignalKind::Expr, sig("", SignalKind::Const, call("deep", {x}))),
       {op_err("unknown_op", "Unknown op 'deep'", "deep")}},
      {"a physical signal's attached expression is checked too",
       sig("Root.b::y", SignalKind::Output, call("inner", {})), {op_err("unknown_op", "Unknown op 'inner'", "inner")}},
      {"list items in order", list({call("first", {}), x, call("second", {})}),
       {op_err("unknown_op", "Unknown op 'first'", "first"), op_err("unknown_op", "Unknown op 'second'", "second")}},
      {"index, literal and resource nodes", list({unknown(), x, res("Root.t")}), {}},
      {"open-ended operation within bounds", call("resource_call", {x, x, x}), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ops_of(c.expr), c.expected) << c.title;
}

// Names beside the registered ones: near misses of registered names, an
// empty one, one past any registered length.
const std::vector<std::string> kUnregisteredNames = {
    "", "foo", "ad", "addd", "ADD", "add ", "matmu", "concatenat", std::string("stack\0", 6), "maximum", "if",
    "degrees_", std::string(300, 'x')};

// Every registered operation, then the unregistered names.
std::vector<std::string> all_probed_names() {
  // The registry's names come first in its iteration order, followed by the near misses. These
  // include a six-character name that equals "stack" followed by a NUL, and a 300-character name.
  std::vector<std::string> names;
  for (const auto& entry : *OP_REGISTRY) names.push_back(entry.first);
  names.insert(names.end(), kUnregisteredNames.begin(), kUnregisteredNames.end());
  return names;
}

// The operation check and the one-walk probe answer every name and argument
// count as the registry map does.
TEST_F(ExprChecks, OperationLookupAgreesWithTheRegistryMap) {
  const OpRegistry& registry = *OP_REGISTRY;
  const ExprNode x = shaped(S());
  const ResourceNameSet resources;
  // Treats every path as declared. The arguments here are literals, so only operations and
  // resources can make an expression unclean.
  const auto declared = [](std::string_view) { return true; };
  for (const std::string& name : all_probed_names()) {
    const auto found = registry.find(name);
    for (std::uint64_t n = 0; n <= 5; ++n) {
      // A resource_call is clean only naming a resource, which none here
      // does; its findings come from the reference check.
      const ExprNode e = call(name, std::vector<ExprNode>(n, x));
      std::vector<std::string> expected;
      if (found == registry.end()) {
        expected.push_back(op_err("unknown_op", "Unknown op '" + name + "'", name));
      } else if (n < found->second.min_args || (found->second.max_args && n > *found->second.max_args)) {
        const OpSpec& spec = found->second;
        expected.push_back(op_err("wrong_arity",
                                  "Op '" + name + "' expects " + std::to_string(spec.min_args) + "-" +
                                      (spec.max_args ? std::to_string(*spec.max_args) : std::string("*")) +
                                      " args, got " + std::to_string(n),
                                  name));
      }
      EXPECT_EQ(ops_of(e), expected) << name << " with " << n;
      // resource_call is never clean here: with no 'resource' keyword the reference check refuses
      // it, even when its count is right.
      EXPECT_EQ(expr_ops_and_refs_clean(e, declared, resources), expected.empty() && name != "resource_call")
          << name << " with " << n;
    }
  }
}

// Runs only the shape check, located at kContext.
std::vector<std::string> dims_of(const ExprNode& e) {
  DiagnosticCollector d;
  check_op_arg_dims(e, kContext, d);
  return describe(d.diagnostics());
}

std::string broadcast(std::string_view message) { return err("broadcast_dim", message, kContext); }
std::string matmul(std::string_view message) { return err("matmul_dim", message, kContext); }

// Elementwise rule: scalars always pass. The first known non-scalar shape is the reference, and
// every other known non-scalar must have the same element count, so 2x3 against 6 passes. The
// argument number counts only arguments whose shape is known. 2^32 x 2^32 is 2^64, which would be
// 0 in wrapping 64-bit arithmetic, yet it is still refused against Vector(0).
TEST_F(ExprChecks, ElementwiseShapes) {
  const std::vector<Case> cases = {
      {"scalar with vector", call("add", {shaped(S()), shaped(V(3))}), {}},
      {"equal element counts pass", call("add", {shaped(M(2, 3)), shaped(V(6))}), {}},
      {"only scalars: nothing to compare", call("add", {shaped(S()), shaped(S())}), {}},
      {"different counts", call("add", {shaped(V(2)), shaped(V(3))}),
       {broadcast("add: arg 1 has Vector(3), cannot broadcast with Vector(2) (different number of elements)")}},
      {"positions count known shapes only", call("clip", {unknown(), shaped(V(2)), shaped(V(3))}),
       {broadcast("clip: arg 1 has Vector(3), cannot broadcast with Vector(2) (different number of elements)")}},
      {"reference is the first shape that is not scalar",
       call("sub", {shaped(S()), shaped(V(2)), shaped(S()), shaped(M(1, 3))}),
       {broadcast("sub: arg 3 has Matrix(1, 3), cannot broadcast with Vector(2) (different number of elements)")}},
      {"every offending argument, argument count ignored",
       call("mul", {shaped(V(3)), shaped(V(2)), shaped(M(3, 1)), shaped(M(3, 2))}),
       {broadcast("mul: arg 1 has Vector(2), cannot broadcast with Vector(3) (different number of elements)"),
        broadcast("mul: arg 3 has Matrix(3, 2), cannot broadcast with Vector(3) (different number of elements)")}},
      {"counts are exact: 2^32 x 2^32 is not 0",
       call("add", {shaped(V(0)), shaped(M(std::uint64_t{1} << 32, std::uint64_t{1} << 32))}),
       {broadcast("add: arg 1 has Matrix(4294967296, 4294967296), cannot broadcast with Vector(0) (different number "
                  "of elements)")}},
      {"operations outside the group are not checked", call("hadamard", {shaped(V(2)), shaped(V(3))}), {}},
      {"only the top node", call("neg", {call("add", {shaped(V(2)), shaped(V(3))})}), {}},
      {"a signal on top is not examined",
       sig("", SignalKind::Expr, call("add", {shaped(V(2)), shaped(V(3))})), {}},
      {"a list on top", list({shaped(V(2)), shaped(V(3))}), {}},
      {"a literal on top", shaped(V(2)), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(dims_of(c.expr), c.expected) << c.title;

  // Every member of the group, and only those, is checked.
  const std::vector<std::string> group = {"add",        "sub",         "mul",         "pow",
                                          "max",        "min",         "clip",        "truediv",
                                          "smooth_abs", "smooth_clip", "smooth_sqrt", "smooth_positive",
                                          "regularized_divide"};
  // Two vectors of 2 and 3 elements are refused by every member of the group.
  for (const std::string& op : group) {
    EXPECT_EQ(dims_of(call(op, {shaped(V(2)), shaped(V(3))})),
              std::vector<std::string>{broadcast(
                  op + ": arg 1 has Vector(3), cannot broadcast with Vector(2) (different number of elements)")})
        << op;
  }
  // Operations outside the group accept the same mismatch without a finding.
  for (const char* op : {"atan2", "smooth_norm", "dot", "where", "greater_than", "power"}) {
    EXPECT_EQ(dims_of(call(op, {shaped(V(2)), shaped(V(3))})), std::vector<std::string>{}) << op;
  }
}

// Exactly these operations have their arguments' shapes checked, each by
// its own rule; every other registered operation and every unregistered
// name has none. Three probes tell the rules apart: two vectors of
// different lengths, two matrices that cannot multiply, a list of two
// vectors of different lengths.
TEST_F(ExprChecks, ArgumentShapeRuleOfEveryOperation) {
  const std::set<std::string> elementwise = {"add",        "sub",         "mul",        "pow",
                                             "max",        "min",         "clip",       "truediv",
                                             "smooth_abs", "smooth_clip", "smooth_sqrt", "smooth_positive",
                                             "regularized_divide"};
  const ExprNode vectors_apart = list({shaped(V(2)), shaped(V(3))});
  for (const std::string& name : all_probed_names()) {
    std::vector<std::string> expected;
    if (elementwise.contains(name)) {
      expected.push_back(
          broadcast(name + ": arg 1 has Vector(3), cannot broadcast with Vector(2) (different number of elements)"));
    }
    if (name == "matmul") {
      expected.push_back(matmul("matmul: inner dimensions must match, got Matrix(2, 3) @ Matrix(2, 3)"));
    }
    if (name == "stack") {
      expected.push_back(broadcast("stack: item 1 has Vector(3), expected Vector(2) (same as item 0)"));
    }
    if (name == "concatenate") {
      expected.push_back(broadcast("concatenate: item 1 has 3 elements, expected 2 (same as item 0)"));
    }
    std::vector<std::string> found = dims_of(call(name, {shaped(V(2)), shaped(V(3))}));
    for (std::string& line : dims_of(call(name, {shaped(M(2, 3)), shaped(M(2, 3))}))) found.push_back(std::move(line));
    for (std::string& line : dims_of(call(name, {vectors_apart}))) found.push_back(std::move(line));
    EXPECT_EQ(found, expected) << name;
  }
}

// stack requires identical shapes, so 3 against a 3x1 matrix fails. concatenate compares element
// counts only, so the same pair passes. Items keep their list position even past unknown items. An
// unknown item 0, a first argument that is not a list, or fewer than two items give no finding.
TEST_F(ExprChecks, StackAndConcatenateShapes) {
  const std::uint64_t big = std::numeric_limits<std::uint64_t>::max();
  const std::vector<Case> cases = {
      {"stack compares exact shapes", call("stack", {list({shaped(V(3)), shaped(M(3, 1))})}),
       {broadcast("stack: item 1 has Matrix(3, 1), expected Vector(3) (same as item 0)")}},
      {"concatenate compares element counts", call("concatenate", {list({shaped(V(3)), shaped(M(3, 1))})}), {}},
      {"concatenate of different counts", call("concatenate", {list({shaped(V(2)), shaped(V(3))})}),
       {broadcast("concatenate: item 1 has 3 elements, expected 2 (same as item 0)")}},
      {"stack: unknown items keep their number",
       call("stack", {list({shaped(V(3)), unknown(), shaped(V(2)), shaped(V(3))})}),
       {broadcast("stack: item 2 has Vector(2), expected Vector(3) (same as item 0)")}},
      {"concatenate: unknown items keep their number",
       call("concatenate", {list({shaped(V(2)), unknown(), shaped(M(1, 3))})}),
       {broadcast("concatenate: item 2 has 3 elements, expected 2 (same as item 0)")}},
      {"stack: item 0 unknown", call("stack", {list({unknown(), shaped(V(3)), shaped(V(2))})}), {}},
      {"concatenate: item 0 unknown", call("concatenate", {list({unknown(), shaped(V(3)), shaped(V(2))})}), {}},
      {"stack: first argument not a list", call("stack", {shaped(V(2)), shaped(V(3))}), {}},
      {"concatenate: first argument not a list", call("concatenate", {shaped(V(2)), list({shaped(V(3))})}), {}},
      {"stack: no arguments", call("stack", {}), {}},
      {"concatenate: empty list", call("concatenate", {list({})}), {}},
      {"concatenate: one item", call("concatenate", {list({shaped(V(7))})}), {}},
      {"counts do not wrap", call("concatenate", {list({shaped(V(0)), shaped(M(std::uint64_t{1} << 32, std::uint64_t{1} << 32))})}),
       {broadcast("concatenate: item 1 has 18446744073709551616 elements, expected 0 (same as item 0)")}},
      {"largest counts print in full", call("concatenate", {list({shaped(M(big, big)), shaped(V(1))})}),
       {broadcast("concatenate: item 1 has 1 elements, expected 340282366920938463426481119284349108225 (same as "
                  "item 0)")}},
      {"equal huge counts pass",
       call("concatenate", {list({shaped(M(std::uint64_t{1} << 63, 4)), shaped(M(std::uint64_t{1} << 62, 8))})}), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(dims_of(c.expr), c.expected) << c.title;
}

// A scalar stands for a one-element vector. It pairs with a vector only of length 1, on the left
// of a matrix only with 1 row, and on the right only with 1 column. Two matrices need matching
// inner dimensions. Mixes of matrix and vector are not checked. Only the first two arguments are
// compared, and an argument whose shape is unknown or refused ends the check silently.
TEST_F(ExprChecks, MatmulShapes) {
  const std::vector<Case> cases = {
      {"scalar @ vector of 3", call("matmul", {shaped(S()), shaped(V(3))}),
       {matmul("matmul: scalar/vector dot product requires a one-element vector, got length 3")}},
      {"scalar @ vector of 1", call("matmul", {shaped(S()), shaped(V(1))}), {}},
      {"vector of 4 @ scalar", call("matmul", {shaped(V(4)), shaped(S())}),
       {matmul("matmul: scalar/vector dot product requires a one-element vector, got length 4")}},
      {"vector of 1 @ scalar", call("matmul", {shaped(V(1)), shaped(S())}), {}},
      {"scalar @ matrix of 2 rows", call("matmul", {shaped(S()), shaped(M(2, 3))}),
       {matmul("matmul: a scalar can represent only a one-element left vector, got matrix row dimension 2")}},
      {"scalar @ matrix of 1 row", call("matmul", {shaped(S()), shaped(M(1, 3))}), {}},
      {"matrix of 3 columns @ scalar", call("matmul", {shaped(M(2, 3)), shaped(S())}),
       {matmul("matmul: a scalar can represent only a one-element right vector, got matrix inner dimension 3")}},
      {"matrix of 1 column @ scalar", call("matmul", {shaped(M(3, 1)), shaped(S())}), {}},
      {"inner dimensions differ", call("matmul", {shaped(M(2, 3)), shaped(M(2, 3))}),
       {matmul("matmul: inner dimensions must match, got Matrix(2, 3) @ Matrix(2, 3)")}},
      {"inner dimensions match", call("matmul", {shaped(M(2, 3)), shaped(M(3, 2))}), {}},
      {"matrix @ vector is not checked here", call("matmul", {shaped(M(2, 3)), shaped(V(4))}), {}},
      {"vector @ vector is not checked here", call("matmul", {shaped(V(3)), shaped(V(4))}), {}},
      {"vector @ matrix is not checked here", call("matmul", {shaped(V(4)), shaped(M(3, 2))}), {}},
      {"scalar @ scalar", call("matmul", {shaped(S()), shaped(S())}), {}},
      {"one argument", call("matmul", {shaped(M(2, 3))}), {}},
      {"an unknown argument ends the check", call("matmul", {unknown(), shaped(M(2, 3))}), {}},
      {"a refused argument ends the check",
       call("matmul", {call("add", {shaped(V(2)), shaped(V(3))}), shaped(V(3))}), {}},
      {"only the first two arguments", call("matmul", {shaped(M(2, 3)), shaped(M(2, 3)), shaped(S())}),
       {matmul("matmul: inner dimensions must match, got Matrix(2, 3) @ Matrix(2, 3)")}},
  };
  for (const Case& c : cases) EXPECT_EQ(dims_of(c.expr), c.expected) << c.title;

  // A single argument: the arity error alone, from the operation check.
  const ExprNode single = call("matmul", {shaped(M(2, 3))});
  // Both checks share one collector, so the list shows that the shape check adds nothing to the
  // arity error for a lone argument.
  DiagnosticCollector d;
  check_expr_ops(single, d);
  check_op_arg_dims(single, kContext, d);
  EXPECT_EQ(describe(d.diagnostics()),
            std::vector<std::string>{err("wrong_arity", "Op 'matmul' expects 2-2 args, got 1", "matmul")});
}

// The index declares only Root.blk::x and the resources only Root.table, so any other path is
// reported.
std::vector<std::string> refs_of(const ExprNode& e) {
  IrSignalIndex index;
  SignalMetadata known;
  known.port.path = "Root.blk::x";
  index.insert(known);
  const ResourceNameSet resources = {"Root.table"};
  DiagnosticCollector d;
  check_expr_refs(e, index, resources, d, kContext);
  return describe(d.diagnostics());
}

std::string unknown_signal(std::string_view path) {
  return err("unknown_signal_ref", "Expression references unknown signal '" + std::string(path) + "'", kContext);
}
std::string unknown_resource(std::string_view path) {
  return err("unknown_resource", "Expression references unknown resource '" + std::string(path) + "'", kContext);
}
std::string invalid_call() {
  return err("invalid_resource_call", "resource_call requires a 'resource' kwarg referencing a declared resource.",
             kContext);
}

// Lookup is by exact path, so a prefix of a declared path is unknown. Expr and Const signals and
// empty paths are not looked up, but their attached expressions are walked. A physical signal is
// reported before its attached expression. resource_call needs a 'resource' keyword holding a
// resource node; otherwise invalid_resource_call comes first and every argument is still walked.
TEST_F(ExprChecks, ReferenceCheck) {
  const ExprNode x = sig("Root.blk::x");
  const std::vector<Case> cases = {
      {"declared signal", call("neg", {x}), {}},
      {"undeclared signal", call("add", {x, sig("Root.blk::ghost")}), {unknown_signal("Root.blk::ghost")}},
      {"prefix of a declared path", sig("Root.blk"), {unknown_signal("Root.blk")}},
      {"expression and constant signals are not looked up, their expressions are",
       call("add", {sig("Root.blk::e", SignalKind::Expr, call("neg", {sig("Root.blk::in_expr")})),
                    sig("Root.blk::c", SignalKind::Const)}),
       {unknown_signal("Root.blk::in_expr")}},
      {"an empty path is never looked up", sig("", SignalKind::Input, call("neg", {sig("Root.blk::g")})),
       {unknown_signal("Root.blk::g")}},
      {"a physical signal, then its attached expression",
       sig("Root.blk::out", SignalKind::Output, call("neg", {sig("Root.blk::g2")})),
       {unknown_signal("Root.blk::out"), unknown_signal("Root.blk::g2")}},
      {"declared resource", call("resource_call", {x}, kw({{"resource", res("Root.table")}})), {}},
      {"undeclared resource of a call: reported twice",
       call("resource_call", {x}, kw({{"resource", res("Root.nope")}})),
       {unknown_resource("Root.nope"), unknown_resource("Root.nope")}},
      {"call without keyword arguments", call("resource_call", {x}), {invalid_call()}},
      {"call whose resource is a signal", call("resource_call", {x}, kw({{"resource", x}})), {invalid_call()}},
      {"call with the resource under another name",
       call("resource_call", {sig("Root.blk::g3")}, kw({{"table", res("Root.nope")}})),
       {invalid_call(), unknown_signal("Root.blk::g3"), unknown_resource("Root.nope")}},
      {"a bare resource", list({res("Root.nope"), res("Root.table")}), {unknown_resource("Root.nope")}},
      {"arguments in order, then keyword values",
       call("clip", {sig("Root.a"), list({sig("Root.b")}), x},
            kw({{"z", sig("Root.kz")}, {"m", sig("Root.km")}})),
       {unknown_signal("Root.a"), unknown_signal("Root.b"), unknown_signal("Root.km"), unknown_signal("Root.kz")}},
      {"index and literal nodes", list({unknown(), shaped(V(2))}), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(refs_of(c.expr), c.expected) << c.title;

  // Every physical kind is looked up; the two computed kinds are not.
  for (std::size_t k = 0; k < kSignalKindNames.size(); ++k) {
    const auto kind = static_cast<SignalKind>(k);
    const bool physical = kind != SignalKind::Expr && kind != SignalKind::Const;
    EXPECT_EQ(refs_of(sig("Root.blk::nothing", kind)),
              physical ? std::vector<std::string>{unknown_signal("Root.blk::nothing")} : std::vector<std::string>{})
        << kSignalKindNames[k];
  }
}

// The one-walk answer must be true exactly when the two checks together report nothing, with the
// declared-path test given both as a std::function and as a plain lambda.
TEST_F(ExprChecks, OneWalkProbeAgreesWithTheTwoChecks) {
  const ExprNode x = sig("Root.blk::x");
  const ExprNode shared = call("neg", {sig("Root.blk::ghost")});
  ExprNode doubled = x;
  // Forty doublings give 2^40 uses of x across 41 distinct nodes, so the probe must not walk every
  // use.
  for (int i = 0; i < 40; ++i) doubled = call("add", {doubled, doubled});
  const std::vector<std::pair<const char*, ExprNode>> cases = {
      {"clean operation over a declared signal", call("add", {x, shaped(V(2))})},
      {"clean resource call", call("resource_call", {x}, kw({{"resource", res("Root.table")}}))},
      {"clean list, index and literal", list({unknown(), shaped(M(2, 3)), x})},
      {"computed signals carrying clean expressions",
       sig("", SignalKind::Expr, sig("Root.blk::c", SignalKind::Const, call("neg", {x})))},
      {"heavily shared and clean", doubled},
      {"unknown operation deep inside", call("neg", {list({call("add", {x, call("foo", {})})})})},
      {"too few arguments", call("add", {x})},
      {"too many arguments in a keyword value", call("neg", {x}, kw({{"v", call("neg", {x, x})}}))},
      {"undeclared signal last of many", call("clip", {x, x, sig("Root.blk::ghost")})},
      {"undeclared signal behind an attached expression",
       sig("", SignalKind::Expr, call("neg", {sig("Root.other::y", SignalKind::State)}))},
      {"undeclared physical signal with a clean expression",
       sig("Root.blk::out", SignalKind::Output, call("neg", {x}))},
      {"resource call without a resource", call("resource_call", {x})},
      {"resource call naming an undeclared resource", call("resource_call", {x}, kw({{"resource", res("Root.nope")}}))},
      {"resource call whose resource is a signal", call("resource_call", {x}, kw({{"resource", x}}))},
      {"bare undeclared resource", list({res("Root.table"), res("Root.nope")})},
      {"a finding under a shared subtree met twice", call("add", {shared, shared})},
      {"a finding only in the shared leaf", call("add", {doubled, sig("Root.blk::ghost")})},
  };
  IrSignalIndex index;
  SignalMetadata known;
  known.port.path = "Root.blk::x";
  index.insert(known);
  const ResourceNameSet resources = {"Root.table"};
  const std::function<bool(std::string_view)> declared = [&index](std::string_view path) {
    return index.get(path) != nullptr;
  };
  std::size_t clean = 0;
  for (const auto& [title, expr] : cases) {
    DiagnosticCollector d;
    check_expr_ops(expr, d);
    check_expr_refs(expr, index, resources, d, kContext);
    EXPECT_EQ(expr_ops_and_refs_clean(expr, declared, resources), d.diagnostics().empty()) << title;
    const auto declared_here = [&index](std::string_view path) { return index.get(path) != nullptr; };
    EXPECT_EQ(expr_ops_and_refs_clean(expr, declared_here, resources), d.diagnostics().empty()) << title;
    clean += d.diagnostics().empty() ? 1 : 0;
  }
  // The first five rows are clean and the rest are not, so both answers are exercised.
  EXPECT_EQ(clean, 5u);  // the table covers both answers
}

// The expected dimension is empty when inference gives none.
struct StrictCase {
  const char* title;
  ExprNode expr;
  std::optional<Dimension> dim;
  std::vector<std::string> expected;
};

// A refusal gives one error at the refusing operation and a warning at the top node. An exception
// is a top-level signal carrying the refused expression, which gives the error alone.
// resource_call gives an error and never warns. A node with no shape and no operation is silent.
// Warnings are not counted as errors. Plain inference returns the same dimension without
// reporting.
TEST_F(ExprChecks, StrictAndPlainInference) {
  const std::string add_refusal =
      "add: only scalar broadcast or identical shapes are supported, got Vector(2) and Vector(3)";
  const ExprNode failing = call("add", {shaped(V(2)), shaped(V(3))});
  const std::vector<StrictCase> cases = {
      {"inferred", call("add", {shaped(V(2)), shaped(S())}), V(2), {}},
      {"a signal's declared shape", sig("Root.blk::x"), S(), {}},
      {"refused at the top: error and warning", failing, std::nullopt,
       {err("invalid_expression_metadata", add_refusal, "add"), uninferrable("add")}},
      {"refused inside: located at the refusing operation", call("neg", {failing}), std::nullopt,
       {err("invalid_expression_metadata", add_refusal, "add"), uninferrable("neg")}},
      {"a signal carrying a refused expression: the error alone", sig("", SignalKind::Expr, failing), std::nullopt,
       {err("invalid_expression_metadata", add_refusal, "add")}},
      {"resource_call never warns", call("resource_call", {shaped(S())}, kw({{"resource", res("Root.table")}})),
       std::nullopt,
       {err("invalid_expression_metadata", "resource_call: cannot infer metadata for resource output",
            "resource_call")}},
      {"no metadata and not an operation: silent", unknown(), std::nullopt, {}},
  };
  for (const StrictCase& c : cases) {
    DiagnosticCollector d;
    EXPECT_EQ(infer_expr_dim_strict(c.expr, d), c.dim) << c.title;
    EXPECT_EQ(describe(d.diagnostics()), c.expected) << c.title;
    // At most one error per case, since only the refusing operation reports one.
    EXPECT_EQ(d.error_count(), c.expected.empty() ? 0u : 1u) << c.title;
    // Plain inference must agree with strict inference on every case.
    EXPECT_EQ(infer_expr_dim(c.expr), c.dim) << c.title;
  }
}

// A node reused by copying is reported once per check. Two equal trees built separately are each
// reported, so deduplication follows the shared node, not equal content.
TEST_F(ExprChecks, SharedSubtreesReportOnceTreesWithoutSharingPerOccurrence) {
  auto both = [](const ExprNode& e) {
    std::vector<std::string> lines = ops_of(e);
    for (std::string& line : refs_of(e)) lines.push_back(std::move(line));
    return lines;
  };
  const ExprNode shared = call("foo", {sig("Root.g")});
  EXPECT_EQ(both(call("add", {shared, shared})),
            (std::vector<std::string>{op_err("unknown_op", "Unknown op 'foo'", "foo"), unknown_signal("Root.g")}));
  EXPECT_EQ(both(call("add", {call("foo", {sig("Root.g")}), call("foo", {sig("Root.g")})})),
            (std::vector<std::string>{op_err("unknown_op", "Unknown op 'foo'", "foo"),
                                      op_err("unknown_op", "Unknown op 'foo'", "foo"), unknown_signal("Root.g"),
                                      unknown_signal("Root.g")}));

  // x = x + x, forty times: 2^40 occurrences of x, 41 distinct nodes.
  ExprNode x = sig("Root.undeclared::x");
  // After forty doublings x has 2^40 occurrences but only 41 distinct nodes, so every check must
  // visit each distinct node once to finish.
  for (int i = 0; i < 40; ++i) x = call("add", {x, x});
  // The undeclared signal is reported once for the whole shared tree.
  EXPECT_EQ(both(x), std::vector<std::string>{unknown_signal("Root.undeclared::x")});
  DiagnosticCollector d;
  check_op_arg_dims(x, kContext, d);
  // The sums of scalar signals infer to a scalar with no findings from either the shape check or
  // strict inference.
  EXPECT_EQ(infer_expr_dim_strict(x, d), S());
  EXPECT_TRUE(d.diagnostics().empty());
}

}  // namespace
}  // namespace kestavo
