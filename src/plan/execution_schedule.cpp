/*
 * Answers which blocks directly read, or feed, a given block. It maps the block to its graph node,
 * takes that node's successors or predecessors, and maps them back to blocks.
 */
#include "plan/execution_schedule.hpp"

namespace kestavo {
namespace {

// Keeps the neighbours' order; a node with no node_to_block entry adds nothing.
std::vector<BlockId> blocks_of(const ExecutionSchedule& schedule, BlockGraph::Neighbors nodes) {
  std::vector<BlockId> out;
  for (BlockGraph::Index n : nodes) {
    auto it = schedule.node_to_block.find(n);
    if (it != schedule.node_to_block.end()) out.push_back(it->second);
  }
  return out;
}

}  // namespace

std::vector<BlockId> ExecutionSchedule::dependents_of(BlockId block) const {
  auto it = block_to_node.find(block);
  // The index check keeps a restored plan's out-of-range node number from reaching the graph.
  if (it == block_to_node.end() || it->second >= graph.node_count()) return {};
  return blocks_of(*this, graph.successors(it->second));
}

std::vector<BlockId> ExecutionSchedule::dependencies_of(BlockId block) const {
  auto it = block_to_node.find(block);
  if (it == block_to_node.end() || it->second >= graph.node_count()) return {};
  return blocks_of(*this, graph.predecessors(it->second));
}

}  // namespace kestavo
