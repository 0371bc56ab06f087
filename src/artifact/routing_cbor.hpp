#pragma once
// CBOR form of the routing table: the map {"routes": [slot, ...]}, slot i
// at position i, each slot {"value": source id or null, "version": v}. A
// vacant slot is written {"value": null, "version": 0}; slot 0 is the
// always-vacant sentinel, written even for an empty table.

#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "plan/routing.hpp"

namespace kestavo {

void write_routing(CborWriter& w, const Routing& routing);
// A map (tags passed over) with the one required key "routes". Each slot's
// version must be odd exactly when it carries an id ("inconsistent
// occupation in Slot"); the slots must number at least one and fewer than
// 4294967294, slot 0 vacant ("first slot not empty", "too many slots").
CborResult<Routing> read_routing(CborReader& r);

// As a field codec (the plan's optional routing wraps it in OptionalCodec).
struct RoutingCborCodec {
  using value_type = Routing;
  static void write(CborWriter& w, const Routing& routing) { write_routing(w, routing); }
  static CborResult<Routing> read(CborReader& r) { return read_routing(r); }
};

}  // namespace kestavo
