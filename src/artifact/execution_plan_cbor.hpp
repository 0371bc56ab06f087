#pragma once
// CBOR form of the execution plan: a map whose first key holds the array of
// block contexts (maps of their fields), then the slice plans, the root's
// input ports and its output routes.

#include "codec/record.hpp"
#include "plan/execution_plan.hpp"

namespace kestavo {

// Maps of either length form, keys in any order as text or byte strings,
// unknown keys skipped, every key required. Lists keep their order; pairs
// and triples are read to their end.
// The contexts are a compact store (BlockContexts): each context is tried
// in its written form first, straight into the store.
extern template struct RecordCborCodec<ExecutionPlan>;

}  // namespace kestavo
