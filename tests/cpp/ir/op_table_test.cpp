/*
 * Checks that op_rows() lists every operation in one fixed order, that the registry behind
 * OP_REGISTRY and the two lookups find_op_row and find_op agree with those rows, and that each row
 * carries the expected inference rule. All three tests read the same rows, so adding, renaming or
 * moving an operation means updating the expected lists in each of them.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ir/op_registry.hpp"
#include "ir/op_table.hpp"

namespace kestavo {
namespace {

using Names = std::vector<std::string>;

// The whole vector is compared at once, so any added, dropped or reordered name fails here; the
// list holds 90 names, eight to a line.
TEST(OpTable, RowsKeepDefinitionOrder) {
  const Names want = {
      "const", "add", "sub", "mul", "truediv", "matmul", "pow", "neg",
      "getitem", "resource_call", "vector", "matrix", "scalar", "zeros", "zeros_like", "ones",
      "ones_like", "eye", "reshape", "concatenate", "stack", "flatten", "squeeze", "unsqueeze",
      "expand_dims", "sin", "cos", "tan", "asin", "acos", "atan", "atan2",
      "sinh", "cosh", "tanh", "asinh", "acosh", "atanh", "exp", "log",
      "log10", "sqrt", "power", "abs", "sign", "ceil", "floor", "round",
      "max", "min", "clip", "smooth_abs", "smooth_norm", "smooth_positive", "smooth_clip", "regularized_divide",
      "smooth_sqrt", "transpose", "dot", "cross", "hadamard", "norm", "det", "inv",
      "solve", "where", "if_else", "logic_and", "logic_or", "logic_not", "sum", "mean",
      "prod", "max_reduce", "min_reduce", "argmax", "argmin", "greater_than", "less_than", "greater_equal",
      "less_equal", "get_at", "update_at", "add_at", "polyval", "stop_gradient", "ste", "custom_call",
      "radians", "degrees",
  };
  Names got;
  // Names are copied into std::string so that the collected vector compares by value with want.
  for (const OpRow& row : op_rows()) got.emplace_back(row.spec.name);
  EXPECT_EQ(got, want);
}

// The registry holds exactly the rows' entries, and both lookups find the
// row itself.
TEST(OpTable, RegistryAndLookupsReadTheRows) {
  // The size check comes first because the loop below only proves that each row is in the
  // registry; without it, extra registry entries that match no row would go unnoticed.
  const OpRegistry& registry = *OP_REGISTRY;
  ASSERT_EQ(registry.size(), op_rows().size());
  for (const OpRow& row : op_rows()) {
    const std::string name(row.spec.name);
    // The lookups are compared by address, so they must return pointers into the table itself and
    // not to equal values held elsewhere.
    EXPECT_EQ(find_op_row(name), &row) << name;
    EXPECT_EQ(find_op(name), &row.spec) << name;
    // Registry entries are checked field by field rather than by address: name, argument bounds,
    // lowering and backend name must all match the row's spec.
    auto it = registry.find(name);
    ASSERT_NE(it, registry.end()) << name;
    EXPECT_EQ(it->second.name, row.spec.name);
    EXPECT_EQ(it->second.min_args, row.spec.min_args) << name;
    EXPECT_EQ(it->second.max_args, row.spec.max_args) << name;
    EXPECT_EQ(it->second.lowering, row.spec.lowering) << name;
    EXPECT_EQ(it->second.backend_name, row.spec.backend_name) << name;
  }
  // The misses are the empty name, the prefixes "a" and "ad", the longer "addd", the upper-case
  // "ADD", "add" followed by a NUL inside a four-character view, "maximum", "degrees" with a
  // trailing space, and a 300-character name. A lookup must therefore match the whole view
  // exactly, embedded NUL included.
  const std::string long_name(300, 'a');
  for (std::string_view missing : {std::string_view(""), std::string_view("a"), std::string_view("ad"),
                                   std::string_view("addd"), std::string_view("ADD"), std::string_view("add\0", 4),
                                   std::string_view("maximum"), std::string_view("degrees "),
                                   std::string_view(long_name)}) {
    // nullptr is the not-found result for both lookups.
    EXPECT_EQ(find_op_row(missing), nullptr) << missing;
    EXPECT_EQ(find_op(missing), nullptr) << missing;
  }
}

TEST(OpTable, InferenceRuleOfEveryOperation) {
  using enum InferRule;
  // Because every row adds its name once, this map also proves that each operation sits under
  // exactly one rule.
  const std::map<InferRule, Names> want = {
      {SameAsFirst, {"const", "neg", "vector", "matrix", "scalar", "zeros_like", "ones_like", "sin", "cos", "tan",
                     "asin", "acos", "atan", "sinh", "cosh", "tanh", "asinh", "acosh", "atanh", "exp", "log",
                     "log10", "sqrt", "abs", "sign", "ceil", "floor", "round", "update_at", "add_at",
                     "stop_gradient", "ste", "radians", "degrees"}},
      {Elementwise, {"add", "sub", "mul", "truediv", "pow", "atan2", "power", "max", "min", "clip", "smooth_abs",
                     "smooth_positive", "smooth_clip", "regularized_divide", "smooth_sqrt", "cross", "hadamard"}},
      {Comparison, {"logic_and", "logic_or", "greater_than", "less_than", "greater_equal", "less_equal"}},
      {LogicNot, {"logic_not"}},
      {Selection, {"where", "if_else"}},
      {ScalarFloat, {"smooth_norm", "dot", "norm", "det"}},
      {ShapeConstructor, {"zeros", "ones"}},
      {Eye, {"eye"}},
      {Transpose, {"transpose"}},
      {Flatten, {"flatten"}},
      {Reshape, {"reshape"}},
      {Squeeze, {"squeeze"}},
      {Unsqueeze, {"unsqueeze", "expand_dims"}},
      {Matmul, {"matmul"}},
      {GetAt, {"get_at"}},
      {Polyval, {"polyval"}},
      {ResourceCall, {"resource_call"}},
      {Getitem, {"getitem"}},
      {Stack, {"stack"}},
      {Concatenate, {"concatenate"}},
      {Reduction, {"sum", "mean", "prod", "max_reduce", "min_reduce", "argmax", "argmin"}},
      {Solve, {"solve"}},
      {Inv, {"inv"}},
      {CustomCall, {"custom_call"}},
  };
  std::map<InferRule, Names> got;
  // std::map orders its keys by the enum value, and within one rule the names keep row order, so
  // each list in want must follow definition order; for example, "neg" comes right after "const"
  // under SameAsFirst.
  for (const OpRow& row : op_rows()) got[row.rule].emplace_back(row.spec.name);
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace kestavo
