#pragma once
// The order in which blocks run, and the direct-feedthrough dependencies
// that decide it.

#include <cstdint>
#include <vector>

#include "model/ids.hpp"
#include "support/digraph.hpp"
#include "support/sorted_map.hpp"

namespace kestavo {

using BlockGraph = DiGraph<BlockId>;

struct ExecutionSchedule {
  std::vector<BlockId> order;                // every block, in execution order
  SortedMap<BlockId, std::uint64_t> position;  // index of each block in `order`
  // An edge runs from the block producing a value to the block reading it.
  BlockGraph graph;
  SortedMap<BlockId, BlockGraph::Index> block_to_node;
  // Node index -> block; a compile gives every node an entry, a restored
  // plan holds whatever was stored.
  SortedMap<BlockGraph::Index, BlockId> node_to_block;

  // The blocks reading a direct-feedthrough output of `block`, one entry per
  // edge, newest edge first; empty for a block without a node. Nodes
  // without a block are passed over.
  std::vector<BlockId> dependents_of(BlockId block) const;
  // The blocks whose direct-feedthrough outputs `block` reads, likewise.
  std::vector<BlockId> dependencies_of(BlockId block) const;
};

}  // namespace kestavo
