#pragma once
// CBOR form of the plan's six execution slices: a map of the six slices,
// each a map holding "blocks", an array of block entries; a block entry is a
// map of its path and seven name sets, each set an array of texts in
// ascending byte order.

#include <vector>

#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "codec/record.hpp"
#include "plan/execution_slices.hpp"

namespace kestavo {

// Maps of either length form, keys in any order as text or byte strings,
// unknown keys skipped, every key required. Lists and sets are arrays or
// byte strings (only an empty one reads); a set takes its texts in any
// order and merges repeats.
extern template struct RecordCborCodec<ExecutionSlices>;
extern template struct RecordCborCodec<ExecutionSlice>;

// A slice's blocks try each entry in the form the writer gives it first:
// taken whole into `out` (with `names` as scratch), or false with nothing
// consumed, for any other form (then the ordinary reader reads it). Where
// it takes an entry, the ordinary reader would read the same.
bool take_written_block(CborReader& r, SliceBlocks& out, std::vector<SliceNameView>& names);

}  // namespace kestavo
