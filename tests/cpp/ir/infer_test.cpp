/*
 * Checks metadata inference, meaning shape and element type, for IR operations and expression
 * nodes. Table rows of type OpCase go through run, which calls infer_operation_meta with an
 * operation name, argument nodes and keyword arguments, then compares the result with
 * expect_outcome. NodeCase rows do the same through infer_expr_meta. An expected outcome is
 * inferred metadata, no metadata, or a refusal carrying an operation name and an exactly matched
 * message. Two sweeps over OP_REGISTRY check that every registered name has a rule that copes with
 * any argument count, including none.
 */
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "testing/expr_infer_check.hpp"
#include "testing/expr_test_support.hpp"
#include "ir/infer.hpp"
#include "ir/op_registry.hpp"

namespace kestavo {
namespace {

using namespace kestavo::test;
// Shorthands for the two element types used in expected outcomes; F is also the default type given
// by x.
constexpr DType F = DType::Float;
constexpr DType B = DType::Bool;

// One table row: a label printed on failure, the operation name, its positional arguments, its
// keyword arguments and the expected outcome.
struct OpCase {
  std::string what;
  std::string op;
  std::vector<ExprNode> args;
  ExprNode::Kwargs kwargs;
  Outcome want;
};

// Cases run in table order, and each is labelled by its what text, so one failing row does not
// hide the others.
void run(const std::vector<OpCase>& cases) {
  for (const OpCase& c : cases) {
    expect_outcome(c.what, outcome_of(infer_operation_meta(c.op, c.args, c.kwargs)), c.want);
  }
}

// Builds a signal argument of the given dimension; the type defaults to Float, so passing B is how
// a case brings in a Bool operand.
ExprNode x(Dimension d, DType t = F) { return signal(d, t); }
// An index node, which infers no metadata (see the "index has none" case). Cases use it where an
// argument's metadata cannot be inferred, or to show that a rule never reads that position.
ExprNode idx0() { return index({at(0)}); }
// 2^32; a kBig by kBig matrix has 2^64 elements, one more than the largest uint64_t, so it
// triggers the overflow refusals in flatten and reshape.
constexpr std::uint64_t kBig = std::uint64_t{1} << 32;

// Elementwise rules take the common shape of all arguments: scalars broadcast, and any other
// shapes must be identical. The result is Bool only when every input is Bool. The comparison and
// logic cases give Bool whatever the input type. A refusal pairs the first non-scalar shape with
// the first one that differs from it, so Scalar, Vector(3), Vector(4) reports Vector(3) and
// Vector(4).
TEST(InferOperation, ElementwiseComparisonAndSelection) {
  // For where and if_else, the condition is not inferred, and argument numbers in messages count
  // from the first branch. A lone condition therefore reports missing argument 0, and an index in
  // the second branch of if_else reports argument 1.
  run({
      {"scalar broadcasts, Float wins", "add", {x(S()), x(V(3), B)}, {}, meta(V(3))},
      {"all Bool stays Bool", "add", {x(S(), B), x(S(), B)}, {}, meta(S(), B)},
      {"three compatible arguments", "add", {x(V(3)), x(S()), x(V(3))}, {}, meta(V(3))},
      {"vector against column", "add", {x(V(3)), x(M(3, 1))}, {},
       refused("add", "only scalar broadcast or identical shapes are supported, got Vector(3) and Matrix(3, 1)")},
      {"first non-scalar reported first", "add", {x(S()), x(V(3)), x(V(4))}, {},
       refused("add", "only scalar broadcast or identical shapes are supported, got Vector(3) and Vector(4)")},
      {"no argument", "add", {}, {}, refused("add", "missing argument 0")},
      {"argument without metadata", "mul", {x(V(3)), idx0()}, {}, refused("mul", "cannot infer metadata for argument 1")},
      {"smooth_clip takes any count", "smooth_clip", {x(V(2)), x(S())}, {}, meta(V(2))},
      {"comparison gives Bool", "greater_than", {x(V(2)), x(S())}, {}, meta(V(2), B)},
      {"logic_and of Floats gives Bool", "logic_and", {x(S()), x(S())}, {}, meta(S(), B)},
      {"comparison refusal", "less_equal", {x(V(2)), x(V(3))}, {},
       refused("less_equal", "only scalar broadcast or identical shapes are supported, got Vector(2) and Vector(3)")},
      {"logic_not gives Bool", "logic_not", {x(M(2, 2))}, {}, meta(M(2, 2), B)},
      {"logic_not missing", "logic_not", {}, {}, refused("logic_not", "missing argument 0")},
      {"where ignores its condition", "where", {idx0(), x(V(3)), x(S())}, {}, meta(V(3))},
      {"where without arguments", "where", {}, {}, refused("where", "missing argument 0")},
      {"where with the condition alone", "where", {x(S())}, {}, refused("where", "missing argument 0")},
      {"where counts from the first branch", "if_else", {x(S()), x(S()), idx0()}, {},
       refused("if_else", "cannot infer metadata for argument 1")},
      {"where of two Bool branches", "if_else", {x(S()), x(V(2), B), x(S(), B)}, {}, meta(V(2), B)},
  });
}

// Same-as-first rules copy argument 0's metadata and, as the ste and update_at cases show, do not
// read later positions. dot, det and norm give a Float scalar without reading arguments. zeros,
// ones and eye take their shape from a literal: an integer gives one dimension, and a pair gives
// two. Rules are looked up by exact name, so case variants, the empty name and the backend name
// maximum are refused.
TEST(InferOperation, FixedResultsAndSameAsFirst) {
  run({
      {"neg keeps shape and type", "neg", {x(V(3), B)}, {}, meta(V(3), B)},
      {"sin missing", "sin", {}, {}, refused("sin", "missing argument 0")},
      {"ste does not read argument 1", "ste", {x(V(2)), idx0()}, {}, meta(V(2))},
      {"update_at reads argument 0 only", "update_at", {x(M(2, 2)), idx0(), idx0()}, {}, meta(M(2, 2))},
      {"const", "const", {literal(1.5, S())}, {}, meta(S())},
      {"dot ignores its arguments", "dot", {idx0()}, {}, meta(S())},
      {"det without arguments", "det", {}, {}, meta(S())},
      {"norm of Bool", "norm", {x(V(3), B)}, {}, meta(S())},
      {"zeros of an integer", "zeros", {literal(3)}, {}, meta(V(3))},
      {"ones of a pair", "ones", {literal(JsonValue::Array{2, 3})}, {}, meta(M(2, 3))},
      {"zeros without a literal", "zeros", {x(V(2))}, {}, refused("zeros", "shape must be a literal")},
      {"ones missing", "ones", {}, {}, refused("ones", "shape must be a literal")},
      {"eye", "eye", {literal(3)}, {}, meta(M(3, 3))},
      {"eye negative", "eye", {literal(-3)}, {}, refused("eye", "matrix size must be a non-negative integer literal")},
      {"eye float", "eye", {literal(3.0)}, {}, refused("eye", "matrix size must be a non-negative integer literal")},
      {"eye missing", "eye", {}, {}, refused("eye", "matrix size must be an integer literal")},
      {"eye of a signal", "eye", {x(S())}, {}, refused("eye", "matrix size must be an integer literal")},
      {"custom_call", "custom_call", {x(S())}, {},
       refused("custom_call", "cannot persist a Python function object in SystemIR")},
      {"unknown name", "frobnicate", {x(S())}, {}, refused("frobnicate", "operation has no metadata inference rule")},
      {"names are case-sensitive", "Add", {x(S()), x(S())}, {}, refused("Add", "operation has no metadata inference rule")},
      {"empty name", "", {}, {}, refused("", "operation has no metadata inference rule")},
      {"backend name is not a rule", "maximum", {x(S()), x(S())}, {},
       refused("maximum", "operation has no metadata inference rule")},
  });
}

// flatten and reshape count elements in 64 bits and refuse on overflow. reshape checks argument 0
// before the shape literal and needs equal counts, so Vector(6) to (2, 3) works because 2·3 = 6.
// matmul contracts vectors and matrices, treating a scalar as a one-element operand where the
// shapes allow; Scalar by Matrix(1, 4) gives Vector(4). Its result is Float even for Bool inputs.
// get_at takes its shape from the indices and its type from the value, and polyval takes its
// metadata from argument 1.
TEST(InferOperation, ShapeRules) {
  run({
      {"transpose vector", "transpose", {x(V(3))}, {}, meta(V(3))},
      {"transpose matrix keeps type", "transpose", {x(M(2, 3), B)}, {}, meta(M(3, 2), B)},
      {"flatten matrix", "flatten", {x(M(2, 3))}, {}, meta(V(6))},
      {"flatten scalar", "flatten", {x(S(), B)}, {}, meta(V(1), B)},
      {"flatten count overflow", "flatten", {x(M(kBig, kBig))}, {},
       refused("flatten", "cannot flatten Matrix(4294967296, 4294967296); its element count does not fit in 64 bits")},
      {"reshape to matrix", "reshape", {x(V(6)), literal(JsonValue::Array{2, 3})}, {}, meta(M(2, 3))},
      {"reshape count mismatch", "reshape", {x(V(6)), literal(4)}, {},
       refused("reshape", "cannot reshape Vector(6) (6 elements) to Vector(4) (4 elements)")},
      {"reshape argument 0 first", "reshape", {}, {}, refused("reshape", "missing argument 0")},
      {"reshape missing shape", "reshape", {x(V(6))}, {}, refused("reshape", "shape must be a literal")},
      {"reshape source overflow", "reshape", {x(M(kBig, kBig)), literal(1)}, {},
       refused("reshape", "cannot reshape Matrix(4294967296, 4294967296) to Scalar; the element count of "
                          "Matrix(4294967296, 4294967296) does not fit in 64 bits")},
      {"reshape target overflow", "reshape", {x(V(6)), literal(JsonValue::Array{kBig, kBig})}, {},
       refused("reshape", "cannot reshape Vector(6) to Matrix(4294967296, 4294967296); the element count of "
                          "Matrix(4294967296, 4294967296) does not fit in 64 bits")},
      {"matmul vectors", "matmul", {x(V(3)), x(V(3))}, {}, meta(S())},
      {"matmul matrix vector", "matmul", {x(M(2, 3)), x(V(3))}, {}, meta(V(2))},
      {"matmul vector column", "matmul", {x(V(3)), x(M(3, 1))}, {}, meta(V(1))},
      {"matmul scalar 1x1", "matmul", {x(S()), x(M(1, 1))}, {}, meta(S())},
      {"matmul scalar row", "matmul", {x(S()), x(M(1, 4))}, {}, meta(V(4))},
      {"matmul scalar vector(1)", "matmul", {x(S()), x(V(1))}, {}, meta(S())},
      {"matmul vector(1) scalar", "matmul", {x(V(1)), x(S())}, {}, meta(S())},
      {"matmul column scalar", "matmul", {x(M(3, 1)), x(S())}, {}, meta(V(3))},
      {"matmul 1x1 scalar", "matmul", {x(M(1, 1)), x(S())}, {}, meta(S())},
      {"matmul row column", "matmul", {x(M(1, 3)), x(M(3, 1))}, {}, meta(M(1, 1))},
      {"matmul matrices", "matmul", {x(M(2, 3)), x(M(3, 4))}, {}, meta(M(2, 4))},
      {"matmul vector matrix", "matmul", {x(V(2)), x(M(2, 5))}, {}, meta(V(5))},
      {"matmul of Bools is Float", "matmul", {x(V(2), B), x(V(2), B)}, {}, meta(S())},
      {"matmul mismatch", "matmul", {x(V(3)), x(V(4))}, {}, refused("matmul", "incompatible operands (Vector(3), Vector(4))")},
      {"matmul scalar vector(2)", "matmul", {x(S()), x(V(2))}, {}, refused("matmul", "incompatible operands (Scalar, Vector(2))")},
      {"matmul matrix matrix mismatch", "matmul", {x(M(2, 3)), x(M(2, 3))}, {},
       refused("matmul", "incompatible operands (Matrix(2, 3), Matrix(2, 3))")},
      {"matmul one operand", "matmul", {x(V(3))}, {}, refused("matmul", "missing right operand")},
      {"matmul no operand", "matmul", {}, {}, refused("matmul", "missing left operand")},
      {"get_at", "get_at", {x(V(5), B), x(V(2))}, {}, meta(V(2), B)},
      {"get_at without indices", "get_at", {x(V(5))}, {}, refused("get_at", "missing indices")},
      {"get_at indices without metadata", "get_at", {x(V(5)), idx0()}, {},
       refused("get_at", "cannot infer metadata for indices")},
      {"polyval ignores coefficients", "polyval", {idx0(), x(V(3))}, {}, meta(V(3))},
      {"polyval missing points", "polyval", {x(V(3))}, {}, refused("polyval", "missing evaluation points")},
  });
}

// squeeze without an axis drops every size-1 axis, so Matrix(1, 1) becomes Scalar. With an axis it
// drops only that one, and negative axes count from the end, so -1 on Matrix(4, 1) is the column
// axis. Refusals print the axis as None or Some(n). unsqueeze and expand_dims need an integer axis
// that fits one more dimension: 0 or -1 for a scalar, and 0, 1, -1 or -2 for a vector. Matrices
// are refused because rank 3 is unsupported. Argument 0 is checked before the axis keyword.
TEST(InferOperation, SqueezeAndExpand) {
  run({
      {"squeeze row", "squeeze", {x(M(1, 3))}, {}, meta(V(3))},
      {"squeeze column", "squeeze", {x(M(3, 1), B)}, {}, meta(V(3), B)},
      {"squeeze 1x1", "squeeze", {x(M(1, 1))}, {}, meta(S())},
      {"squeeze scalar", "squeeze", {x(S())}, {}, meta(S())},
      {"squeeze vector", "squeeze", {x(V(3))}, {}, meta(V(3))},
      {"squeeze vector(1)", "squeeze", {x(V(1))}, {}, meta(S())},
      {"squeeze vector(1) axis -1", "squeeze", {x(V(1))}, axis(-1), meta(S())},
      {"squeeze vector(1) axis 0", "squeeze", {x(V(1))}, axis(0), meta(S())},
      {"squeeze 1x1 axis 0", "squeeze", {x(M(1, 1))}, axis(0), meta(V(1))},
      {"squeeze column axis -1", "squeeze", {x(M(4, 1))}, axis(-1), meta(V(4))},
      {"squeeze row axis -2", "squeeze", {x(M(1, 4))}, axis(-2), meta(V(4))},
      {"squeeze null axis", "squeeze", {x(M(1, 4))}, axis(JsonValue()), meta(V(4))},
      {"squeeze full matrix", "squeeze", {x(M(2, 3))}, {}, refused("squeeze", "cannot squeeze axis None of Matrix(2, 3)")},
      {"squeeze vector with axis", "squeeze", {x(V(3))}, axis(0),
       refused("squeeze", "cannot squeeze axis Some(0) of Vector(3)")},
      {"squeeze scalar with axis", "squeeze", {x(S())}, axis(0), refused("squeeze", "cannot squeeze axis Some(0) of Scalar")},
      {"squeeze row on axis 1", "squeeze", {x(M(1, 3))}, axis(1), refused("squeeze", "cannot squeeze axis Some(1) of Matrix(1, 3)")},
      {"squeeze lowest axis", "squeeze", {x(V(1))}, axis(std::numeric_limits<std::int64_t>::min()),
       refused("squeeze", "cannot squeeze axis Some(-9223372036854775808) of Vector(1)")},
      {"squeeze float axis", "squeeze", {x(V(1))}, axis(0.0), refused("squeeze", "axis must be an integer literal or None")},
      {"squeeze ignores argument 1", "squeeze", {x(M(1, 3)), idx0()}, {}, meta(V(3))},
      {"unsqueeze vector -1", "unsqueeze", {x(V(3))}, axis(-1), meta(M(3, 1))},
      {"unsqueeze vector 1", "unsqueeze", {x(V(3), B)}, axis(1), meta(M(3, 1), B)},
      {"unsqueeze vector 0", "unsqueeze", {x(V(3))}, axis(0), meta(M(1, 3))},
      {"expand_dims vector -2", "expand_dims", {x(V(3))}, axis(-2), meta(M(1, 3))},
      {"expand_dims scalar 0", "expand_dims", {x(S())}, axis(0), meta(V(1))},
      {"expand_dims scalar -1", "expand_dims", {x(S())}, axis(-1), meta(V(1))},
      {"expand_dims scalar 1", "expand_dims", {x(S())}, axis(1), refused("expand_dims", "axis 1 is invalid for Scalar")},
      {"unsqueeze vector 2", "unsqueeze", {x(V(3))}, axis(2), refused("unsqueeze", "axis 2 is invalid for Vector(3)")},
      {"unsqueeze without axis", "unsqueeze", {x(V(3))}, {}, refused("unsqueeze", "axis is required")},
      {"unsqueeze null axis", "unsqueeze", {x(V(3))}, axis(JsonValue()), refused("unsqueeze", "axis is required")},
      {"unsqueeze matrix", "unsqueeze", {x(M(2, 2))}, axis(0),
       refused("unsqueeze", "expanding a matrix would create unsupported rank-3 storage")},
      {"expand_dims matrix without axis", "expand_dims", {x(M(2, 2))}, {}, refused("expand_dims", "axis is required")},
      {"expand_dims string axis", "expand_dims", {x(S())}, axis("0"),
       refused("expand_dims", "axis must be an integer literal or None")},
      {"unsqueeze argument first", "unsqueeze", {}, axis("bad"), refused("unsqueeze", "missing argument 0")},
  });
}

TEST(InferOperation, ResourceCall) {
  // resource_call takes its result from the output shape carried by the resource keyword and does
  // not read its positional arguments, which are index nodes here.
  ExprNode::Kwargs with_output;
  with_output.emplace("resource", resource(V(2)));
  ExprNode::Kwargs without_output;
  without_output.emplace("resource", resource(std::nullopt));
  run({
      {"output shape of the resource", "resource_call", {idx0(), idx0()}, with_output, meta(V(2))},
      {"no resource keyword", "resource_call", {x(S())}, {}, refused("resource_call", "missing resource output")},
      {"resource without output shape", "resource_call", {x(S())}, without_output,
       refused("resource_call", "cannot infer metadata for resource output")},
  });
}

// A refusal raised while inferring an argument is passed on unchanged and keeps the inner
// operation name. Arguments are inferred in order, so the first failure wins. An argument that the
// rule never reads is never inferred, so its refusal does not appear.
TEST(InferOperation, RefusalInsideAnArgumentKeepsItsOperation) {
  // An expression signal wrapping a matmul of mismatched vectors, whose inference is refused.
  const ExprNode bad = expr_signal(call("matmul", {x(V(3)), x(V(4))}));
  run({
      {"inner matmul", "add", {x(V(3)), bad}, {}, refused("matmul", "incompatible operands (Vector(3), Vector(4))")},
      {"first failing argument decides", "add", {idx0(), bad}, {}, refused("add", "cannot infer metadata for argument 0")},
      {"unread argument is not reported", "dot", {bad}, {}, meta(S())},
  });
}

// Every registered operation has a rule, and every rule copes with any
// argument count without reading past the arguments it was given.
TEST(InferOperation, EveryRegisteredOperationCopesWithAnyArgumentCount) {
  // Prefixes of this pool give argument lists of 0 to 6 items, mixing a vector, a scalar, a
  // literal, a list, an index without metadata and a matrix.
  const std::vector<ExprNode> pool = {x(V(3)), x(S()), literal(2), list({x(S())}), idx0(), x(M(3, 3))};
  for (const auto& [name, spec] : *OP_REGISTRY) {
    for (std::size_t n = 0; n <= pool.size(); ++n) {
      // The first n pool items; the cast converts n to the iterator's signed difference type.
      const std::vector<ExprNode> args(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(n));
      // Each argument list is tried with no keywords and with axis 0, so rules that read an axis
      // take both paths.
      for (const ExprNode::Kwargs& kw : {ExprNode::Kwargs{}, axis(0)}) {
        const MetaResult r = infer_operation_meta(name, args, kw);
        // A successful inference here must carry metadata rather than an empty result.
        if (r.ok()) {
          EXPECT_TRUE(r.value().has_value()) << name << " with " << n << " arguments";
        } else {
          // A refusal is accepted only when it comes from the operation's own rule and has a
          // non-empty message.
          EXPECT_NE(r.error().message, "operation has no metadata inference rule") << name;
          EXPECT_FALSE(r.error().message.empty()) << name;
        }
      }
    }
  }
}

// Infers every registered name with no arguments and no keywords. The default expectation is
// "missing argument 0". The special table overrides it for rules that need no arguments or word
// the refusal differently. The reductions check comes last and expects "missing input".
TEST(InferOperation, WithoutArguments) {
  // What each rule says when it is given nothing at all.
  const std::map<std::string, Outcome, std::less<>> special = {
      {"dot", meta(S())}, {"det", meta(S())}, {"norm", meta(S())}, {"smooth_norm", meta(S())},
      {"zeros", refused("zeros", "shape must be a literal")}, {"ones", refused("ones", "shape must be a literal")},
      {"eye", refused("eye", "matrix size must be an integer literal")},
      {"matmul", refused("matmul", "missing left operand")},
      {"polyval", refused("polyval", "missing evaluation points")},
      {"resource_call", refused("resource_call", "missing resource output")},
      {"getitem", refused("getitem", "missing indexed value")},
      {"stack", refused("stack", "requires a non-empty list argument")},
      {"concatenate", refused("concatenate", "requires a non-empty list argument")},
      {"solve", refused("solve", "missing coefficient matrix")},
      {"custom_call", refused("custom_call", "cannot persist a Python function object in SystemIR")},
  };
  const std::set<std::string, std::less<>> reductions = {"sum", "mean", "prod", "max_reduce", "min_reduce",
                                                         "argmax", "argmin"};
  for (const auto& [name, spec] : *OP_REGISTRY) {
    Outcome want = refused(name, "missing argument 0");
    // Lookup with an if-initializer keeps the iterator scoped to this one check.
    if (auto it = special.find(name); it != special.end()) want = it->second;
    if (reductions.count(name)) want = refused(name, "missing input");
    expect_outcome(name, outcome_of(infer_operation_meta(name, {}, {})), want);
  }
}

// A row for infer_expr_meta: a label, the node to infer and the expected outcome.
struct NodeCase {
  std::string what;
  ExprNode node;
  Outcome want;
};

// An add of two Vector(3) Float signals with optional explicit shape and type. Explicit values may
// fill in or must agree with the inferred Vector(3)/Float; a mismatch is refused naming both.
ExprNode explicit_add(std::optional<Dimension> shape, std::optional<DType> dtype) {
  ExprNode::Expr e;
  e.op = "add";
  e.args = {x(V(3)), x(V(3))};
  e.shape = shape;
  e.dtype = dtype;
  return ExprNode(std::move(e));
}

// A Bool signal of the given kind and declared dimension, with an optional defining expression.
// The declared type differs from the Float expression used in the cases, so the outcome shows
// which metadata was chosen.
ExprNode kind_signal(SignalKind kind, Dimension declared, std::optional<ExprNode> expr) {
  ExprNode::Signal s;
  s.name = "s";
  s.path = "Root.b::s";
  s.signal_kind = kind;
  s.dim = declared;
  s.dtype = B;
  s.expr = std::move(expr);
  return ExprNode(std::move(s));
}

// Expr and const signals report their expression's metadata instead of the declared one. They fall
// back to the declared metadata when the expression is absent or has none, and they pass on a
// refusal from it. Output signals keep the declared metadata. Index nodes, and resources without
// an output shape, give no metadata.
TEST(InferExpr, ByNodeKind) {
  const ExprNode add_v2 = call("add", {x(V(2)), x(V(2))});
  const ExprNode bad = call("matmul", {x(V(3)), x(V(4))});
  // A list adds one leading dimension: three scalars give Vector(3), and two Vector(2) give
  // Matrix(2, 2). Every item must match item 0 exactly, and that check comes before the rank-3
  // check, so mismatched matrices report the mismatch.
  const std::vector<NodeCase> cases = {
      {"index has none", idx0(), no_meta()},
      {"resource without output shape", resource(std::nullopt), no_meta()},
      {"resource with output shape", resource(V(2)), meta(V(2))},
      {"literal", literal(JsonValue::Array{true, false}, V(2), B), meta(V(2), B)},
      {"declared signal", x(M(2, 2), B), meta(M(2, 2), B)},
      {"expr signal uses its expression", kind_signal(SignalKind::Expr, V(3), add_v2), meta(V(2))},
      {"const signal uses its expression", kind_signal(SignalKind::Const, S(), add_v2), meta(V(2))},
      {"expr signal without expression", kind_signal(SignalKind::Expr, V(3), std::nullopt), meta(V(3), B)},
      {"expression without metadata falls back", kind_signal(SignalKind::Expr, V(3), idx0()), meta(V(3), B)},
      {"output signal is not looked through", kind_signal(SignalKind::Output, V(3), add_v2), meta(V(3), B)},
      {"expr signal passes a refusal", kind_signal(SignalKind::Expr, V(3), bad),
       refused("matmul", "incompatible operands (Vector(3), Vector(4))")},
      {"list of scalars", list({x(S()), x(S()), x(S())}), meta(V(3))},
      {"list of vectors", list({x(V(2)), x(V(2))}), meta(M(2, 2))},
      {"list of one vector", list({x(V(4))}), meta(M(1, 4))},
      {"list of Bool scalars", list({x(S(), B)}), meta(V(1), B)},
      {"empty list", list({}), refused("list", "missing item 0")},
      {"list with differing types", list({x(S()), x(S(), B)}),
       refused("list", "item 1 has ExprMetadata { dim: Scalar, dtype: Bool }, expected ExprMetadata { dim: Scalar, "
                       "dtype: Float }")},
      {"list with an index item", list({x(S()), idx0()}), refused("list", "cannot infer metadata for item 1")},
      {"list with an index first", list({idx0(), x(S())}), refused("list", "cannot infer metadata for item 0")},
      {"list of matrices", list({x(M(2, 2)), x(M(2, 2))}),
       refused("list", "matrix items would create unsupported rank-3 storage")},
      {"list items compared before rank", list({x(M(2, 2)), x(M(2, 3))}),
       refused("list", "item 1 has ExprMetadata { dim: Matrix(2, 3), dtype: Float }, expected ExprMetadata { dim: "
                       "Matrix(2, 2), dtype: Float }")},
      {"list item refusal passes", list({x(S()), bad}), refused("matmul", "incompatible operands (Vector(3), Vector(4))")},
      {"explicit both conflicting", explicit_add(V(3), B),
       refused("add", "explicit metadata Vector(3)/Bool conflicts with inferred Vector(3)/Float")},
      {"explicit both agreeing", explicit_add(V(3), F), meta(V(3))},
      {"explicit type only", explicit_add(std::nullopt, B), meta(V(3), B)},
      {"explicit shape only", explicit_add(M(3, 1), std::nullopt), meta(M(3, 1))},
      {"no explicit metadata", explicit_add(std::nullopt, std::nullopt), meta(V(3))},
      {"inferred refusal wins over explicit", [] {
         // An add with explicit metadata but no arguments. Inference of the operation is refused
         // first, so the explicit values are never used.
         ExprNode::Expr e;
         e.op = "add";
         e.shape = S();
         e.dtype = F;
         return ExprNode(std::move(e));
       }(), refused("add", "missing argument 0")},
  };
  for (const NodeCase& c : cases) {
    expect_outcome(c.what, outcome_of(infer_expr_meta(c.node)), c.want);
  }
}

TEST(InferExpr, RequiredMetaLabels) {
  // required_meta reports a null node as "missing <label>" and a node without metadata as "cannot
  // infer metadata for <label>", naming the given operation.
  expect_outcome("absent", outcome_of(required_meta("sum", nullptr, "input")), refused("sum", "missing input"));
  const ExprNode i = idx0();
  expect_outcome("no metadata", outcome_of(required_meta("solve", &i, "right-hand side")),
                 refused("solve", "cannot infer metadata for right-hand side"));
  const std::vector<ExprNode> args = {x(V(2)), x(S(), B)};
  // hadamard is elementwise: Vector(2) Float with a Bool scalar broadcasts to Vector(2) Float.
  expect_outcome("elementwise", outcome_of(infer_operation_meta("hadamard", args, {})), meta(V(2)));
}

}  // namespace
}  // namespace kestavo
