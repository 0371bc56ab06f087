#pragma once
// The execution slices: for each generated kernel, the block expressions it
// needs by definition (its roots), closed over data dependencies. A required
// expression that reads an input follows the input's route to the block
// output driving it, and that output's expression is required too.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "error/kestavo_error.hpp"
#include "ir/signal_index.hpp"
#include "plan/block_program.hpp"
#include "plan/execution_plan.hpp"
#include "plan/execution_slices.hpp"
#include "topology/topology.hpp"

namespace kestavo {

// One required expression: `name` in the map of `block_path`'s program that
// `kind` selects.
struct SliceRoot {
  std::string block_path;
  std::string name;
  RootKind kind = RootKind::StateOutput;

  friend bool operator==(const SliceRoot&, const SliceRoot&) = default;
};

// The routes of an execution plan by port path, built once per compile and
// shared by every slice builder. Lookups only, never iterated.
struct SliceSources {
  template <class V>
  using ByPath = std::unordered_map<std::string, V, IrSignalIndex::PathHash, std::equal_to<>>;

  // Input port path (block path "::" input name) -> path of the port that
  // drives the input.
  ByPath<std::string> input_sources;
  // Block output port path -> its root: (block path, output name,
  // InputOutput for an output sourced "input", else StateOutput).
  ByPath<SliceRoot> output_roots;

  // Contexts in order, a later entry for a path replacing an earlier one.
  // Fails only when a context names a port of another topology.
  static Result<SliceSources> from_contexts(const Topology& topology, const BlockContexts& contexts);
};

// StateOutput or InputOutput, as the context files its output `name`.
RootKind output_root_kind(const BlockContextRef& context, std::string_view name);

// Every root of the programs with what requiring it involves, resolved
// once per compile so that the six slices walk integers instead of paths:
// the input names its expression reads through routes, and the roots of the
// block outputs those references reach. A reached root that has no program
// or no expression is kept as a broken node carrying its error, which a
// slice reports only if it requires that root. Programs and sources must
// outlive the graph.
class SliceGraph {
 public:
  using NodeId = std::uint32_t;

  SliceGraph(const BlockProgramMap& programs, const SliceSources& sources);

  // The same graph for a compile's plan, each input and output found by
  // its port and context rather than by a path text built for it (texts
  // are still compared, so a repeated path resolves as through the
  // sources). Fails as SliceSources::from_contexts does. Its nodes are
  // found by number only: `find` and `block_ids_of` know none of them, and
  // `context_blocks` and `observation_roots` answer for the plan.
  static Result<SliceGraph> from_plan(const Topology& topology, const ExecutionPlan& plan,
                                      const BlockProgramMap& programs);
  // from_plan only: the graph's number for the block of each context.
  const std::vector<std::uint32_t>& context_blocks() const { return context_blocks_; }
  // from_plan only: the observation roots of the plan, as nodes.
  const std::vector<NodeId>& observation_roots() const { return observation_; }

  // The node of a root, if the programs hold it or a reference reached it.
  std::optional<NodeId> find(std::string_view block_path, std::string_view name, RootKind kind) const;
  // The roots of the programs of one kind: programs in map order, names in
  // key order.
  const std::vector<NodeId>& roots_of(RootKind kind) const { return roots_by_kind_[static_cast<std::size_t>(kind)]; }
  // The graph's number for the block of each context, in order; kNoBlock
  // for a path no root or reference names. Looked up once, for any number
  // of slices.
  static constexpr std::uint32_t kNoBlock = 0xFFFFFFFFu;
  std::vector<std::uint32_t> block_ids_of(const BlockContexts& contexts) const;

 private:
  friend class SliceBuilder;

  struct Key {
    std::string_view block_path;
    std::string_view name;
    RootKind kind;
    friend bool operator==(const Key&, const Key&) = default;
  };
  // Not noexcept, so that the tables keep each key's hash beside it.
  struct KeyHash {
    std::size_t operator()(const Key& key) const;
  };
  struct ViewHash {
    std::size_t operator()(std::string_view text) const;
  };
  struct Node {
    std::uint32_t block = 0;     // index into block_paths_
    std::string_view recorded;   // the name the block slice records
    std::uint32_t entry = 0;     // index into entries_ of `recorded`
    RootKind kind = RootKind::StateOutput;
    std::uint32_t first_input = 0;
    std::uint32_t input_count = 0;
    std::uint32_t first_dependency = 0;
    std::uint32_t dependency_count = 0;
    std::int64_t error = -1;     // index into errors_ for a broken node
  };

