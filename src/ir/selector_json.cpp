/*
 * Writes and reads index selectors in JSON through the shared selector field lists. Writing emits
 * a tagged record: the kind name under kSelectorTagKey, then the variant's fields. Reading splits
 * a buffered value by that key and reads the chosen variant's fields as a record. Lists are plain
 * arrays of these records.
 */
#include "ir/selector_json.hpp"

#include "ir/selector_record.hpp"

namespace kestavo {
namespace {

// This tag names kSelectorTagKey itself, the same key the writers use.
constexpr TagSpec kSelectorTag{"internally tagged enum IndexItem", kIndexItemKindNames, kSelectorTagKey};

}  // namespace

void write_json(JsonWriter& w, const IndexItem& item) {
  if (item.is_integer()) {
    write_tagged_record_json(w, kSelectorTagKey, name_of(item.kind()), IntegerSelectorFields{item.value()});
    return;
  }
  write_tagged_record_json(w, kSelectorTagKey, name_of(item.kind()),
                           SliceSelectorFields{item.start(), item.stop(), item.step()});
}

// Commas go between elements only, none before the first.
void write_selectors_json(JsonWriter& w, const std::vector<IndexItem>& items) {
  w.begin_array();
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) w.comma();
    write_json(w, items[i]);
  }
  w.end_array();
}

// split_tagged picks the variant; any kind other than integer can only be slice, the one other
// name.
RecordResult<IndexItem> read_buffered_selector(BufferedValue& value, BufferOrigin origin) {
  TaggedContent content = KS_TRY(split_tagged(std::move(value), kSelectorTag, origin));
  if (content.variant == static_cast<std::size_t>(IndexItem::Kind::Integer)) {
    const auto fields = KS_TRY(read_record_buffered<IntegerSelectorFields>(content, origin));
    return IndexItem::integer(fields.value);
  }
  // Which slice fields may be missing, and what they then hold, comes from SliceSelectorFields'
  // field list.
  const auto fields = KS_TRY(read_record_buffered<SliceSelectorFields>(content, origin));
  return IndexItem::slice(fields.start, fields.stop, fields.step);
}

// The first element that fails returns its error, and nothing read before it is kept.
RecordResult<std::vector<IndexItem>> read_buffered_selectors(BufferedValue& value, BufferOrigin origin) {
  BufferedValue::Array elements = KS_TRY(read_buffered_sequence(value, origin));
  std::vector<IndexItem> items;
  items.reserve(elements.size());
  for (BufferedValue& element : elements) items.push_back(KS_TRY(read_buffered_selector(element, origin)));
  return items;
}

}  // namespace kestavo
