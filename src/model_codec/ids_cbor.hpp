#pragma once
// The stored form of an identifier: the map {"idx": n, "version": v}, keys
// in that order. Read back, a key with the null index is the null key and
// any other version is made odd. IdCodec and OptionalIdCodec serve as field
// and element codecs (codec/cbor_containers.hpp).

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "codec/record.hpp"
#include "model/ids.hpp"

namespace kestavo {

// The two fields as stored, before normalisation.
struct StoredId {
  std::uint32_t idx = 0;
  std::uint32_t version = 0;
};

// A map (tags passed over) with "idx" and "version", each an unsigned
// 32-bit integer, in any order, as text or byte-string keys; other keys
// skipped; the map holds one level of the nesting budget. Ids are the
// commonest record of a plan: the written form is tried first.
template <>
struct RecordFields<StoredId> {
  static constexpr bool written_first = true;
  static constexpr auto fields = std::tuple{
      field<U32Codec>("idx", &StoredId::idx, kRequired),
      field<U32Codec>("version", &StoredId::version, kRequired),
  };
};

inline void write_id_fields(CborWriter& w, std::uint32_t idx, std::uint32_t version) {
  write_record_cbor(w, StoredId{idx, version});
}

template <class Tag>
void write_id(CborWriter& w, SlotKey<Tag> id) {
  write_id_fields(w, id.idx, id.version);
}

// One id. A byte of a byte-string list is refused where the id record
// ("struct BlockId", "struct PortId") was due.
template <class Tag>
struct IdCodec {
  static constexpr std::string_view written_kind = "id";
  using value_type = SlotKey<Tag>;
  using written_records = std::tuple<StoredId>;
  static void write(CborWriter& w, SlotKey<Tag> id) { write_id(w, id); }
  static CborResult<SlotKey<Tag>> read(CborReader& r) { return read_written_first<IdCodec>(r); }
  static CborResult<SlotKey<Tag>> read_general(CborReader& r) {
    const StoredId s = KS_TRY(read_record_cbor<StoredId>(r));
    return SlotKey<Tag>::normalized(s.idx, s.version);
  }
  static bool take(WrittenCursor& c, SlotKey<Tag>& id) {
    StoredId s;
    if (!take_record(c, s)) return false;
    id = SlotKey<Tag>::normalized(s.idx, s.version);
    return true;
  }
  static CborResult<SlotKey<Tag>> read_byte(std::uint8_t b) {
    return fail(byte_refusal(b, std::string("struct ") + Tag::name));
  }
};

// An id or nothing: null when absent; null or undefined (no tag before it)
// reads as absent, anything else as an id.
template <class Tag>
using OptionalIdCodec = OptionalCodec<IdCodec<Tag>>;

using BlockIdCodec = IdCodec<BlockIdTag>;
using PortIdCodec = IdCodec<PortIdTag>;

}  // namespace kestavo
