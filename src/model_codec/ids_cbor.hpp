#pragma once
// The stored form of an identifier: the map {"idx": n, "version": v}, keys
// in that order. Read back, a key with the null index is the null key and
// any other version is made odd.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "codec/cbor_exact.hpp"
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
inline CborResult<StoredId> read_id_fields(CborReader& r);
// The same where the written form is not at the read position whole.
CborResult<StoredId> read_other_id_fields(CborReader& r);
// The form write_id_fields gives, at b[at] of bytes a reader showed
// (CborReader::bytes_ahead): the fields, and `at` moved past them; false
// for any other form. A reader taking it needs a level of nesting budget
// and a key scratch of seven bytes.
inline constexpr std::size_t kWrittenIdLongest = 1 + 4 + 5 + 8 + 5;

namespace id_bytes {

// An unsigned integer head of at most 32 bits at b[at], in any of its
// lengths: its value, and `at` moved past it; false for anything else.
// Inline: it runs twice for every id a table holds.
[[gnu::always_inline]] inline bool take_u32_head(std::string_view b, std::size_t& at, std::uint32_t& v) {
  std::size_t next = at;
  std::uint64_t x = 0;
  if (!take_uint_head(b, next, x) || x > 0xFFFFFFFFu) return false;
  v = static_cast<std::uint32_t>(x);
  at = next;
  return true;
}

}  // namespace id_bytes

[[gnu::always_inline]] inline bool take_written_id(std::string_view b, std::size_t& at, StoredId& id) {
  // A2 63 "idx" <head of up to 5 bytes> 67 "version" <head of up to 5 bytes>
  constexpr std::string_view kHead = "\xA2\x63idx";
  constexpr std::string_view kVersion = "\x67version";
  std::size_t next = at + kHead.size();
  if (b.size() < at + 15 || std::memcmp(b.data() + at, kHead.data(), kHead.size()) != 0 ||
      !id_bytes::take_u32_head(b, next, id.idx) || b.size() - next < kVersion.size() ||
      std::memcmp(b.data() + next, kVersion.data(), kVersion.size()) != 0) {
    return false;
  }
  next += kVersion.size();
  if (!id_bytes::take_u32_head(b, next, id.version)) return false;
  at = next;
  return true;
}

// Inline: ids are the commonest record a plan holds.
inline CborResult<StoredId> read_id_fields(CborReader& r) {
  if (r.budget_left() != 0 && r.scratch_size() >= 7) {
    const std::string_view b = r.bytes_ahead(kWrittenIdLongest);
    std::size_t at = 0;
    StoredId id;
    if (take_written_id(b, at, id)) {
      r.skip_ahead(at);
      return id;
    }
  }
  return read_other_id_fields(r);
}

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
