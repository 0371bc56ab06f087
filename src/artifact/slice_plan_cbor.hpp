#pragma once
// CBOR form of a slice plan: the map {"slices": [[start, shape, key], ...],
// "total_size": n}, shapes in their tagged form. Entries travel in stored
// order and are never sorted, merged or checked against the total size.

#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "plan/execution_plan.hpp"

namespace kestavo {

void write_slice_plan(CborWriter& w, const SlicePlan& plan);
// A map of either length form (tags passed over); keys in any order, as
// text or byte strings, unknown ones skipped; both keys required.
CborResult<SlicePlan> read_slice_plan(CborReader& r);

// As a field codec of a record's field list.
struct SlicePlanCborCodec {
  using value_type = SlicePlan;
  static void write(CborWriter& w, const SlicePlan& plan) { write_slice_plan(w, plan); }
  static CborResult<SlicePlan> read(CborReader& r) { return read_slice_plan(r); }
};

}  // namespace kestavo
