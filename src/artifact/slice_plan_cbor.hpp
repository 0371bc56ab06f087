#pragma once
// CBOR form of a slice plan: the map {"slices": [[start, shape, key], ...],
// "total_size": n}, shapes in their tagged form. Entries travel in stored
// order and are never sorted, merged or checked against the total size.

#include "codec/record.hpp"
#include "plan/execution_plan.hpp"

namespace kestavo {

// A map of either length form (tags passed over); keys in any order, as
// text or byte strings, unknown ones skipped; both keys required.
extern template struct RecordCborCodec<SlicePlan>;

}  // namespace kestavo
