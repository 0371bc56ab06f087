#include "artifact/slice_plan_cbor.hpp"

#include "artifact/slice_plan_record.hpp"
#include "codec/record.hpp"

namespace kestavo {

void write_slice_plan(CborWriter& w, const SlicePlan& plan) { write_record_cbor(w, plan); }

CborResult<SlicePlan> read_slice_plan(CborReader& r) { return read_record_cbor<SlicePlan>(r); }

}  // namespace kestavo
