#include "compiler/schedule.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace kestavo {
namespace {

using Index = BlockGraph::Index;

// The loop's blocks: the first strongly connected component holding `node`,
// in component order, as block paths joined by " -> ".
KestavoError algebraic_loop(const Topology& topology, const ExecutionSchedule& schedule, Index node) {
  for (const std::vector<Index>& component : schedule.graph.strongly_connected_components()) {
    if (std::find(component.begin(), component.end(), node) == component.end()) continue;
    std::string joined;
    for (std::size_t i = 0; i < component.size(); ++i) {
      Result<std::string> path = topology.get_block_path(schedule.node_to_block.at(component[i]));
      if (!path.ok()) return std::move(path).error();
      if (i > 0) joined += " -> ";
      joined += *path;
    }
    return KestavoError::AlgebraicLoop("Algebraic loop detected involving these blocks: " + joined);
  }
  return KestavoError::Internal("A cycle was found but no component holds it");
}

Result<void> add_edges(const Topology& topology, const PortLinks& routes, ExecutionSchedule& schedule) {
  // Node of each block by slot index, for the edge loop's lookups.
  std::vector<Index> node_of_slot(topology.blocks().size() + 1, BlockGraph::kEnd);
  for (const auto& [n, id] : schedule.node_to_block) node_of_slot[id.idx] = n;

  for (const auto& [target, reader] : schedule.node_to_block) {
    const BlockData* block = topology.block(reader);
    if (!block) return fail(KestavoError::BlockNotFound(reader));
    // Outputs reading one another: the block reads its own direct output.
    if (block->output_cycle) schedule.graph.add_edge(target, target);
    for (PortId input : block->inputs) {
      const PortId* source = routes.get(input);
      if (!source) continue;
      const PortData* data = topology.port(*source);
      if (!data) return fail(KestavoError::PortNotFound(*source));
      if (!data->owner.is_block()) continue;  // an external input of the model
      // A state-derived output never delays its readers.
      if (data->kind.is(PortKind::Tag::Output) && data->kind.output_source() == OutputSource::State) continue;
      const BlockId producer = data->owner.block_id();
      if (!topology.block(producer)) return fail(KestavoError::BlockNotFound(producer));
      schedule.graph.add_edge(node_of_slot[producer.idx], target);
    }
  }
  return Ok{};
}

// Phase 1: depth-first finishing order over successors, from node 0 up. A
// self-loop met on the way is a cycle at that node: true, with `cycle_at`.
bool finishing_order(const BlockGraph& graph, std::vector<Index>& finish, Index& cycle_at) {
  const std::size_t n = graph.node_count();
  std::vector<bool> discovered(n, false), finished(n, false);
  std::vector<Index> stack;
  finish.reserve(n);
  for (Index i = 0; i < n; ++i) {
    if (discovered[i]) continue;
    stack.push_back(i);
    while (!stack.empty()) {
      const Index x = stack.back();
      if (!discovered[x]) {
        discovered[x] = true;
        for (Index s : graph.successors(x)) {
          if (s == x) {
            cycle_at = x;
            return true;
          }
          if (!discovered[s]) stack.push_back(s);
        }
      } else {
        stack.pop_back();
        if (!finished[x]) {
          finished[x] = true;
          finish.push_back(x);
        }
      }
    }
  }
  return false;
}

// Phase 2: in candidate order, a depth-first walk over predecessors from each
// node; a walk that reaches a second node has found a cycle at that node.
bool find_back_dependency(const BlockGraph& graph, const std::vector<Index>& candidate, Index& cycle_at) {
  std::vector<bool> discovered(graph.node_count(), false);
  std::vector<Index> stack;
  // One walk step: the next undiscovered node, marked, its undiscovered
  // predecessors pushed; false when the stack runs out.
  auto step = [&](Index& yielded) {
    while (!stack.empty()) {
      const Index x = stack.back();
      stack.pop_back();
      if (discovered[x]) continue;
      discovered[x] = true;
      for (Index p : graph.predecessors(x))
        if (!discovered[p]) stack.push_back(p);
      yielded = x;
      return true;
    }
    return false;
  };
  for (Index i : candidate) {
    stack.clear();
    stack.push_back(i);
    Index yielded;
    if (!step(yielded)) continue;
    if (step(yielded)) {
      cycle_at = yielded;
      return true;
    }
  }
  return false;
}

}  // namespace

Result<ExecutionSchedule> build_schedule(const Topology& topology, const PortLinks& routes) {
  ExecutionSchedule schedule;
  for (BlockId id : topology.sorted_block_ids()) {
    const Index node = schedule.graph.add_node(id);
    schedule.block_to_node.insert_or_assign(id, node);  // ascending: appended
    schedule.node_to_block.insert_or_assign(node, id);
  }
  KS_TRY_VOID(add_edges(topology, routes, schedule));

  Index cycle_at = 0;
  std::vector<Index> candidate;
  if (finishing_order(schedule.graph, candidate, cycle_at))
    return fail(algebraic_loop(topology, schedule, cycle_at));
  std::reverse(candidate.begin(), candidate.end());
  if (find_back_dependency(schedule.graph, candidate, cycle_at))
    return fail(algebraic_loop(topology, schedule, cycle_at));

  schedule.order.reserve(candidate.size());
  std::vector<std::pair<BlockId, std::uint64_t>> position;
  position.reserve(candidate.size());
  for (Index node : candidate) {
    const BlockId id = schedule.node_to_block.at(node);
    position.emplace_back(id, schedule.order.size());
    schedule.order.push_back(id);
  }
  schedule.position = SortedMap<BlockId, std::uint64_t>(std::move(position));
  return schedule;
}

}  // namespace kestavo
