#include "plan/plan_summary.hpp"

#include <algorithm>
#include <cstdint>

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
  std::uint64_t x = 0, z = 0, p = 0, u = 0, y = 0;
  if (plan.layout) {
    x = plan.layout->continuous_states.total_size;
    z = plan.layout->discrete_states.total_size;
    p = plan.layout->parameters.total_size;
    u = plan.layout->inputs.total_size;
    y = plan.layout->outputs.total_size;
  }
  std::string out = "PyCompiledPlan(blocks=";
  out += std::to_string(plan.execution_order.size());
  out += ", x=" + std::to_string(x);
  out += ", z=" + std::to_string(z);
  out += ", p=" + std::to_string(p);
  out += ", u=" + std::to_string(u);
  out += ", y=" + std::to_string(y);
  out += ", diags=" + std::to_string(plan.diagnostics.size());
  out += ')';
  return out;
}

}  // namespace kestavo
