/*
 * Tests shape and type inference for indexing, stacking, concatenation, reductions, solve and inv,
 * along with the helpers that compute slice lengths, check indices and read literal shape, size
 * and axis arguments. Each inference case pairs what an infer_ function returns with an Outcome:
 * either metadata built by meta, or a refusal with its op name and exact message. run compares the
 * two through expect_outcome. Many cases pin down which of several errors is reported first, and
 * how lengths up to the unsigned 64-bit maximum meet signed 64-bit indices and axes.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "testing/expr_infer_check.hpp"
#include "testing/expr_test_support.hpp"
#include "ir/shape_ops.hpp"

namespace kestavo {
namespace {

using namespace kestavo::test;
constexpr DType F = DType::Float;
constexpr DType B = DType::Bool;
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// The largest length, beyond the reach of any signed index or slice bound.
constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();

// A signal with the given shape and type, Float by default.
ExprNode x(Dimension d, DType t = F) { return signal(d, t); }

struct Case {
  std::string what;
  // The inference result under test.
  RequiredMeta got;
  // The expected metadata or refusal.
  Outcome want;
};

void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) expect_outcome(c.what, outcome_of(c.got), c.want);
}

// Infers a getitem on a new signal, with one selector per axis.
RequiredMeta getitem(Dimension d, std::vector<IndexItem> sel, DType t = F) {
  const std::vector<ExprNode> args = {x(d, t), index(std::move(sel))};
  return infer_getitem(args);
}

TEST(Getitem, ArgumentChecks) {
  const std::vector<ExprNode> none;
  const std::vector<ExprNode> value_only = {x(V(3))};
  // A list literal in the index position is refused; only a typed Index node counts.
  const std::vector<ExprNode> list_index = {x(V(3)), literal(JsonValue::Array{0}, V(1))};
  // An Index node in the value position has no metadata to infer from.
  const std::vector<ExprNode> unknown_value = {index({at(0)}), index({at(0)})};
  run({
      {"no arguments", infer_getitem(none), refused("getitem", "missing indexed value")},
      {"value only", infer_getitem(value_only), refused("getitem", "missing index")},
      {"literal index", infer_getitem(list_index), refused("getitem", "normal indexing requires a typed Index node")},
      {"value without metadata", infer_getitem(unknown_value), refused("getitem", "cannot infer metadata for indexed value")},
  });
}

TEST(Getitem, ScalarAndVector) {
  // Negative integer selectors count from the end, so on V(4) the index -4 is position 0 and -5
  // falls before it. A scalar accepts only 0 and -1, and an empty vector accepts no index. Slices
  // keep a vector a vector, even at length 1 or 0, and keep the value's type.
  run({
      {"scalar [0]", getitem(S(), {at(0)}, B), meta(S(), B)},
      {"scalar [-1]", getitem(S(), {at(-1)}), meta(S())},
      {"scalar [1]", getitem(S(), {at(1)}), refused("getitem", "scalar storage only accepts index 0 or -1, got 1")},
      {"scalar [min]", getitem(S(), {at(kMin)}),
       refused("getitem", "scalar storage only accepts index 0 or -1, got -9223372036854775808")},
      {"scalar slice", getitem(S(), {sl(0, 1)}),
       refused("getitem", "slicing scalar storage is ambiguous; use the signal directly")},
      {"scalar two selectors", getitem(S(), {at(0), at(0)}), refused("getitem", "invalid 2-axis index for Scalar")},
      {"scalar no selector", getitem(S(), {}), refused("getitem", "invalid 0-axis index for Scalar")},
      {"vector [3]", getitem(V(4), {at(3)}), meta(S())},
      {"vector [-4]", getitem(V(4), {at(-4)}), meta(S())},
      {"vector [4]", getitem(V(4), {at(4)}), refused("getitem", "index 4 is out of bounds for axis length 4")},
      {"vector [-5]", getitem(V(4), {at(-5)}), refused("getitem", "index -5 is out of bounds for axis length 4")},
      {"empty vector [0]", getitem(V(0), {at(0)}), refused("getitem", "index 0 is out of bounds for axis length 0")},
      {"empty vector [-1]", getitem(V(0), {at(-1)}), refused("getitem", "index -1 is out of bounds for axis length 0")},
      {"vector [2:2]", getitem(V(4), {sl(2, 2)}, B), meta(V(0), B)},
      {"vector [1:2] stays a vector", getitem(V(4), {sl(1, 2)}), meta(V(1))},
      {"vector [::0]", getitem(V(4), {sl(std::nullopt, std::nullopt, 0)}), refused("getitem", "slice step cannot be zero")},
      {"vector two selectors", getitem(V(4), {at(0), at(0)}), refused("getitem", "invalid 2-axis index for Vector(4)")},
  });
}

TEST(Getitem, Matrix) {
  // A single selector applies to rows: an integer picks one row, giving V(4), and a slice keeps a
  // matrix. With two selectors, each integer drops its axis, so [1, 1:3] gives V(2), and ::2 over
  // 4 columns keeps 2. Integer bounds are checked before any slice step; otherwise the row
  // selector's error comes before the column's.
  run({
      {"[1]", getitem(M(3, 4), {at(1)}), meta(V(4))},
      {"[0:1]", getitem(M(3, 4), {sl(0, 1)}), meta(M(1, 4))},
      {"[1, 2]", getitem(M(3, 4), {at(1), at(2)}, B), meta(S(), B)},
      {"[1, 1:3]", getitem(M(3, 4), {at(1), sl(1, 3)}), meta(V(2))},
      {"[0:2, 3]", getitem(M(3, 4), {sl(0, 2), at(3)}), meta(V(2))},
      {"[:, ::2]", getitem(M(3, 4), {sl(std::nullopt, std::nullopt), sl(std::nullopt, std::nullopt, 2)}), meta(M(3, 2))},
      {"[::0, 9] checks the integer first", getitem(M(3, 4), {sl(std::nullopt, std::nullopt, 0), at(9)}),
       refused("getitem", "index 9 is out of bounds for axis length 4")},
      {"[3, 0] row first", getitem(M(3, 4), {at(3), at(9)}), refused("getitem", "index 3 is out of bounds for axis length 3")},
      {"[0, ::0]", getitem(M(3, 4), {at(0), sl(std::nullopt, std::nullopt, 0)}), refused("getitem", "slice step cannot be zero")},
      {"[::0, ::1] rows first", getitem(M(3, 4), {sl(std::nullopt, std::nullopt, 0), sl(5, 1)}),
       refused("getitem", "slice step cannot be zero")},
      {"[-3]", getitem(M(3, 4), {at(-3)}), meta(V(4))},
      {"[-4]", getitem(M(3, 4), {at(-4)}), refused("getitem", "index -4 is out of bounds for axis length 3")},
      {"three selectors", getitem(M(3, 4), {at(0), at(0), at(0)}), refused("getitem", "invalid 3-axis index for Matrix(3, 4)")},
      {"no selector", getitem(M(3, 4), {}), refused("getitem", "invalid 0-axis index for Matrix(3, 4)")},
  });
}

TEST(SliceLen, Lengths) {
  struct L {
    std::uint64_t n;
    IndexItem s;
    std::uint64_t want;
  };
  // _ is an empty bound, standing for an omitted start, stop or step.
  const std::optional<std::int64_t> _;
  // slice_len counts what a slice takes from n elements, counting negative bounds from the end and
  // clamping out-of-range ones. For example, with n 5, slice 3:0:-1 takes positions 3, 2 and 1,
  // giving 3, and ::7 takes only position 0, giving 1. At n kAll, step kMin steps back 2^63 at a
  // time from kAll - 1 and meets two positions before passing zero. Start kMin resolves to kAll -
  // 2^63, which is 2^63 - 1, and leaves kAll - 2^63 + 1 elements.
  const std::vector<L> cases = {
      {5, sl(1, 4), 3},    {5, sl(_, _, 2), 3},  {5, sl(-2, _), 2},     {5, sl(10, _), 0},
      {5, sl(_, -1), 4},   {5, sl(_, _, -1), 5}, {5, sl(3, 0, -1), 3},  {5, sl(-1, -3, -1), 2},
      {5, sl(3, _, -1), 4}, {5, sl(3, -1, -1), 0}, {5, sl(-10, _), 5},  {5, sl(_, -10), 0},
      {5, sl(10, _, -1), 5}, {5, sl(_, 10, -1), 0}, {5, sl(_, _, 7), 1}, {0, sl(_, _), 0},
      {0, sl(_, _, -1), 0}, {5, sl(kMin, _), 5},  {5, sl(_, kMin), 0},   {5, sl(kMax, _), 0},
      {5, sl(_, kMax), 5},  {5, sl(_, _, kMin), 1}, {5, sl(_, _, kMax), 1}, {5, sl(kMin, kMax, kMax), 1},
      {5, sl(kMax, kMin, kMin), 1},
      // Lengths beyond the signed range are handled exactly.
      {kAll, sl(_, _), kAll}, {kAll, sl(-1, _), 1}, {kAll, sl(_, _, -1), kAll},
      {kAll, sl(_, _, kMin), 2}, {kAll, sl(_, _, kMax), 3}, {kAll, sl(kMin, _), kAll - (std::uint64_t{1} << 63) + 1},
      {kAll, sl(_, kMin, -1), kAll - (std::uint64_t{1} << 63)},
  };
  for (const L& c : cases) {
    auto got = slice_len("getitem", c.n, c.s);
    ASSERT_TRUE(got.ok()) << c.n;
    // An omitted bound prints as -999 in the failure message.
    EXPECT_EQ(*got, c.want) << "n=" << c.n << " start=" << c.s.start().value_or(-999) << " stop="
                            << c.s.stop().value_or(-999) << " step=" << c.s.step().value_or(-999);
  }
  // An integer selector is not a slice and is refused.
  auto integer = slice_len("getitem", 5, at(1));
  ASSERT_FALSE(integer.ok());
  EXPECT_EQ(integer.error().message, "expected a slice selector");
}

TEST(CheckedInteger, BoundsNearTheIntegerLimits) {
  struct C {
    std::int64_t index;
    std::uint64_t length;
    bool ok;
  };
  const std::uint64_t two63 = std::uint64_t{1} << 63;
  // checked_integer accepts index i for length n when -n <= i < n. kMin is valid only once the
  // length reaches 2^63, and kMax only once the length exceeds kMax. A length of 0 admits no
  // index.
  for (const C& c : std::vector<C>{{kMin, two63, true}, {kMin, two63 - 1, false}, {kMin, kAll, true},
                                   {kMax, two63, true}, {kMax, two63 - 1, false}, {kMax, kAll, true},
                                   {-1, 0, false}, {0, 1, true}, {-1, 1, true}, {-2, 1, false}}) {
    auto r = checked_integer("getitem", c.index, c.length);
    EXPECT_EQ(r.ok(), c.ok) << c.index << " " << c.length;
  }
  auto r = checked_integer("getitem", kMin, two63 - 1);
  EXPECT_EQ(r.error().message, "index -9223372036854775808 is out of bounds for axis length 9223372036854775807");
  // On V(kAll), kMin names position kAll - 2^63, so it is accepted; slicing from 1 leaves kAll - 1
  // elements.
  run({{"vector of the largest length", getitem(V(kAll), {at(kMin)}), meta(S())},
       {"slice of the largest length", getitem(V(kAll), {sl(1, std::nullopt)}), meta(V(kAll - 1))}});
}

// Infers a stack over one list argument holding items, with optional keyword arguments such as
// axis.
RequiredMeta stack(std::vector<ExprNode> items, ExprNode::Kwargs kw = {}) {
  const std::vector<ExprNode> args = {list(std::move(items))};
  return infer_stack(args, kw);
}

// Infers a concatenation over one list argument holding items, with optional keyword arguments
// such as axis.
RequiredMeta concat(std::vector<ExprNode> items, ExprNode::Kwargs kw = {}) {
  const std::vector<ExprNode> args = {list(std::move(items))};
  return infer_concatenate(args, kw);
}

TEST(Stack, Rules) {
  const std::vector<ExprNode> no_args;
  const std::vector<ExprNode> not_list = {x(V(2))};
  const std::vector<ExprNode> empty_list = {list({})};
  const auto v2 = [] { return x(V(2)); };
  // Stacking adds one axis. The default axis 0 puts the items in rows, so three V(2) give M(3, 2),
  // and axis 1 gives M(2, 3). Negative axes count from the result's rank. The axis must be an
  // integer literal within the signed 64-bit range; a float, text, another node kind and 2^63 are
  // all refused the same way. Every item must share the first item's dim and dtype, and item
  // numbers in messages start at 0.
  run({
      {"no argument", infer_stack(no_args, {}), refused("stack", "requires a non-empty list argument")},
      {"not a list", infer_stack(not_list, {}), refused("stack", "requires a non-empty list argument")},
      {"empty list", infer_stack(empty_list, {}), refused("stack", "requires a non-empty list argument")},
      {"three vectors", stack({v2(), v2(), v2()}), meta(M(3, 2))},
      {"axis 1", stack({v2(), v2(), v2()}, axis(1)), meta(M(2, 3))},
      {"axis -1", stack({v2(), v2(), v2()}, axis(-1)), meta(M(2, 3))},
      {"axis -2", stack({v2(), v2(), v2()}, axis(-2)), meta(M(3, 2))},
      {"axis 2", stack({v2(), v2(), v2()}, axis(2)), refused("stack", "axis 2 is invalid for Vector(2)")},
      {"float axis", stack({v2(), v2()}, axis(1.0)), refused("stack", "axis must be an integer literal or None")},
      {"axis above the signed range", stack({v2()}, axis(std::uint64_t{1} << 63)),
       refused("stack", "axis must be an integer literal or None")},
      {"axis of another node kind", stack({v2()}, [] {
         ExprNode::Kwargs k;
         // A scalar signal given as the axis is still refused, because it is not a literal.
         k.emplace("axis", x(S()));
         return k;
       }()), refused("stack", "axis must be an integer literal or None")},
      {"one scalar", stack({x(S(), B)}), meta(V(1), B)},
      {"scalars axis -1", stack({x(S()), x(S())}, axis(-1)), meta(V(2))},
      {"scalars axis 1", stack({x(S()), x(S())}, axis(1)), refused("stack", "axis 1 is invalid for Scalar")},
      {"one vector", stack({x(V(5))}), meta(M(1, 5))},
      {"differing shapes", stack({v2(), x(V(3))}),
       refused("stack", "item 1 has ExprMetadata { dim: Vector(3), dtype: Float }, expected ExprMetadata { dim: "
                        "Vector(2), dtype: Float }")},
      {"differing types", stack({x(S()), x(S(), B)}),
       refused("stack", "item 1 has ExprMetadata { dim: Scalar, dtype: Bool }, expected ExprMetadata { dim: "
                        "Scalar, dtype: Float }")},
      {"item without metadata", stack({v2(), index({at(0)})}), refused("stack", "cannot infer metadata for item 1")},
      {"matrices", stack({x(M(2, 2)), x(M(2, 2))}), refused("stack", "stacking matrices would create unsupported rank-3 storage")},
      {"matrices with a text axis", stack({x(M(2, 2))}, axis("a")), refused("stack", "axis must be an integer literal or None")},
      {"extra positional arguments ignored", [] {
         // An Index node without metadata sits after the list here and causes no refusal.
         const std::vector<ExprNode> args = {list({x(S())}), index({})};
         return infer_stack(args, {});
       }(), meta(V(1))},
  });
}

TEST(Concatenate, Rules) {
  // Half of the unsigned range; two such row counts sum to 2^64, one past kAll.
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
  run({
      {"mixed scalars and vectors", concat({x(S()), x(V(2)), x(S())}), meta(V(4))},
      {"all Bool", concat({x(S(), B), x(V(2), B), x(S(), B)}), meta(V(4), B)},
      {"matrices on rows", concat({x(M(2, 3)), x(M(4, 3))}), meta(M(6, 3))},
      {"matrices on columns", concat({x(M(2, 3)), x(M(2, 5))}, axis(1)), meta(M(2, 8))},
      {"matrices on axis -2", concat({x(M(2, 3)), x(M(4, 3)), x(M(1, 3))}, axis(-2)), meta(M(7, 3))},
      {"matrices on axis -1", concat({x(M(2, 3)), x(M(2, 1))}, axis(-1)), meta(M(2, 4))},
      {"matrices without axis", concat({x(M(2, 3)), x(M(2, 5))}),
       refused("concatenate", "cannot concatenate (Matrix(2, 3), Matrix(2, 5), 0); ranks and non-concatenated axes must match")},
      {"vector and matrix", concat({x(V(2)), x(M(2, 2))}),
       refused("concatenate", "cannot concatenate (Vector(2), Matrix(2, 2), 0); ranks and non-concatenated axes must match")},
      {"matrix axis 2", concat({x(M(2, 3)), x(M(2, 3))}, axis(2)),
       refused("concatenate", "cannot concatenate (Matrix(2, 3), Matrix(2, 3), 2); ranks and non-concatenated axes must match")},
      {"vectors on axis 1", concat({x(V(2)), x(V(3))}, axis(1)),
       refused("concatenate", "cannot concatenate (Vector(2), Vector(3), 1); ranks and non-concatenated axes must match")},
      {"scalar first on axis 1", concat({x(S()), x(S())}, axis(1)),
       refused("concatenate", "cannot concatenate (Scalar, Scalar, 1); ranks and non-concatenated axes must match")},
      {"running shape in the message", concat({x(M(2, 3)), x(M(1, 3)), x(M(1, 4))}),
       refused("concatenate", "cannot concatenate (Matrix(3, 3), Matrix(1, 4), 0); ranks and non-concatenated axes must match")},
      {"single vector any axis", concat({x(V(3))}, axis(5)), meta(V(3))},
      {"single scalar", concat({x(S())}), meta(V(1))},
      {"single matrix", concat({x(M(2, 2), B)}), meta(M(2, 2), B)},
      {"item refusal first", concat({x(S()), index({})}, axis("a")),
       refused("concatenate", "cannot infer metadata for item 1")},
      {"bad axis", concat({x(S())}, axis("a")), refused("concatenate", "axis must be an integer literal or None")},
      {"empty list", concat({}), refused("concatenate", "requires a non-empty list argument")},
      {"vector total overflow", concat({x(V(kAll)), x(S())}),
       refused("concatenate", "cannot concatenate (Vector(18446744073709551615), Scalar, 0); the joined length does not "
                              "fit in 64 bits")},
      {"vector total just fits", concat({x(V(kAll - 1)), x(S())}), meta(V(kAll))},
      {"matrix rows overflow", concat({x(M(kHalf, 2)), x(M(kHalf, 2))}),
       refused("concatenate", "cannot concatenate (Matrix(9223372036854775808, 2), Matrix(9223372036854775808, 2), 0); "
                              "the joined length does not fit in 64 bits")},
      {"matrix columns overflow", concat({x(M(1, kAll)), x(M(1, 1))}, axis(1)),
       refused("concatenate", "cannot concatenate (Matrix(1, 18446744073709551615), Matrix(1, 1), 1); the joined length "
                              "does not fit in 64 bits")},
  });
}

// Infers the reduction op over one signal of shape d and type t.
RequiredMeta reduce(std::string op, Dimension d, ExprNode::Kwargs kw = {}, DType t = F) {
  const std::vector<ExprNode> args = {x(d, t)};
  return infer_reduction(op, args, kw);
}

TEST(Reduction, Rules) {
  const std::vector<ExprNode> none;
  // Without an axis the whole value reduces to a scalar. An axis on a matrix drops just that axis,
  // so M(1, 3) over axis 1 stays V(1) rather than becoming a scalar. A scalar takes any axis, and
  // a vector takes 0 but not 1 or kMin. argmax and argmin give Float even for Bool input, while
  // sum keeps Bool. Refusals carry the op name that was passed in.
  run({
      {"sum without axis", reduce("sum", M(2, 3)), meta(S())},
      {"sum axis 0", reduce("sum", M(2, 3), axis(0)), meta(V(3))},
      {"sum axis -1", reduce("sum", M(2, 3), axis(-1)), meta(V(2))},
      {"sum axis -2", reduce("mean", M(2, 3), axis(-2)), meta(V(3))},
      {"row over axis 1 stays a vector", reduce("prod", M(1, 3), axis(1)), meta(V(1))},
      {"sum axis 2", reduce("sum", M(2, 3), axis(2)), refused("sum", "axis 2 is invalid for Matrix(2, 3)")},
      {"scalar any axis", reduce("sum", S(), axis(7)), meta(S())},
      {"vector axis 0", reduce("max_reduce", V(4), axis(0)), meta(S())},
      {"vector axis 1", reduce("min_reduce", V(4), axis(1)), refused("min_reduce", "axis 1 is invalid for Vector(4)")},
      {"vector lowest axis", reduce("sum", V(4), axis(std::numeric_limits<std::int64_t>::min())),
       refused("sum", "axis -9223372036854775808 is invalid for Vector(4)")},
      {"argmax of Bool is Float", reduce("argmax", V(3), {}, B), meta(S())},
      {"argmin over axis", reduce("argmin", M(2, 3), axis(1), B), meta(V(2))},
      {"sum of Bool stays Bool", reduce("sum", V(3), {}, B), meta(S(), B)},
      {"bad axis", reduce("sum", V(3), axis(true)), refused("sum", "axis must be an integer literal or None")},
      {"missing input", infer_reduction("mean", none, {}), refused("mean", "missing input")},
  });
}

// Wrappers so that each case can pass its arguments inline.
RequiredMeta solve(std::vector<ExprNode> args) { return infer_solve(args); }
RequiredMeta inv(std::vector<ExprNode> args) { return infer_inv(args); }

TEST(SolveAndInv, Rules) {
  // solve needs a square matrix A and a right side whose first length equals A's size, with a
  // scalar counting as length 1. The result takes the right side's shape in Float, even for Bool
  // input. A missing right side is reported before A's shape is checked. inv keeps its square
  // argument's shape and type.
  run({
      {"vector rhs", solve({x(M(3, 3)), x(V(3))}), meta(V(3))},
      {"matrix rhs", solve({x(M(3, 3)), x(M(3, 2), B)}), meta(M(3, 2))},
      {"scalar rhs 1x1", solve({x(M(1, 1)), x(S())}), meta(S())},
      {"scalar rhs 2x2", solve({x(M(2, 2)), x(S())}), refused("solve", "b.shape[0] must equal 2, got 1")},
      {"not square", solve({x(M(2, 3)), x(V(2))}), refused("solve", "A must be square, got 2x3")},
      {"not a matrix", solve({x(V(3)), x(V(3))}), refused("solve", "A must be a matrix, got Vector(3)")},
      {"wrong rhs", solve({x(M(3, 3)), x(V(2))}), refused("solve", "b.shape[0] must equal 3, got 2")},
      {"rhs before shape checks", solve({x(V(3))}), refused("solve", "missing right-hand side")},
      {"no coefficient matrix", solve({}), refused("solve", "missing coefficient matrix")},
      {"inv square", inv({x(M(2, 2), B)}), meta(M(2, 2), B)},
      {"inv not square", inv({x(M(2, 3))}), refused("inv", "requires a square matrix, got Matrix(2, 3)")},
      {"inv scalar", inv({x(S())}), refused("inv", "requires a square matrix, got Scalar")},
      {"inv missing", inv({}), refused("inv", "missing argument 0")},
  });
}

TEST(LiteralReaders, Shape) {
  struct C {
    std::string what;
    std::optional<ExprNode> node;
    Outcome want;
  };
  const JsonValue::Array three_axes = {2, 2, 2};
  // literal_shape turns an integer n into V(n) and a list into one axis per element, but a lone 1,
  // bare or listed, and the empty list give a scalar. Every element must be a non-negative
  // integer, and this is checked before the axis count, so [2, 2, -2] reports the element error
  // rather than the 3D one.
  const std::vector<C> cases = {
      {"3", literal(3), meta(V(3))},
      {"1", literal(1), meta(S())},
      {"0", literal(0), meta(V(0))},
      {"[]", literal(JsonValue::Array{}), meta(S())},
      {"[1]", literal(JsonValue::Array{1}), meta(S())},
      {"[0]", literal(JsonValue::Array{0}), meta(V(0))},
      {"[2, 1]", literal(JsonValue::Array{2, 1}), meta(M(2, 1))},
      {"[1, 1]", literal(JsonValue::Array{1, 1}), meta(M(1, 1))},
      {"[2, 2, 2]", literal(three_axes), refused("zeros", "Invalid dimension: Only 0D, 1D, 2D dimensions are supported, got 3D")},
      {"[2, 2, -2] checks elements first", literal(JsonValue::Array{2, 2, -2}),
       refused("zeros", "shape must contain non-negative integers")},
      {"[-1]", literal(JsonValue::Array{-1}), refused("zeros", "shape must contain non-negative integers")},
      {"[2.0]", literal(JsonValue::Array{2.0}), refused("zeros", "shape must contain non-negative integers")},
      {"-1", literal(-1), refused("zeros", "shape must contain non-negative integers")},
      {"null", literal(JsonValue()), refused("zeros", "shape must contain non-negative integers")},
      {"string", literal("3"), refused("zeros", "shape must contain non-negative integers")},
      {"object", literal(JsonValue::Object{}), refused("zeros", "shape must contain non-negative integers")},
      {"signal", x(V(3)), refused("zeros", "shape must be a literal")},
      {"absent", std::nullopt, refused("zeros", "shape must be a literal")},
  };
  for (const C& c : cases) {
    // A null pointer stands for an absent argument.
    auto got = literal_shape("zeros", c.node ? &*c.node : nullptr);
    // A successful shape is turned into metadata so that both kinds of outcome are compared the
    // same way.
    const Outcome o = got.ok() ? meta(*got) : refused(got.error().op, got.error().message);
    expect_outcome(c.what, o, c.want);
  }
}

TEST(LiteralReaders, IntegerAndAxis) {
  const ExprNode three = literal(3);
  const ExprNode big = literal(kAll);
  // literal_integer accepts any non-negative integer up to kAll. A negative literal and an absent
  // one get different messages.
  EXPECT_EQ(*literal_integer("eye", &three), 3u);
  EXPECT_EQ(*literal_integer("eye", &big), kAll);
  const ExprNode minus = literal(-3);
  EXPECT_EQ(literal_integer("eye", &minus).error().message, "matrix size must be a non-negative integer literal");
  EXPECT_EQ(literal_integer("eye", nullptr).error().message, "matrix size must be an integer literal");

  const ExprNode null_axis = literal(JsonValue());
  const ExprNode min_axis = literal(kMin);
  const ExprNode max_axis = literal(kMax);
  const ExprNode too_big = literal(static_cast<std::uint64_t>(kMax) + 1);
  // literal_optional_axis gives no axis for an absent argument or a null literal, and accepts the
  // full signed range. 2^63 is refused under the op name passed in.
  EXPECT_EQ(*literal_optional_axis("squeeze", nullptr), std::nullopt);
  EXPECT_EQ(*literal_optional_axis("squeeze", &null_axis), std::nullopt);
  EXPECT_EQ(*literal_optional_axis("squeeze", &min_axis), kMin);
  EXPECT_EQ(*literal_optional_axis("squeeze", &max_axis), kMax);
  const auto refusal = literal_optional_axis("squeeze", &too_big);
  ASSERT_FALSE(refusal.ok());
  EXPECT_EQ(refusal.error().op, "squeeze");
  EXPECT_EQ(refusal.error().message, "axis must be an integer literal or None");
}

}  // namespace
}  // namespace kestavo
