/*
 * Both entry points delegate to the record codec driven by RecordFields<CompiledPlan>.
 */
#include "artifact/compiled_plan_cbor.hpp"

#include "artifact/compiled_plan_record.hpp"

namespace kestavo {

void write_compiled_plan(CborWriter& w, const CompiledPlan& plan) { write_record_cbor(w, plan); }

CborResult<CompiledPlan> read_compiled_plan(CborReader& r) { return read_record_cbor<CompiledPlan>(r); }

}  // namespace kestavo
