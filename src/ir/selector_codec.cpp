/*
 * Writes index selectors as JSON and reads them back from buffered values. Writing appends fixed
 * object text to the writer's buffer and closes each object with end_object. Reading splits the
 * value by its kind tag and matches it to a variant index, then fills an IndexItem through
 * read_variant_fields with the specs below, which take a map or an array of fields.
 */
#include "ir/selector_codec.hpp"

#include <optional>

namespace kestavo {
namespace {

// The expected-type text for errors and the kind names in variant-index order, so a matched name's
// position is the Kind value.
constexpr TagSpec kSelectorTag{"internally tagged enum IndexItem", kIndexItemKindNames};

// The integer variant's single field, which must be present.
constexpr FieldSpec kIntegerFields[] = {{"value", true}};
// The two texts name the variant in type errors, the second when an array form has the wrong
// length.
constexpr RecordSpec kIntegerSpec{kIntegerFields, "struct variant IndexItem::Integer",
                                  "struct variant IndexItem::Integer with 1 element"};

// Absent slice fields in a map mean the host's default; the array form
// must still give all three.
constexpr FieldSpec kSliceFields[] = {{"start", false, true}, {"stop", false, true}, {"step", false, true}};
constexpr RecordSpec kSliceSpec{kSliceFields, "struct variant IndexItem::Slice",
                                "struct variant IndexItem::Slice with 3 elements"};

// Null stands for an absent bound.
void write_optional(JsonWriter& w, const std::optional<std::int64_t>& v) {
  if (v) {
    w.signed_integer(*v);
  } else {
    w.null();
  }
}

// A null field reads as an absent bound; anything else must be a signed integer, or that type's
// error is returned.
RecordResult<std::optional<std::int64_t>> read_optional_signed(const BufferedValue& v, BufferOrigin origin) {
  if (v.is_null()) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(KS_TRY(read_buffered_signed(v, origin, kSignedTypeName)));
}

}  // namespace

// The text is written raw, so key order is fixed: kind first, then value, or start, stop and step.
// Each opening brace here is closed by end_object.
void serialize(JsonWriter& w, const IndexItem& item) {
  if (item.is_integer()) {
    w.out() += "{\"kind\":\"integer\",\"value\":";
    w.signed_integer(item.value());
    w.end_object();
    return;
  }
  w.out() += "{\"kind\":\"slice\",\"start\":";
  write_optional(w, item.start());
  w.out() += ",\"stop\":";
  write_optional(w, item.stop());
  w.out() += ",\"step\":";
  write_optional(w, item.step());
  w.end_object();
}

// Commas are written by hand between elements, none before the first.
void serialize_selectors(JsonWriter& w, const std::vector<IndexItem>& items) {
  w.begin_array();
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) w.comma();
    serialize(w, items[i]);
  }
  w.end_array();
}

// Only two kind names exist, so any variant that is not Integer is handled as Slice.
RecordResult<IndexItem> deserialize_selector(BufferedValue& value, BufferOrigin origin) {
  TaggedContent content = KS_TRY(split_tagged(std::move(value), kSelectorTag, origin));
  if (content.variant == static_cast<std::size_t>(IndexItem::Kind::Integer)) {
    std::int64_t v = 0;
    // The callback runs for the one field, so its index is ignored; a failure there ends the read
    // with its error.
    KS_TRY_VOID(read_variant_fields(content, kIntegerSpec, origin, [&](std::size_t, BufferedValue& field) -> RecordResult<void> {
      v = KS_TRY(read_buffered_signed(field, origin, kSignedTypeName));
      return Ok{};
    }));
    return IndexItem::integer(v);
  }
  // parts follows kSliceFields' order (start, stop, step); a part never read stays absent.
  std::optional<std::int64_t> parts[3];
  KS_TRY_VOID(read_variant_fields(content, kSliceSpec, origin, [&](std::size_t i, BufferedValue& field) -> RecordResult<void> {
    parts[i] = KS_TRY(read_optional_signed(field, origin));
    return Ok{};
  }));
  return IndexItem::slice(parts[0], parts[1], parts[2]);
}

// The first element that fails ends the read with its error, and the items gathered so far are
// dropped.
RecordResult<std::vector<IndexItem>> deserialize_selectors(BufferedValue& value, BufferOrigin origin) {
  BufferedValue::Array elements = KS_TRY(read_buffered_sequence(value, origin));
  std::vector<IndexItem> items;
  items.reserve(elements.size());
  for (BufferedValue& element : elements) items.push_back(KS_TRY(deserialize_selector(element, origin)));
  return items;
}

}  // namespace kestavo