  explicit SliceGraph(const BlockProgramMap& programs) : programs_(programs) {}
  // The roots of the programs, programs in map order (block i is program
  // i), kinds in RootKind order, names in key order; their expressions by
  // node.
  std::vector<const ExprNode*> add_roots();
  // Closes the range of inputs and dependencies of `node`, opened at the
  // given sizes.
  void close_node(NodeId node, std::uint32_t first_input, std::uint32_t first_dependency);
  // Numbers every name a block slice may record, each block's names
  // ordered by set and bytes, so that a slice puts its names in order by
  // marking them. `roots` is the number of nodes add_roots made. Blocks
  // are laid out in `block_order` (every block once), with their path and
  // names copied end to end, so that slices built in that order read the
  // names straight through.
  void order_names(std::size_t roots, const std::vector<std::uint32_t>& block_order);
  std::string_view text(std::uint32_t offset, std::uint32_t size) const { return {texts_.data() + offset, size}; }
  std::uint32_t intern_block(std::string_view block_path);
  NodeId reached(const SliceRoot& root);
  NodeId broken(std::uint32_t block, std::string_view block_path, std::string_view name, RootKind kind);

  const BlockProgramMap& programs_;
  std::vector<std::string_view> block_paths_;
  std::unordered_map<std::string_view, std::uint32_t, ViewHash> block_ids_;
  std::vector<Node> nodes_;
  std::unordered_map<Key, NodeId, KeyHash> node_ids_;
  std::vector<std::string_view> inputs_;      // recorded input names, by node range, until ordered
  std::vector<std::uint32_t> input_entries_;  // their indexes into entries_, by node range
  // A name a block slice may record: bytes [offset, offset + size) of
  // texts_, in the set that is the block slice's field `set`.
  struct Entry {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::uint8_t set = 0;
  };
  // A block's path in texts_ and its names, entries_[first, end), ordered
  // by set and bytes, each once.
  struct BlockNames {
    std::uint32_t path_offset = 0;
    std::uint32_t path_size = 0;
    std::uint32_t first = 0;
    std::uint32_t end = 0;
  };
  std::vector<Entry> entries_;
  std::vector<BlockNames> block_names_;  // by block
  std::string texts_;
  std::vector<NodeId> dependencies_;      // by node range
  std::vector<std::string> errors_;
  std::array<std::vector<NodeId>, 6> roots_by_kind_;
  std::vector<std::uint32_t> context_blocks_;
  std::vector<NodeId> observation_;
};

// The working state of one slice: the block slices filled so far and the
// roots already required. The graph must outlive the builder.
class SliceBuilder {
 public:
  explicit SliceBuilder(const SliceGraph& graph);

  // Requires the root and, transitively, every output expression it reads.
  // Walks with a work list, so long dependency chains use no native stack;
  // each root is processed once, which also ends cycles. The first root
  // without a program or expression stops the walk with an internal error.
  Result<void> require(std::string_view block_path, std::string_view name, RootKind kind);
  Result<void> require(SliceGraph::NodeId node);

  // The block slices in the order of `contexts`; slices of paths no context
  // carries are dropped.
  ExecutionSlice finish(const BlockContexts& contexts) &&;
  // The same, given `block_ids_of(contexts)`.
  ExecutionSlice finish(const std::vector<std::uint32_t>& context_blocks) &&;

 private:
  const SliceGraph& graph_;
  std::vector<bool> visited_;  // by node
  std::vector<bool> recorded_;  // by the graph's name entry
  std::vector<bool> touched_;   // by block: some name of it is recorded
  std::vector<SliceGraph::NodeId> pending_;
};

// A fresh builder, every root required in list order, then `finish`.
Result<ExecutionSlice> build_slice(const SliceGraph& graph, const BlockContexts& contexts,
                                   const std::vector<SliceRoot>& roots);

// The six slices of a compile. Observation roots are the block outputs
// driving the root system's outputs (in output-route order), then every
// effect of every program. The first failing root aborts all six.
Result<ExecutionSlices> build_execution_slices(const Topology& topology, const ExecutionPlan& plan,
                                               const BlockProgramMap& programs);

}  // namespace kestavo
