#include "artifact/slice_plan_cbor.hpp"

#include <tuple>

#include "artifact/cbor_containers.hpp"
#include "codec/record.hpp"

namespace kestavo {

using SliceEntryCodec = TripleCodec<SliceEntry, U64Elem, TaggedDimElem, TextElem>;

template <>
struct RecordFields<SlicePlan> {
  static constexpr auto fields = std::tuple{
      field<ListCodec<SliceEntryCodec>>("slices", &SlicePlan::slices, kRequired),
      field<U64Elem>("total_size", &SlicePlan::total_size, kRequired),
  };
};

void write_slice_plan(CborWriter& w, const SlicePlan& plan) { write_record_cbor(w, plan); }

CborResult<SlicePlan> read_slice_plan(CborReader& r) { return read_record_cbor<SlicePlan>(r); }

}  // namespace kestavo
