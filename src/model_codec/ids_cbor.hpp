#pragma once
// The stored form of an identifier: the map {"idx": n, "version": v}, keys
// in that order. Read back, a key with the null index is the null key and
// any other version is made odd.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "model/ids.hpp"

namespace kestavo {

// The two fields as stored, before normalisation.
struct StoredId {
  std::uint32_t idx = 0;
  std::uint32_t version = 0;
};

void write_id_fields(CborWriter& w, std::uint32_t idx, std::uint32_t version);
// A map (tags passed over) with "idx" and "version", each an unsigned
// 32-bit integer, in any order, as text or byte-string keys; other keys
// skipped; the map holds one level of the nesting budget.
CborResult<StoredId> read_id_fields(CborReader& r);
// The form write_id_fields gives, at b[at] of bytes a reader showed
// (CborReader::bytes_ahead): the fields, and `at` moved past them; false
// for any other form. A reader taking it needs a level of nesting budget
// and a key scratch of seven bytes.
inline constexpr std::size_t kWrittenIdLongest = 1 + 4 + 5 + 8 + 5;
bool take_written_id(std::string_view b, std::size_t& at, StoredId& id);

template <class Tag>
void write_id(CborWriter& w, SlotKey<Tag> id) {
  write_id_fields(w, id.idx, id.version);
}

template <class Tag>
CborResult<SlotKey<Tag>> read_id(CborReader& r) {
  StoredId s = KS_TRY(read_id_fields(r));
  return SlotKey<Tag>::normalized(s.idx, s.version);
}

}  // namespace kestavo
