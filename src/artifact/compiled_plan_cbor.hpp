#pragma once
// The plan map: one CBOR map of the compiled plan's parts, keyed by field
// name in declaration order. The optional parts may be null or absent, the
// default tables default to empty, the rest are required.

#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "plan/compiled_plan.hpp"

namespace kestavo {

void write_compiled_plan(CborWriter& w, const CompiledPlan& plan);

// Tags before the map are passed over; keys in any order, as text or byte
// strings; unknown keys skipped; the first missing required key reported
// in key order. Nothing relates one part to another.
CborResult<CompiledPlan> read_compiled_plan(CborReader& r);

}  // namespace kestavo
