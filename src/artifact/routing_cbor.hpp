#pragma once
// CBOR form of the routing table: the map {"routes": [slot, ...]}, slot i
// at position i, each slot {"value": source id or null, "version": v}. A
// vacant slot is written {"value": null, "version": 0}; slot 0 is the
// always-vacant sentinel, written even for an empty table.

#include <cstdint>
#include <optional>

#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "codec/record.hpp"
#include "plan/routing.hpp"

namespace kestavo {

// A map (tags passed over) with the one required key "routes". Each slot's
// version must be odd exactly when it carries an id ("inconsistent
// occupation in Slot"); the slots must number at least one and fewer than
// 4294967294, slot 0 vacant ("first slot not empty", "too many slots").
extern template struct RecordCborCodec<Routing>;

// One slot as stored.
struct RoutingSlot {
  std::optional<PortId> value;
  std::uint32_t version = 0;

  friend bool operator==(const RoutingSlot&, const RoutingSlot&) = default;
};
// A slot by the general record reader. The table tries each slot in its
// written form first (RecordCborCodec<RoutingSlot>::take), which reads what
// this reads wherever it takes a slot.
CborResult<RoutingSlot> read_routing_slot(CborReader& r);
// A slot in its written form, taken whole; nullopt, with the reader where it
// was, for any other form.
std::optional<RoutingSlot> take_written_slot(CborReader& r);

}  // namespace kestavo
