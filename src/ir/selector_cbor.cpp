/*
 * Writes index selectors in CBOR as tagged records. The kind name goes under kSelectorTagKey,
 * followed by that variant's fields from the shared selector field lists.
 */
#include "ir/selector_cbor.hpp"

#include "ir/selector_record.hpp"

namespace kestavo {

void write_selector(CborWriter& w, const IndexItem& item) {
  if (item.is_integer()) {
    write_tagged_record_cbor(w, kSelectorTagKey, name_of(item.kind()), IntegerSelectorFields{item.value()});
    return;
  }
  // Absent bounds stay absent here; the field list writes them as null.
  write_tagged_record_cbor(w, kSelectorTagKey, name_of(item.kind()),
                           SliceSelectorFields{item.start(), item.stop(), item.step()});
}

// A definite-length array whose count comes from the span.
void write_selectors(CborWriter& w, std::span<const IndexItem> items) {
  w.array(items.size());
  for (const IndexItem& item : items) write_selector(w, item);
}

}  // namespace kestavo
