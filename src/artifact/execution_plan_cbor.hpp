#pragma once
// CBOR form of the execution plan: a map of nine keys, the first the array
// of block contexts (maps of eleven keys), then the six slice plans, the
// root's input ports and its output routes.

#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "plan/execution_plan.hpp"

namespace kestavo {

void write_execution_plan(CborWriter& w, const ExecutionPlan& plan);
void write_block_context(CborWriter& w, const BlockContext& context);

// Maps of either length form, keys in any order as text or byte strings,
// unknown keys skipped, every key required. Lists keep their order; pairs
// and triples are read to their end.
CborResult<ExecutionPlan> read_execution_plan(CborReader& r);
CborResult<BlockContext> read_block_context(CborReader& r);

// The value of the plan key "execution_plan" when present, as a field codec.
struct ExecutionPlanCborCodec {
  using value_type = ExecutionPlan;
  static void write(CborWriter& w, const ExecutionPlan& plan) { write_execution_plan(w, plan); }
  static CborResult<ExecutionPlan> read(CborReader& r) { return read_execution_plan(r); }
};

}  // namespace kestavo
