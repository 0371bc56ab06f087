#pragma once
// The read of a plan table held packed (its texts in one store, filled by
// a Builder), from the form SortedMapCodec reads: a map of either length
// form, text keys, values by ValC, a later entry replacing an earlier one
// with an equal key.

#include <string>
#include <utility>

#include "codec/cbor_reader.hpp"
#include "codec/record.hpp"
#include "support/result.hpp"

namespace kestavo {

template <class Table, class ValC>
CborResult<Table> read_packed_table(CborReader& r) {
  CborMapCursor cursor = KS_TRY(r.begin_map());
  typename Table::Builder out;
  if (!cursor.indefinite) out.reserve(r.reserve_hint(cursor.remaining, sizeof(typename Table::Entry)));
  for (;;) {
    const bool more = KS_TRY(r.next_entry(cursor));
    if (!more) break;
    const std::string key = KS_TRY(TextCodec::read(r));
    const typename ValC::value_type value = KS_TRY(ValC::read(r));
    out.add(key, value);
  }
  return std::move(out).finish();
}

}  // namespace kestavo
