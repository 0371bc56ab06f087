#pragma once
// What the runtime walks to evaluate a model: one context per block, in
// execution order, and per flat variable vector a plan of its stretches.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "codec/cbor_containers.hpp"
#include "codec/packed_records.hpp"
#include "codec/record.hpp"
#include "error/kestavo_error.hpp"
#include "model/ids.hpp"
#include "model/types.hpp"
#include "model_codec/ids_cbor.hpp"
#include "model_codec/types_cbor.hpp"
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

// Where one state, discrete state or parameter of a block sits in its
// vector: Text is std::string in a value, std::string_view in the view of a
// stored context.
template <class Text>
struct NamedSliceOf {
  Text name;
  std::uint64_t offset = 0;
  Dimension dim;

  friend bool operator==(const NamedSliceOf&, const NamedSliceOf&) = default;
};
using NamedSlice = NamedSliceOf<std::string>;
using NamedSliceView = NamedSliceOf<std::string_view>;

using NamedPort = std::pair<std::string, PortId>;
using NamedPortView = std::pair<std::string_view, PortId>;

// One block as the runtime sees it, as the compiler builds it and hands it
// to the plan (which keeps it in BlockContexts). Names are the block's port
// names, not paths.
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
  SortedMap<std::string, std::string> output_sources;

  friend bool operator==(const BlockContext&, const BlockContext&) = default;
};

// [name, port] and [name, start, shape]: the name first, unlike a slice
// plan's entries.
using NamedPortListCodec = ListCodec<PairCodec<NamedPort, TextCodec, PortIdCodec>>;
using NamedSliceListCodec = ListCodec<TripleCodec<NamedSlice, TextCodec, U64Codec, TaggedDimCodec>>;

// The one description of a block context: its CBOR form (a map of these
// keys), its compact store and views, and its Python view follow from it.
template <>
struct RecordFields<BlockContext> {
  static constexpr bool written_first = true;
  static constexpr std::string_view expecting = "struct BlockContext";
  static constexpr auto fields = std::tuple{
      field<BlockIdCodec>("block_id", &BlockContext::block_id, kRequired),
      field<TextCodec>("block_name", &BlockContext::block_name, kRequired),
      field<TextCodec>("block_path", &BlockContext::block_path, kRequired),
      field<NamedPortListCodec>("input_routes", &BlockContext::input_routes, kRequired),
      field<NamedSliceListCodec>("state_slices", &BlockContext::state_slices, kRequired),
      field<NamedSliceListCodec>("discrete_state_slices", &BlockContext::discrete_state_slices, kRequired),
      field<NamedSliceListCodec>("param_slices", &BlockContext::param_slices, kRequired),
      field<NamedPortListCodec>("output_ports", &BlockContext::output_ports, kRequired),
      field<NamedPortListCodec>("state_port_ids", &BlockContext::state_port_ids, kRequired),
      field<NamedPortListCodec>("dstate_port_ids", &BlockContext::dstate_port_ids, kRequired),
      // Output name to "state" or "input"; any text is carried.
      field<TextMapCodec>("output_sources", &BlockContext::output_sources, kRequired),
  };
};
extern template struct RecordCborCodec<BlockContext>;

// The plan's contexts, in execution order, as one compact store: every text
// in one arena, the port lists in one array, the slice lists in another, a
// context one fixed row of offsets and counts.
using BlockContexts = PackedRecords<BlockContext>;
// A stored context, its fields by name: c.get<"block_path">().
using BlockContextRef = PackedRef<BlockContext>;
using NamedPortRange = PackedRange<Packing<NamedPortListCodec>>;
using NamedSliceRange = PackedRange<Packing<NamedSliceListCodec>>;
using OutputSourceRange = PackedRange<Packing<TextMapCodec>>;

struct ExecutionPlan {
  BlockContexts contexts;  // in execution order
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
