#pragma once
// The execution slices: for each generated kernel, the block expressions it
// needs by definition (its roots), closed over data dependencies. A required
// expression that reads an input follows the input's route to the block
// output driving it, and that output's expression is required too.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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
  static Result<SliceSources> from_contexts(const Topology& topology, const std::vector<BlockContext>& contexts);
};

// StateOutput or InputOutput, as the context files its output `name`.
RootKind output_root_kind(const BlockContext& context, std::string_view name);

// The working state of one slice: the block slices filled so far and the
// roots already required. Programs and sources must outlive the builder.
class SliceBuilder {
 public:
  SliceBuilder(const BlockProgramMap& programs, const SliceSources& sources);

  // Requires the root and, transitively, every output expression it reads.
  // Walks with a work list, so long dependency chains use no native stack;
  // each root is processed once, which also ends cycles. The first root
  // without a program or expression stops the walk with an internal error.
  Result<void> require(std::string_view block_path, std::string_view name, RootKind kind);

  // The block slices in the order of `contexts`; slices of paths no context
  // carries are dropped.
  ExecutionSlice finish(const std::vector<BlockContext>& contexts) &&;

 private:
  struct RootHash {
    std::size_t operator()(const SliceRoot& root) const noexcept;
  };

  BlockExecutionSlice& slice_of(const std::string& block_path);

  const BlockProgramMap& programs_;
  const SliceSources& sources_;
  SliceSources::ByPath<BlockExecutionSlice> block_slices_;
  std::unordered_set<SliceRoot, RootHash> visited_;
  std::vector<SliceRoot> pending_;
};

// A fresh builder, every root required in list order, then `finish`.
Result<ExecutionSlice> build_slice(const SliceSources& sources, const std::vector<BlockContext>& contexts,
                                   const BlockProgramMap& programs, const std::vector<SliceRoot>& roots);

// The six slices of a compile. Observation roots are the block outputs
// driving the root system's outputs (in output-route order), then every
// effect of every program. The first failing root aborts all six.
Result<ExecutionSlices> build_execution_slices(const Topology& topology, const ExecutionPlan& plan,
                                               const BlockProgramMap& programs);

}  // namespace kestavo
