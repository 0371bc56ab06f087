/*
 * Answers each index lookup from a LazyIndex slot that builds its value on first call and keeps
 * it, reading only from the referenced CompiledPlan. Layout mappings and variable spaces sit in
 * arrays indexed by their enum values, so the enum orders must match kLayoutVectors and
 * kSliceSpaces. Each mapping builds the port-path index first and names ports through it.
 */
#include "plan/plan_indexes.hpp"

#include <iterator>
#include <utility>

namespace kestavo {
namespace {

// Pairs a slice space's kind text with the ExecutionPlan member holding its slice plan.
struct SliceSpace {
  const char* kind;
  SlicePlan ExecutionPlan::*plan;
};

// By VariableSpaceKind, the effects excepted.
constexpr SliceSpace kSliceSpaces[] = {
    {"x", &ExecutionPlan::continuous_states_plan}, {"xdot", &ExecutionPlan::continuous_tangents_plan},
    {"xd", &ExecutionPlan::discrete_states_plan},  {"u", &ExecutionPlan::inputs_plan},
    {"p", &ExecutionPlan::parameters_plan},        {"y", &ExecutionPlan::outputs_plan},
};
// Effects is the one kind without a slice plan and the last enum value, so rows 0 to 5 line up
// with X through Y and the table has one row fewer than the enum.
static_assert(std::size(kSliceSpaces) + 1 == kVariableSpaceCount);

// Wraps a successful build in a const unique_ptr, the form LazyIndex::try_get keeps, and forwards
// an error unchanged.
template <class T>
Result<std::unique_ptr<const T>> boxed(Result<T> made) {
  if (!made.ok()) return fail(std::move(made).error());
  return std::make_unique<const T>(std::move(made).value());
}

}  // namespace

const PortPathIndex& PlanIndexes::port_paths() const {
  return port_paths_.get(
      [&] { return std::make_unique<const PortPathIndex>(build_port_path_index(plan_.signal_to_port)); });
}

const PortByPath& PlanIndexes::ports_by_path() const {
  return ports_by_path_.get(
      [&] { return std::make_unique<const PortByPath>(build_port_by_path(plan_.signal_to_port)); });
}

const ScheduleBlockIndex& PlanIndexes::schedule_blocks() const {
  return schedule_blocks_.get(
      [&] { return std::make_unique<const ScheduleBlockIndex>(index_schedule_blocks(plan_.execution_plan)); });
}

const ResolvedSignalMapping& PlanIndexes::mapping(LayoutVector vector) const {
  const auto i = static_cast<std::size_t>(vector);
  return mappings_[i].get([&] {
    const PortPathIndex& paths = port_paths();
    return std::make_unique<const ResolvedSignalMapping>(
        (*plan_.layout).*kLayoutVectors[i], [&paths](PortId port) { return port_path_or_debug(port, paths); });
  });
}

Result<const VariableSpacePlan*> PlanIndexes::space(VariableSpaceKind kind) const {
  const auto i = static_cast<std::size_t>(kind);
  return spaces_[i].try_get([&] {
    // Effects is handled before kSliceSpaces is indexed, since index 6 has no row there.
    if (kind == VariableSpaceKind::Effects) return boxed(build_effect_space_plan(plan_.effect_layout));
    const SliceSpace& s = kSliceSpaces[i];
    return boxed(build_variable_space_plan(s.kind, (*plan_.execution_plan).*s.plan, plan_.port_metadata,
                                           plan_.param_defaults));
  });
}

}  // namespace kestavo
