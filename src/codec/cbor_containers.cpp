#include "codec/cbor_containers.hpp"

namespace kestavo {

std::string tuple_expecting(std::size_t size) { return "a tuple of size " + std::to_string(size); }

CborResult<void> end_tuple(CborReader& r, CborList& list, std::size_t size) {
  std::uint64_t items = size;
  if (list.from_bytes) {
    // Surplus bytes are counted without being held; a definite string's
    // are known from its head, and not read.
    if (!list.indefinite && list.remaining > 0 && list.remaining <= ~std::uint64_t{0} - size) {
      items += list.remaining;
    } else {
      items += KS_TRY(r.finish_byte_list(list));
    }
  } else {
    for (;;) {
      const bool more = KS_TRY(r.next_element(list));
      if (!more) break;
      KS_TRY_VOID(r.skip());
      ++items;
    }
  }
  if (items != size) return semantic_error(invalid_length_message(items, tuple_expecting(size)));
  return Ok{};
}

}  // namespace kestavo
