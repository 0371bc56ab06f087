#pragma once
// The read of a plan table held packed (its texts in one store, filled by
// a Builder), from the form MapCodec reads: a map of either length
// form, text keys, values by ValC, a later entry replacing an earlier one
// with an equal key.

#include <string>
#include <string_view>
#include <utility>

#include "codec/cbor_containers.hpp"
#include "codec/cbor_reader.hpp"
#include "codec/record.hpp"
#include "support/result.hpp"
#include "support/text_store.hpp"

namespace kestavo {

// The key of the next entry, added to the builder's texts: taken from the
// reader's window when it stands there as the writers put it, else read by
// the text rule (and refused as it refuses).
template <class Builder>
CborResult<TextStore::Id> read_packed_key(CborReader& r, Builder& out) {
  std::string_view key;
  if (r.take_text_in_place(key)) return out.add_text(key);
  const std::string text = KS_TRY(TextCodec::read(r));
  return out.add_text(text);
}

// Room for a packed table's entries from the map's declared count: what the
// read's budget allows at the map's head, then more each time it is used up
// (reserve_more), so that a table beyond one reservation's cap still ends
// with its room exact instead of doubling past it.
template <class Table>
class PackedTableRoom {
 public:
  PackedTableRoom(CborReader& r, const CborMapCursor& map, typename Table::Builder& out) {
    if (map.indefinite) return;
    room_ = r.reserve_hint(map.remaining, sizeof(typename Table::Entry));
    out.reserve(room_);
  }
  // Before the entry next_entry just found is added (each entry adds one).
  void next(CborReader& r, const CborMapCursor& map, typename Table::Builder& out) {
    if (!map.indefinite && added_ == room_) {
      if (const std::size_t n = reserve_more(r, map.remaining + 1, added_, sizeof(typename Table::Entry))) {
        room_ = added_ + n;
        out.reserve(room_);
      }
    }
    ++added_;
  }

 private:
  std::size_t room_ = 0;
  std::size_t added_ = 0;
};

template <class Table, class ValC>
CborResult<Table> read_packed_table(CborReader& r) {
  CborMapCursor cursor = KS_TRY(r.begin_map());
  typename Table::Builder out;
  PackedTableRoom<Table> room(r, cursor, out);
  for (;;) {
    const bool more = KS_TRY(r.next_entry(cursor));
    if (!more) break;
    room.next(r, cursor, out);
    const TextStore::Id key = KS_TRY(read_packed_key(r, out));
    const typename ValC::value_type value = KS_TRY(ValC::read(r));
    out.add(key, value);
  }
  return std::move(out).finish();
}

}  // namespace kestavo
