#include "artifact/slice_plan_cbor.hpp"

#include <tuple>

#include "artifact/cbor_containers.hpp"
#include "codec/record.hpp"

namespace kestavo {

using SliceEntryCodec = TripleCodec<SliceEntry, U64Codec, TaggedDimElem, TextCodec>;

template <>
struct RecordFields<SlicePlan> {
  static constexpr auto fields = std::tuple{
      field<ListCodec<SliceEntryCodec>>("slices", &SlicePlan::slices, kRequired),
      field<U64Codec>("total_size", &SlicePlan::total_size, kRequired),
  };
};

template struct RecordCborCodec<SlicePlan>;

}  // namespace kestavo
