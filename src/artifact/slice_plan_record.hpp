#pragma once
// The slice plan's field list (codec/record.hpp), shared by its CBOR form and
// its Python view.

#include <tuple>

#include "codec/cbor_containers.hpp"
#include "codec/record.hpp"
#include "model_codec/types_cbor.hpp"
#include "plan/execution_plan.hpp"

namespace kestavo {

// [start, shape, key]; each entry is tried in its written form first.
using SliceEntryCodec = TripleCodec<SliceEntry, U64Codec, TaggedDimCodec, TextCodec>;
using SliceEntryListCodec = ListCodec<SliceEntryCodec>;

template <>
struct RecordFields<SlicePlan> {
  static constexpr auto fields = std::tuple{
      field<SliceEntryListCodec>("slices", &SlicePlan::slices, kRequired),
      field<U64Codec>("total_size", &SlicePlan::total_size, kRequired),
  };
};

}  // namespace kestavo
