#pragma once
// The field list of a block's entry in an execution slice's CBOR form
// (codec/record.hpp): its path and its seven name sets, the form a block
// entry is read into before its names join the slice's.

#include <string>
#include <tuple>
#include <vector>

#include "artifact/cbor_containers.hpp"
#include "codec/record.hpp"
#include "plan/execution_slices.hpp"

namespace kestavo {

struct BlockSliceEntry {
  std::string block_path;
  std::vector<std::string> input_routes;
  std::vector<std::string> state_outputs;
  std::vector<std::string> input_outputs;
  std::vector<std::string> dynamics;
  std::vector<std::string> next_step;
  std::vector<std::string> constraints;
  std::vector<std::string> effects;
};

// The entry's sets in SliceSet order.
inline constexpr std::vector<std::string> BlockSliceEntry::*kBlockSliceEntrySets[kSliceSetCount] = {
    &BlockSliceEntry::input_routes, &BlockSliceEntry::state_outputs, &BlockSliceEntry::input_outputs,
    &BlockSliceEntry::dynamics,     &BlockSliceEntry::next_step,     &BlockSliceEntry::constraints,
    &BlockSliceEntry::effects};

// A set of texts: read in any order and with repeats (the slice orders and
// merges them).
using NameListCodec = ListCodec<TextElem>;

template <>
struct RecordFields<BlockSliceEntry> {
  static constexpr auto fields = std::tuple{
      field<TextCodec>("block_path", &BlockSliceEntry::block_path, kRequired),
      field<NameListCodec>("input_routes", &BlockSliceEntry::input_routes, kRequired),
      field<NameListCodec>("state_outputs", &BlockSliceEntry::state_outputs, kRequired),
      field<NameListCodec>("input_outputs", &BlockSliceEntry::input_outputs, kRequired),
      field<NameListCodec>("dynamics", &BlockSliceEntry::dynamics, kRequired),
      field<NameListCodec>("next_step", &BlockSliceEntry::next_step, kRequired),
      field<NameListCodec>("constraints", &BlockSliceEntry::constraints, kRequired),
      field<NameListCodec>("effects", &BlockSliceEntry::effects, kRequired),
  };
};

// The sets' keys are their names, in SliceSet order after the path.
static_assert([] {
  for (std::size_t i = 0; i < kSliceSetCount; ++i) {
    if (RecordLayout<BlockSliceEntry>::specs[i + 1].name != kSliceSetNames[i]) return false;
  }
  return RecordLayout<BlockSliceEntry>::size == kSliceSetCount + 1;
}());

}  // namespace kestavo
