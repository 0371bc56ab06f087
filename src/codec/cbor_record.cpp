/*
 * Implements the CBOR side of record and enum decoding. CborMapAccess::next_field steps through a
 * map's entries for the shared record reader. The unit-variant readers turn a variant name, or a
 * one-entry map keyed by that name, into an index among the variant names. Each reader tries the
 * written-form fast path first and falls back to the general rule. Both use match_variant_name to
 * look up the index or produce the unknown-variant refusal.
 */
#include "codec/cbor_record.hpp"

#include "codec/written_cursor.hpp"
#include "codec/value_description.hpp"

namespace kestavo {

CborError byte_refusal(std::uint8_t byte, std::string_view expected) {
  return CborError::semantic(invalid_type_message(describe_unsigned(byte), expected));
}

CborResult<NextField> CborMapAccess::next_field(const RecordSpec& spec) {
  // A false result means the map has no entries left, which ends the record.
  const bool more = KS_TRY(reader_.next_entry(map_));
  if (!more) return NextField::end();
  CborHead h = KS_TRY(reader_.next_untagged());
  std::string_view key = KS_TRY(reader_.read_key_after(h));
  return NextField::lookup(fields_.find(spec, key));
}

CborResult<std::size_t> match_variant_name(std::string_view name, std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The scan is linear, so if a name appears twice in names, its first index wins.
    if (names[i] == name) return i;
  }
  return semantic_error(unknown_variant_message(utf8_lossy(name), names));
}

CborResult<std::size_t> read_cbor_unit_variant(CborReader& reader, std::span<const std::string_view> names) {
  // A variant's name as the writers put it, matched in place.
  if (const std::size_t i = take_written_name(reader, names); i != WrittenCursor::kNoVariant) return i;
  // Reached only when take_written_name reports kNoVariant.
  return read_cbor_unit_variant_general(reader, names);
}

CborResult<std::size_t> read_cbor_unit_variant_general(CborReader& reader, std::span<const std::string_view> names) {
  CborHead h = KS_TRY(reader.next_untagged());
  if (h.type == CborHead::Type::Text) {
    std::string_view name = KS_TRY(reader.read_key_after(h));
    return match_variant_name(name, names);
  }
  // For example, {"B": null} with names ["A","B"] yields 1.
  if (h.type == CborHead::Type::Map && !h.indefinite && h.arg == 1) {
    KS_TRY_VOID(reader.enter());
    CborHead k = KS_TRY(reader.next_untagged());
    std::string_view key = KS_TRY(reader.read_key_after(k));
    const std::size_t index = KS_TRY(match_variant_name(key, names));
    CborHead v = KS_TRY(reader.next());
    if (!v.is_null_or_undefined()) {
      return semantic_error(invalid_type_message(CborReader::describe(v), "unit"));
    }
    // Leaving happens only after the value is accepted, so the whole map is consumed.
    reader.leave();
    return index;
  }
  return semantic_error(invalid_type_message(CborReader::describe(h), "enum"));
}

}  // namespace kestavo
