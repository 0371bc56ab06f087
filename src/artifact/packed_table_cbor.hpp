#pragma once
// The read of a plan table held packed (its texts in one store, filled by
// a Builder), from the form SortedMapCodec reads: a map of either length
// form, text keys, values by ValC, a later entry replacing an earlier one
// with an equal key.

#include <string>
#include <string_view>
#include <utility>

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

template <class Table, class ValC>
CborResult<Table> read_packed_table(CborReader& r) {
  CborMapCursor cursor = KS_TRY(r.begin_map());
  typename Table::Builder out;
  if (!cursor.indefinite) out.reserve(r.reserve_hint(cursor.remaining, sizeof(typename Table::Entry)));
  for (;;) {
    const bool more = KS_TRY(r.next_entry(cursor));
    if (!more) break;
    const TextStore::Id key = KS_TRY(read_packed_key(r, out));
    const typename ValC::value_type value = KS_TRY(ValC::read(r));
    out.add(key, value);
  }
  return std::move(out).finish();
}

}  // namespace kestavo
