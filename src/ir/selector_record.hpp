#pragma once
// The field lists of the two selector variants, shared by their JSON and
// CBOR forms (codec/record.hpp). Each form is the variant's fields after the
// tag entry "kind".

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>

#include "codec/record.hpp"
#include "ir/selector.hpp"

namespace kestavo {

// The variants' fields, as they stand in the written forms.
struct IntegerSelectorFields {
  std::int64_t value = 0;
};

struct SliceSelectorFields {
  std::optional<std::int64_t> start;
  std::optional<std::int64_t> stop;
  std::optional<std::int64_t> step;
};

template <>
struct RecordFields<IntegerSelectorFields> {
  static constexpr std::string_view expecting = "struct variant IndexItem::Integer";
  static constexpr auto fields = std::tuple{
      field<I64Codec>("value", &IntegerSelectorFields::value, kRequired),
  };
};

// Absent slice bounds in a map mean the host's default; the array form must
// still give all three.
template <>
struct RecordFields<SliceSelectorFields> {
  static constexpr std::string_view expecting = "struct variant IndexItem::Slice";
  static constexpr auto fields = std::tuple{
      field<OptionalCodec<I64Codec>>("start", &SliceSelectorFields::start, kRequiredInArray),
      field<OptionalCodec<I64Codec>>("stop", &SliceSelectorFields::stop, kRequiredInArray),
      field<OptionalCodec<I64Codec>>("step", &SliceSelectorFields::step, kRequiredInArray),
  };
};

inline constexpr std::string_view kSelectorTagKey = "kind";

}  // namespace kestavo
