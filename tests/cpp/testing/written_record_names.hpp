/*
 * Gives each record type reached by the written-form walk its name, by explicit specialization of
 * the kRecordName variable template declared in written_form_walk.hpp. The language requires each
 * specialization to come after that primary template and before any use of kRecordName for the
 * same type, and a type listed twice is a redefinition error.
 */
#pragma once
// The names of the records the plan's document and the description's JSON
// form reach (testing/written_form_walk.hpp), as the fingerprint tables give
// them. A record reached without a name here stops the build
// (record_lacks_name).

#include <string_view>

#include "artifact/plan_field_lists.hpp"
#include "ir/system_ir_record.hpp"
#include "testing/written_form_walk.hpp"

namespace kestavo {

// The type must be spelled with its artifact_codecs qualifier here, while its name text drops that
// namespace.
template <> inline constexpr std::string_view kRecordName<artifact_codecs::Envelope> = "Envelope";
template <> inline constexpr std::string_view kRecordName<CompiledPlan> = "CompiledPlan";
template <> inline constexpr std::string_view kRecordName<Routing> = "Routing";
template <> inline constexpr std::string_view kRecordName<RoutingSlot> = "RoutingSlot";
template <> inline constexpr std::string_view kRecordName<StoredId> = "StoredId";
template <> inline constexpr std::string_view kRecordName<ExecutionSchedule> = "ExecutionSchedule";
template <> inline constexpr std::string_view kRecordName<StoredGraph> = "StoredGraph";
template <> inline constexpr std::string_view kRecordName<VectorLayout> = "VectorLayout";
template <> inline constexpr std::string_view kRecordName<SignalMapping> = "SignalMapping";
template <> inline constexpr std::string_view kRecordName<ManifoldMapping> = "ManifoldMapping";
template <> inline constexpr std::string_view kRecordName<ExecutionPlan> = "ExecutionPlan";
template <> inline constexpr std::string_view kRecordName<BlockContext> = "BlockContext";
template <> inline constexpr std::string_view kRecordName<SlicePlan> = "SlicePlan";
template <> inline constexpr std::string_view kRecordName<ExecutionSlices> = "ExecutionSlices";
template <> inline constexpr std::string_view kRecordName<ExecutionSlice> = "ExecutionSlice";
template <> inline constexpr std::string_view kRecordName<BlockExecutionSlice> = "BlockExecutionSlice";
template <> inline constexpr std::string_view kRecordName<JacobianPlan> = "JacobianPlan";
template <> inline constexpr std::string_view kRecordName<JacobianRequestIr> = "JacobianRequestIr";
// Nested ExprNode records keep the ExprNode:: prefix inside their text as well as in the type,
// unlike Envelope above.
template <> inline constexpr std::string_view kRecordName<ExprNode::List> = "ExprNode::List";
template <> inline constexpr std::string_view kRecordName<ExprNode::Index> = "ExprNode::Index";
// The two selector field records sit among the ExprNode entries but carry no ExprNode:: prefix in
// either the type or the text.
template <> inline constexpr std::string_view kRecordName<IntegerSelectorFields> = "IntegerSelectorFields";
template <> inline constexpr std::string_view kRecordName<SliceSelectorFields> = "SliceSelectorFields";
template <> inline constexpr std::string_view kRecordName<ExprNode::Expr> = "ExprNode::Expr";
template <> inline constexpr std::string_view kRecordName<ExprNode::Signal> = "ExprNode::Signal";
template <> inline constexpr std::string_view kRecordName<ExprNode::Literal> = "ExprNode::Literal";
template <> inline constexpr std::string_view kRecordName<ExprNode::Resource> = "ExprNode::Resource";
template <> inline constexpr std::string_view kRecordName<PortIr> = "PortIr";
template <> inline constexpr std::string_view kRecordName<BlockInterface> = "BlockInterface";
template <> inline constexpr std::string_view kRecordName<InputSpec> = "InputSpec";
template <> inline constexpr std::string_view kRecordName<OutputSpec> = "OutputSpec";
template <> inline constexpr std::string_view kRecordName<StateSpec> = "StateSpec";
template <> inline constexpr std::string_view kRecordName<DiscreteStateSpec> = "DiscreteStateSpec";
template <> inline constexpr std::string_view kRecordName<ParamSpec> = "ParamSpec";
template <> inline constexpr std::string_view kRecordName<BlockProgram> = "BlockProgram";
template <> inline constexpr std::string_view kRecordName<ResourceIr> = "ResourceIr";
template <> inline constexpr std::string_view kRecordName<EffectLayout> = "EffectLayout";
template <> inline constexpr std::string_view kRecordName<Diagnostic> = "Diagnostic";
template <> inline constexpr std::string_view kRecordName<SystemIr> = "SystemIr";
template <> inline constexpr std::string_view kRecordName<BlockIr> = "BlockIr";
template <> inline constexpr std::string_view kRecordName<PortDecl> = "PortDecl";
// Adding a record to the walk means adding one line here with its type and name text; the order of
// lines does not matter to the language.
template <> inline constexpr std::string_view kRecordName<ConnectionIr> = "ConnectionIr";

}  // namespace kestavo
