/*
 * Names each diagnostic by a fixed text, every one the prefix "kestavo::check::" followed by a
 * snake-case tail. The constants are inline constexpr string_views over string literals, so each
 * header inclusion refers to one entity and the views never outlive their bytes.
 */
#pragma once
// The codes of validation's diagnostics: the description-level checks, then
// the checks of single expressions.

#include <string_view>

namespace kestavo::check_code {

// Each tail is the constant's name without its leading k, in snake case: kDuplicateSignalPath
// gives "duplicate_signal_path", kDimMismatch gives "dim_mismatch". A new code keeps that pattern
// and the shared prefix.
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
// These two codes differ only in "state" against "dstate", so a lookup by text must match the
// whole string and not a prefix of it.
inline constexpr std::string_view kForeignStateTarget = "kestavo::check::foreign_state_target";
inline constexpr std::string_view kForeignDstateTarget = "kestavo::check::foreign_dstate_target";
inline constexpr std::string_view kUnknownOp = "kestavo::check::unknown_op";
inline constexpr std::string_view kWrongArity = "kestavo::check::wrong_arity";
inline constexpr std::string_view kBroadcastDim = "kestavo::check::broadcast_dim";
inline constexpr std::string_view kMatmulDim = "kestavo::check::matmul_dim";
inline constexpr std::string_view kUnknownSignalRef = "kestavo::check::unknown_signal_ref";
inline constexpr std::string_view kUnknownResource = "kestavo::check::unknown_resource";
inline constexpr std::string_view kInvalidResourceCall = "kestavo::check::invalid_resource_call";
inline constexpr std::string_view kInvalidExpressionMetadata = "kestavo::check::invalid_expression_metadata";
// Every other code listed here carries no such mark, and this mark holds only as a comment;
// nothing in the constant itself records a level.
inline constexpr std::string_view kUninferrableDim = "kestavo::check::uninferrable_dim";  // the one warning

}  // namespace kestavo::check_code
