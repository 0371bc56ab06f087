#pragma once
// The execution schedule named by block paths: its order, positions and
// direct dependencies, for blocks that have a context in the execution plan.

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/ids.hpp"
#include "plan/execution_plan.hpp"
#include "plan/execution_schedule.hpp"
#include "plan/plan_query_error.hpp"

namespace kestavo {

// Block identifier to path and back, from the contexts of an execution
// plan; a repeated identifier or path keeps the later context. The views
// point into the plan, which must outlive the index.
struct ScheduleBlockIndex {
  std::unordered_map<BlockId, std::string_view> block_to_path;
  std::unordered_map<std::string_view, BlockId> path_to_block;
};

// Empty without an execution plan.
ScheduleBlockIndex index_schedule_blocks(const std::optional<ExecutionPlan>& plan);

// The paths of `schedule.order`, skipping blocks without one.
std::vector<std::string_view> scheduled_block_paths(const ExecutionSchedule& schedule,
                                                    const ScheduleBlockIndex& index);

// The index of the block in the order; nothing for an unknown path or a
// block without a position.
std::optional<std::uint64_t> scheduled_position(const ExecutionSchedule& schedule, const ScheduleBlockIndex& index,
                                                std::string_view block_path);

enum class ScheduleNeighbours : std::uint8_t { Dependents, Dependencies };

// The paths of the blocks joined to `block_path` by an edge of the given
// side, newest edge first, one entry per edge; neighbours without a path are
// left out and an unknown path has none. Refused, naming the block path,
// when the plan contradicts itself: the block has no graph node, its node
// lies beyond the graph, or a neighbour node has no block.
PlanQuery<std::vector<std::string_view>> scheduled_neighbours(const ExecutionSchedule& schedule,
                                                              const ScheduleBlockIndex& index,
                                                              std::string_view block_path, ScheduleNeighbours side);

}  // namespace kestavo
