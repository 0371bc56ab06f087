#pragma once
// What the runtime walks to evaluate a model: one context per block, in
// execution order, and per flat variable vector a plan of its stretches.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "error/kestavo_error.hpp"
#include "model/ids.hpp"
#include "model/types.hpp"
#include "plan/materialized_maps.hpp"
#include "plan/vector_layout.hpp"

namespace kestavo {

// One stretch of a flat vector: its first element, its shape, and the path
// of the port it holds.
struct SliceEntry {
  std::uint64_t start = 0;
  Dimension dim;
  std::string key;

  friend bool operator==(const SliceEntry&, const SliceEntry&) = default;
};

struct SlicePlan {
  std::vector<SliceEntry> slices;  // ascending by start
  std::uint64_t total_size = 0;    // the largest end, 0 without entries

  // Stable: entries with equal starts (only shapes without elements can
  // share one) keep their order.
  void sort();

  friend bool operator==(const SlicePlan&, const SlicePlan&) = default;
};

// Where one state, discrete state or parameter of a block sits in its vector.
struct NamedSlice {
  std::string name;
  std::uint64_t offset = 0;
  Dimension dim;

  friend bool operator==(const NamedSlice&, const NamedSlice&) = default;
};

using NamedPort = std::pair<std::string, PortId>;

// One block as the runtime sees it. Names are the block's port names, not
// paths.
struct BlockContext {
  BlockId block_id;
  std::string block_name;
  std::string block_path;
  // Per input, in the block's list order: the port whose value feeds it.
  std::vector<NamedPort> input_routes;
  std::vector<NamedSlice> state_slices;           // offsets in continuous_states
  std::vector<NamedSlice> discrete_state_slices;  // offsets in discrete_states
  std::vector<NamedSlice> param_slices;           // offsets in parameters
  std::vector<NamedPort> output_ports;
  std::vector<NamedPort> state_port_ids;   // same order as state_slices
  std::vector<NamedPort> dstate_port_ids;  // same order as discrete_state_slices
  // Output name -> "input" or "state"; empty for a block without interface.
  std::map<std::string, std::string, std::less<>> output_sources;

  friend bool operator==(const BlockContext&, const BlockContext&) = default;
};

struct ExecutionPlan {
  std::vector<BlockContext> contexts;  // in execution order
  SlicePlan continuous_states_plan;
  SlicePlan continuous_tangents_plan;
  SlicePlan discrete_states_plan;
  SlicePlan parameters_plan;
  SlicePlan inputs_plan;   // the root's inputs
  SlicePlan outputs_plan;  // the root's outputs
  // Per laid-out root input, in name order: its path and port.
  std::vector<NamedPort> input_port_ids;
  // Per laid-out root output, in name order: the port and its route, if any.
  std::vector<std::pair<PortId, std::optional<PortId>>> output_routes;

  // Built by the execution-plan pass (compiler/execution_plan.hpp).

  friend bool operator==(const ExecutionPlan&, const ExecutionPlan&) = default;
};

}  // namespace kestavo
