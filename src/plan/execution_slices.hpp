#pragma once
// Which block expressions each generated kernel of the runtime evaluates,
// block by block in execution order, and which inputs they read.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "codec/cbor_containers.hpp"
#include "codec/packed_records.hpp"
#include "codec/record.hpp"

namespace kestavo {

// Where a required expression lives: the map of the block program that
// holds it.
enum class RootKind : std::uint8_t {
  StateOutput = 0,
  InputOutput = 1,
  Dynamics = 2,
  NextStep = 3,
  Constraint = 4,
  Effect = 5,
};

// What one block contributes to one slice: its path and its name sets,
// each in ascending byte order without repeats.
struct BlockExecutionSlice {
  std::string block_path = {};
  std::vector<std::string> input_routes = {};   // inputs the required expressions read
  std::vector<std::string> state_outputs = {};  // output names
  std::vector<std::string> input_outputs = {};  // output names
  std::vector<std::string> dynamics = {};       // state port names
  std::vector<std::string> next_step = {};      // discrete-state port names
  std::vector<std::string> constraints = {};    // constrained state port names
  std::vector<std::string> effects = {};        // effect names

  friend bool operator==(const BlockExecutionSlice&, const BlockExecutionSlice&) = default;
};

// A set of texts: read in any order and with repeats, kept ordered and merged.
using NameSetCodec = SetCodec<TextCodec>;

// The one description of a block slice: its CBOR form (a map of its path
// and its name sets, each an array), its compact store, its views and its
// Python view follow from it.
template <>
struct RecordFields<BlockExecutionSlice> {
  static constexpr std::string_view expecting = "struct BlockExecutionSlice";
  static constexpr auto fields = std::tuple{
      field<TextCodec>("block_path", &BlockExecutionSlice::block_path, kRequired),
      field<NameSetCodec>("input_routes", &BlockExecutionSlice::input_routes, kRequired),
      field<NameSetCodec>("state_outputs", &BlockExecutionSlice::state_outputs, kRequired),
      field<NameSetCodec>("input_outputs", &BlockExecutionSlice::input_outputs, kRequired),
      field<NameSetCodec>("dynamics", &BlockExecutionSlice::dynamics, kRequired),
      field<NameSetCodec>("next_step", &BlockExecutionSlice::next_step, kRequired),
      field<NameSetCodec>("constraints", &BlockExecutionSlice::constraints, kRequired),
      field<NameSetCodec>("effects", &BlockExecutionSlice::effects, kRequired),
  };
};

// The blocks of a slice, in execution order, as one compact store: every
// path and name in one arena, the name sets in one array, a block one fixed
// row of offsets and counts.
using SliceBlocks = PackedRecords<BlockExecutionSlice>;
// A stored block slice, its fields by name: b.get<"dynamics">().
using BlockSliceRef = PackedRef<BlockExecutionSlice>;

struct ExecutionSlice {
  SliceBlocks blocks;

  friend bool operator==(const ExecutionSlice&, const ExecutionSlice&) = default;
};

struct ExecutionSlices {
  ExecutionSlice full;
  ExecutionSlice continuous;
  ExecutionSlice dynamics;
  ExecutionSlice transition;
  ExecutionSlice constraint;
  ExecutionSlice observation;

  friend bool operator==(const ExecutionSlices&, const ExecutionSlices&) = default;
};

}  // namespace kestavo
