#pragma once
// The compile driver: runs every pass over one description, in a fixed
// order, and moves their products into a CompiledPlan.

#include "error/kestavo_error.hpp"
#include "ir/system_ir.hpp"
#include "plan/compiled_plan.hpp"

namespace kestavo {

// Reads the description and leaves it as it is, never copying it: when it
// asks for Jacobians, the preparation adds leaf input ports and their
// connections to the compile's context before validation. An error-level diagnostic
// yields a plan holding only the diagnostics; any other failure is
// returned, the first one met, and nothing of the partial work is kept.
Result<CompiledPlan> compile_system_ir_inner(const SystemIr& system);

}  // namespace kestavo
