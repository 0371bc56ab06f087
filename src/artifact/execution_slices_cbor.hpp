#pragma once
// CBOR form of the plan's six execution slices: a map of the six slices,
// each a map holding "blocks", an array of block entries; a block entry is a
// map of its path and seven name sets, each set an array of texts in
// ascending byte order.

#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "plan/execution_slices.hpp"

namespace kestavo {

void write_execution_slices(CborWriter& w, const ExecutionSlices& slices);
void write_execution_slice(CborWriter& w, const ExecutionSlice& slice);

// Maps of either length form, keys in any order as text or byte strings,
// unknown keys skipped, every key required. Lists and sets are arrays or
// byte strings (only an empty one reads); a set takes its texts in any
// order and merges repeats.
CborResult<ExecutionSlices> read_execution_slices(CborReader& r);
CborResult<ExecutionSlice> read_execution_slice(CborReader& r);

// The value of the plan key "execution_slices", as a field codec.
struct ExecutionSlicesCborCodec {
  static void write(CborWriter& w, const ExecutionSlices& slices) { write_execution_slices(w, slices); }
  static CborResult<ExecutionSlices> read(CborReader& r) { return read_execution_slices(r); }
};

}  // namespace kestavo
