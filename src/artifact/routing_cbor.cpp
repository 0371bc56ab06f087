#include "artifact/routing_cbor.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <tuple>

#include "codec/record.hpp"
#include "model_codec/ids_cbor.hpp"

namespace kestavo {

namespace {

// Slot counts from this one on cannot be indexed by a 32-bit key.
constexpr std::uint64_t kTooManySlots = 4294967294u;

}  // namespace

void RoutesCodec::write(CborWriter& w, const PortLinks& routes) {
  // The sentinel slot 0 is always there, even before anything is stored.
  const std::size_t n = routes.slot_count() == 0 ? 1 : routes.slot_count();
  w.array(n);
  for (std::size_t i = 0; i < n; ++i) {
    const PortId* source = i < routes.slot_count() ? routes.slot_value(i) : nullptr;
    if (source) {
      write_record_cbor(w, RoutingSlot{*source, routes.slot_version(i)});
    } else {
      write_record_cbor(w, RoutingSlot{std::nullopt, 0});
    }
  }
}

CborResult<PortLinks> RoutesCodec::read(CborReader& r) {
  CborList list = KS_TRY(r.begin_list());
  PortLinks routes;
  if (!list.from_bytes) routes.reserve_slots(r.reserve_hint(list.remaining, 2 * sizeof(PortId)));
  for (;;) {
    const bool more = KS_TRY(r.next_element(list));
    if (!more) break;
    if (list.from_bytes) return fail(byte_refusal(r.take_byte(list), "struct Slot"));
    const RoutingSlot slot = KS_TRY(RecordCborCodec<RoutingSlot>::read(r));
    if (slot.value.has_value() != ((slot.version & 1u) != 0)) {
      return semantic_error("inconsistent occupation in Slot");
    }
    // Refused as soon as the count is reached rather than after the last
    // slot, so that no input can make the table grow past it.
    if (routes.slot_count() + 1 >= kTooManySlots) return semantic_error("too many slots");
    routes.push_slot(slot.version, slot.value);
  }
  if (routes.slot_count() == 0 || routes.slot_value(0) != nullptr) return semantic_error("first slot not empty");
  return routes;
}

template struct RecordCborCodec<Routing>;

}  // namespace kestavo
