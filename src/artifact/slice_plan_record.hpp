#pragma once
// The slice plan's field list (codec/record.hpp), shared by its CBOR form and
// its Python view.

#include <optional>
#include <tuple>

#include "artifact/exact_record.hpp"
#include "codec/cbor_containers.hpp"
#include "codec/record.hpp"
#include "model_codec/types_cbor.hpp"
#include "plan/execution_plan.hpp"

namespace kestavo {

using SliceEntryCodec = TripleCodec<SliceEntry, U64Codec, TaggedDimCodec, TextCodec>;

// An entry in the form the writer gives it, [start, shape, key], taken
// whole; nullopt, with nothing consumed, for any other form (then
// SliceEntryCodec reads it). Where it takes an entry, SliceEntryCodec would
// read the same.
std::optional<SliceEntry> take_written_slice_entry(CborReader& r);

using SliceEntryListCodec = WrittenFirstListCodec<SliceEntryCodec, take_written_slice_entry>;

template <>
struct RecordFields<SlicePlan> {
  static constexpr auto fields = std::tuple{
      field<SliceEntryListCodec>("slices", &SlicePlan::slices, kRequired),
      field<U64Codec>("total_size", &SlicePlan::total_size, kRequired),
  };
};

}  // namespace kestavo
