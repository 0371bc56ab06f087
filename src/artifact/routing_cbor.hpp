#pragma once
// CBOR form of the routing table: the map {"routes": [slot, ...]}, slot i
// at position i, each slot {"value": source id or null, "version": v}. A
// vacant slot is written {"value": null, "version": 0}; slot 0 is the
// always-vacant sentinel, written even for an empty table.

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>

#include "codec/record.hpp"
#include "model_codec/ids_cbor.hpp"
#include "plan/routing.hpp"

namespace kestavo {

// One slot as stored.
struct RoutingSlot {
  std::optional<PortId> value;
  std::uint32_t version = 0;

  friend bool operator==(const RoutingSlot&, const RoutingSlot&) = default;
};
// Each slot is tried in its written form first.
template <>
struct RecordFields<RoutingSlot> {
  static constexpr bool written_first = true;
  static constexpr auto fields = std::tuple{
      field<OptionalIdCodec<PortIdTag>>("value", &RoutingSlot::value),
      field<U32Codec>("version", &RoutingSlot::version, kRequired),
  };
};

// The slots, slot i at position i.
struct RoutesCodec {
  static constexpr std::string_view written_kind = "list";
  using written_records = std::tuple<RoutingSlot>;
  static void write(CborWriter& w, const PortLinks& routes);
  static CborResult<PortLinks> read(CborReader& r);
};

template <>
struct RecordFields<Routing> {
  static constexpr auto fields = std::tuple{
      field<RoutesCodec>("routes", &Routing::routes, kRequired),
  };
};

// A map (tags passed over) with the one required key "routes". Each slot's
// version must be odd exactly when it carries an id ("inconsistent
// occupation in Slot"); the slots must number at least one and fewer than
// 4294967294, slot 0 vacant ("first slot not empty", "too many slots").
extern template struct RecordCborCodec<Routing>;

}  // namespace kestavo
