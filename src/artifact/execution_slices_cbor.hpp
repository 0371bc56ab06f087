#pragma once
// CBOR form of the plan's execution slices: a map of the slices, each a
// map holding "blocks", an array of block slices (their field list,
// plan/execution_slices.hpp); a block slice is a map of its path and its
// name sets, each set an array of texts in ascending byte order.

#include "codec/record.hpp"
#include "plan/execution_slices.hpp"

namespace kestavo {

// Maps of either length form, keys in any order as text or byte strings,
// unknown keys skipped, every key required. Lists and sets are arrays or
// byte strings (only an empty one reads); a set takes its texts in any
// order and merges repeats. A block slice in the form the writer gives it
// is read straight into the slice's store.
extern template struct RecordCborCodec<ExecutionSlices>;
extern template struct RecordCborCodec<ExecutionSlice>;

}  // namespace kestavo
