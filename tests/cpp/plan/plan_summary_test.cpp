/*
 * Tests the summary helpers over a compiled plan: the error check, the execution order of block
 * paths and the one-line repr. Each test builds a CompiledPlan by hand and fills only the fields
 * the helper under test reads, so every expectation can be traced to a few assignments.
 */
#include "plan/plan_summary.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace kestavo {
namespace {

// Only the level varies; the code and message texts are fixed and both optionals are empty,
// because plan_has_errors decides by level alone.
Diagnostic diag(DiagnosticLevel level) { return Diagnostic{level, "c", "m", std::nullopt, std::nullopt}; }

TEST(PlanSummary, HasErrorsCountsOnlyErrors) {
  struct Case {
    std::vector<DiagnosticLevel> levels;
    bool errors;
  };
  const Case cases[] = {
      {{}, false},
      {{DiagnosticLevel::Warning, DiagnosticLevel::Info}, false},
      {{DiagnosticLevel::Error}, true},
      {{DiagnosticLevel::Info, DiagnosticLevel::Error}, true},
  };
  // Warnings and infos must not count, and one Error among other levels must be enough to make the
  // answer true.
  for (const Case& c : cases) {
    CompiledPlan plan;
    for (DiagnosticLevel level : c.levels) plan.diagnostics.push_back(diag(level));
    // The number of levels is streamed so that a failure shows which case broke.
    EXPECT_EQ(plan_has_errors(plan), c.errors) << c.levels.size();
  }
}

TEST(PlanSummary, ExecutionOrderReadsTheContexts) {
  CompiledPlan plan;
  // A plan without an execution plan yields an empty order rather than failing.
  EXPECT_TRUE(plan_execution_order(plan).empty());
  plan.execution_plan.emplace();
  BlockContext first;
  first.block_path = "Root.src";
  BlockContext second;
  second.block_path = "Root.plant";
  plan.execution_plan->contexts = {first, second};
  // The identifiers of execution_order are not read here.
  plan.execution_order = {BlockId{9, 1}};
  // The paths come from the contexts in their stored order, so the one unrelated BlockId in
  // execution_order has no effect on the result.
  EXPECT_EQ(plan_execution_order(plan), (std::vector<std::string>{"Root.src", "Root.plant"}));
}

TEST(PlanSummary, ReprShowsCountsAndSizes) {
  CompiledPlan plan;
  plan.diagnostics = {diag(DiagnosticLevel::Error)};
  // Without a layout every size prints as 0, and blocks counts the entries of execution_order,
  // which is empty here.
  EXPECT_EQ(compiled_plan_repr(plan), "PyCompiledPlan(blocks=0, x=0, z=0, p=0, u=0, y=0, diags=1)");

  // Three ids give blocks=3; their slots and versions do not matter.
  plan.execution_order = {BlockId{0, 1}, BlockId{1, 1}, BlockId{2, 1}};
  plan.layout.emplace();
  plan.layout->continuous_states.total_size = 11;
  plan.layout->continuous_tangents.total_size = 99;  // not shown
  plan.layout->discrete_states.total_size = 13;
  plan.layout->parameters.total_size = 17;
  plan.layout->inputs.total_size = 19;
  // The largest std::uint64_t prints in full decimal, so the repr neither narrows nor wraps the
  // size.
  plan.layout->outputs.total_size = std::numeric_limits<std::uint64_t>::max();
  plan.diagnostics.clear();
  EXPECT_EQ(compiled_plan_repr(plan),
            "PyCompiledPlan(blocks=3, x=11, z=13, p=17, u=19, y=18446744073709551615, diags=0)");
}

}  // namespace
}  // namespace kestavo
