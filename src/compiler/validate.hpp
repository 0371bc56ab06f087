#pragma once
// Checks a system description before anything is built from it. Every
// problem becomes a diagnostic; the pass never fails and never stops early.

#include <string_view>
#include <vector>

#include "compiler/context.hpp"
#include "compiler/expr_checks.hpp"
#include "ir/system_ir.hpp"
#include "plan/diagnostic.hpp"

namespace kestavo {

namespace check_code {
inline constexpr std::string_view kDuplicateSignalPath = "kestavo::check::duplicate_signal_path";
inline constexpr std::string_view kUnknownSignal = "kestavo::check::unknown_signal";
inline constexpr std::string_view kDimMismatch = "kestavo::check::dim_mismatch";
inline constexpr std::string_view kDtypeMismatch = "kestavo::check::dtype_mismatch";
inline constexpr std::string_view kUnknownOutputTarget = "kestavo::check::unknown_output_target";
inline constexpr std::string_view kOutputDim = "kestavo::check::output_dim";
inline constexpr std::string_view kSystemOutputDim = "kestavo::check::system_output_dim";
inline constexpr std::string_view kUnknownDynamicsTarget = "kestavo::check::unknown_dynamics_target";
inline constexpr std::string_view kInvalidTangent = "kestavo::check::invalid_tangent";
inline constexpr std::string_view kDynamicsDim = "kestavo::check::dynamics_dim";
inline constexpr std::string_view kUnknownConstraintTarget = "kestavo::check::unknown_constraint_target";
inline constexpr std::string_view kConstraintDim = "kestavo::check::constraint_dim";
inline constexpr std::string_view kNextStepDim = "kestavo::check::next_step_dim";
inline constexpr std::string_view kUnknownNextStepTarget = "kestavo::check::unknown_next_step_target";
inline constexpr std::string_view kForeignStateTarget = "kestavo::check::foreign_state_target";
inline constexpr std::string_view kForeignDstateTarget = "kestavo::check::foreign_dstate_target";
}  // namespace check_code

// Runs every check on the flattened hierarchy, in a fixed order of steps,
// and returns the findings errors first, then warnings, then infos, each
// group in the order found. Only reads the description. Looks operations up
// in the registry, which the caller is expected to have built.
std::vector<Diagnostic> validate(const CompileContext& ctx);
// The same on a context built for the purpose.
std::vector<Diagnostic> validate(const SystemIr& system);

}  // namespace kestavo
