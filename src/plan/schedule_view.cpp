/*
 * Translates the execution schedule, which is keyed by block identifier, into block paths through
 * an index built from the plan's contexts. index_schedule_blocks must run first, and its index
 * must outlive every returned view, because result paths point into the plan.
 * scheduled_block_paths skips unknown blocks and scheduled_position returns nothing for them.
 * scheduled_neighbours refuses with a PlanQueryError when the schedule's maps and graph disagree
 * with each other.
 */
#include "plan/schedule_view.hpp"

#include <string>
#include <utility>

namespace kestavo {
namespace {

// Builds "block '<path>' <what>", for example "block 'Root.a' has no node in the schedule's
// dependency graph".
PlanQueryError refusal(std::string_view block_path, std::string_view what) {
  std::string message = "block '";
  message.append(block_path).append("' ").append(what);
  return PlanQueryError{std::move(message)};
}

}  // namespace

ScheduleBlockIndex index_schedule_blocks(const std::optional<ExecutionPlan>& plan) {
  ScheduleBlockIndex index;
  if (!plan) return index;
  index.block_to_path.reserve(plan->contexts.size());
  index.path_to_block.reserve(plan->contexts.size());
  for (const BlockContextRef context : plan->contexts) {
    // With insert_or_assign, a later context with the same identifier or path replaces the earlier
    // one, and both maps hold views of the context's path text rather than copies.
    index.block_to_path.insert_or_assign(context.get<"block_id">(), std::string_view(context.get<"block_path">()));
    index.path_to_block.insert_or_assign(std::string_view(context.get<"block_path">()), context.get<"block_id">());
  }
  return index;
}

std::vector<std::string_view> scheduled_block_paths(const ExecutionSchedule& schedule,
                                                    const ScheduleBlockIndex& index) {
  std::vector<std::string_view> out;
  out.reserve(schedule.order.size());
  for (BlockId id : schedule.order) {
    auto it = index.block_to_path.find(id);
    // Blocks of the order that are absent from the index are dropped, so the result can be shorter
    // than the order.
    if (it != index.block_to_path.end()) out.push_back(it->second);
  }
  return out;
}

std::optional<std::uint64_t> scheduled_position(const ExecutionSchedule& schedule, const ScheduleBlockIndex& index,
                                                std::string_view block_path) {
  auto block = index.path_to_block.find(block_path);
  if (block == index.path_to_block.end()) return std::nullopt;
  auto pos = schedule.position.find(block->second);
  if (pos == schedule.position.end()) return std::nullopt;
  return pos->second;
}

PlanQuery<std::vector<std::string_view>> scheduled_neighbours(const ExecutionSchedule& schedule,
                                                              const ScheduleBlockIndex& index,
                                                              std::string_view block_path, ScheduleNeighbours side) {
  std::vector<std::string_view> out;
  auto block = index.path_to_block.find(block_path);
  // An unknown path is not a refusal and yields an empty list.
  if (block == index.path_to_block.end()) return out;
  auto node = schedule.block_to_node.find(block->second);
  if (node == schedule.block_to_node.end())
    return fail(refusal(block_path, "has no node in the schedule's dependency graph"));
  // This check comes before successors or predecessors is called, so neither is given an index
  // outside the graph.
  if (node->second >= schedule.graph.node_count())
    return fail(refusal(block_path, "refers to a node beyond the schedule's dependency graph"));
  const auto neighbours = side == ScheduleNeighbours::Dependents ? schedule.graph.successors(node->second)
                                                                 : schedule.graph.predecessors(node->second);
  // Each edge adds one entry, so a neighbour reached by two edges appears twice.
  for (BlockGraph::Index n : neighbours) {
    auto neighbour = schedule.node_to_block.find(n);
    // A missing or null block for any neighbour node fails the whole query, and the paths already
    // collected are discarded.
    if (neighbour == schedule.node_to_block.end() || neighbour->second.is_null())
      return fail(refusal(block_path, "has a neighbour node without a block in the schedule's dependency graph"));
    auto path = index.block_to_path.find(neighbour->second);
    if (path != index.block_to_path.end()) out.push_back(path->second);
  }
  return out;
}

}  // namespace kestavo
