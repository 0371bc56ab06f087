/*
 * Reads summary facts from a CompiledPlan without changing it: an error flag over its diagnostics,
 * the block paths in context order, and the repr text.
 */
#include "plan/plan_summary.hpp"

#include <algorithm>

#include "plan/model_dimensions.hpp"

namespace kestavo {

bool plan_has_errors(const CompiledPlan& plan) {
  return std::any_of(plan.diagnostics.begin(), plan.diagnostics.end(),
                     [](const Diagnostic& d) { return d.level == DiagnosticLevel::Error; });
}

std::vector<std::string> plan_execution_order(const CompiledPlan& plan) {
  std::vector<std::string> order;
  if (!plan.execution_plan) return order;
  order.reserve(plan.execution_plan->contexts.size());
  for (const BlockContextRef context : plan.execution_plan->contexts) order.emplace_back(context.get<"block_path">());
  return order;
}

std::string compiled_plan_repr(const CompiledPlan& plan) {
  // Without a layout, every size comes from a default-built ModelDimensions.
  const ModelDimensions sizes = plan.layout ? ModelDimensions::of(*plan.layout) : ModelDimensions{};
  std::string out = "PyCompiledPlan(blocks=";
  // The block count is taken from execution_order, not from the execution plan's contexts.
  out += std::to_string(plan.execution_order.size());
  out += ", " + dimension_sizes_text(sizes);
  out += ", diags=" + std::to_string(plan.diagnostics.size());
  out += ')';
  return out;
}

}  // namespace kestavo
