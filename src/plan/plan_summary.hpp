#pragma once
// The plan's own summary: error check, execution order by path, repr text.

#include <string>
#include <vector>

#include "plan/compiled_plan.hpp"

namespace kestavo {

// True when a diagnostic has the level Error; warnings and infos do not count.
bool plan_has_errors(const CompiledPlan& plan);

// The block paths of the execution plan's contexts, in execution order;
// empty without an execution plan.
std::vector<std::string> plan_execution_order(const CompiledPlan& plan);

// "PyCompiledPlan(blocks=.., x=.., z=.., p=.., u=.., y=.., diags=..)".
std::string compiled_plan_repr(const CompiledPlan& plan);

}  // namespace kestavo
