/*
 * Out-of-line helpers for the container codecs: reservation sizing against the reader's budget,
 * refusal texts, and the check that a tuple's array ends after its items.
 */
#include "artifact/cbor_containers.hpp"

#include <algorithm>

#include "model_codec/types_cbor.hpp"

namespace kestavo {

std::size_t reserve_more(CborReader& r, std::uint64_t declared, std::size_t size, std::size_t element_size) {
  // With 10 declared and 4 held, this asks for 4, which doubles the capacity. With 0 held it asks
  // for 1.
  const std::uint64_t want = std::min<std::uint64_t>(declared, std::max<std::size_t>(size, 1));
  std::uint64_t got = 0;
  while (got < want) {
    const std::size_t n = r.reserve_hint(want - got, element_size);
    // A zero means the budget is spent, so later growth is left to the vector.
    if (n == 0) break;
    got += n;
  }
  return static_cast<std::size_t>(got);
}

std::string tuple_expecting(std::size_t size) { return "a tuple of size " + std::to_string(size); }

CborError byte_refusal(std::uint8_t byte, std::string_view expected) {
  return CborError::semantic(invalid_type_message(describe_unsigned(byte), expected));
}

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
  // A 2-tuple whose array holds 3 items reports invalid length 3.
  if (items != size) return semantic_error(invalid_length_message(items, tuple_expecting(size)));
  return Ok{};
}

void TaggedDimElem::write(CborWriter& w, const Dimension& d) { write_dimension_tagged(w, d); }

CborResult<Dimension> TaggedDimElem::read(CborReader& r) { return read_dimension_tagged(r); }

}  // namespace kestavo
