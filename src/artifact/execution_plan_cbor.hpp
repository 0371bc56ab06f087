#pragma once
// CBOR form of the execution plan: a map of nine keys, the first the array
// of block contexts (maps of eleven keys), then the six slice plans, the
// root's input ports and its output routes.

#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "codec/record.hpp"
#include "plan/execution_plan.hpp"

namespace kestavo {

// Maps of either length form, keys in any order as text or byte strings,
// unknown keys skipped, every key required. Lists keep their order; pairs
// and triples are read to their end.
extern template struct RecordCborCodec<ExecutionPlan>;
extern template struct RecordCborCodec<BlockContext>;

// The list of contexts tries each in the form the writer gives it first:
// taken whole into `out`, or false with nothing consumed and `out` as it
// was, for any other form (then the ordinary reader above reads it). Where
// it takes a context, the ordinary reader would read the same.
bool take_written_context(CborReader& r, BlockContexts& out);

}  // namespace kestavo
