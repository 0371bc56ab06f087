/*
 * Builds a plan that carries only diagnostics, every other part left default.
 */
#include "plan/compiled_plan.hpp"

#include <utility>

namespace kestavo {

CompiledPlan CompiledPlan::diagnostics_only(std::vector<Diagnostic> diagnostics) {
  CompiledPlan plan;
  plan.diagnostics = std::move(diagnostics);
  return plan;
}

}  // namespace kestavo
