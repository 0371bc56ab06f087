#pragma once
// Reading records and field values out of a buffered value: the second phase
// of every tagged record (the tag is known, the entries wait in the buffer)
// in JSON and in CBOR alike. Values are moved out of the buffer, not copied.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "codec/buffered_value.hpp"
#include "codec/json_value.hpp"
#include "codec/record_reader.hpp"

namespace kestavo {

// The reader's description of a value in refusals: null is "null" in a
// buffer read from JSON and "Option value" in one read from CBOR.
std::string describe(const BufferedValue& value, BufferOrigin origin);

// The variant named by an identifier: a text or byte string equal to one of
// `names`, or an unsigned integer giving the variant's index.
RecordResult<std::size_t> read_variant_identifier(const BufferedValue& id, std::span<const std::string_view> names,
                                                  BufferOrigin origin);

// An enumeration without payload: a name (text or bytes, or an index), or a
// map of exactly one entry whose key is the name and whose value is a unit
// (a JSON null or an empty map).
RecordResult<std::size_t> read_buffered_unit_enum(const BufferedValue& value, std::span<const std::string_view> names,
                                                  BufferOrigin origin);

// A tagged record split into its tag and its content.
struct TaggedContent {
  std::size_t variant = 0;
  bool is_sequence = false;
  BufferedValue::Map entries;     // map form: every entry but the tag, in order
  BufferedValue::Array elements;  // array form: every element after the tag
  // For a reader that leaves the tag in place: the position of the tag's own
  // entry (map form) or element (array form: 0). split_tagged moves the tag
  // out and leaves this kNoField.
  std::size_t tag_position = kNoField;
};

// First phase over a buffered value: finds the tag entry anywhere in a map
// (or first in an array) and holds the rest.
RecordResult<TaggedContent> split_tagged(BufferedValue&& value, const TagSpec& spec, BufferOrigin origin);

// Cursor over the entries of a buffered map, for read_record_map. Keys are
// texts or byte strings naming a field, or unsigned integers giving its
// position; any other key is refused ("field identifier").
class BufferedMapAccess {
 public:
  using Error = RecordError;
  static RecordError make_error(std::string message) { return RecordError{std::move(message)}; }

  // `skip`: the position of an entry to pass over (the tag), or kNoField;
  // `start` and `fields`: where a reader resuming a record left off.
  BufferedMapAccess(BufferedValue::Map& entries, BufferOrigin origin, std::size_t skip = kNoField,
                    std::size_t start = 0, FieldFinder fields = {})
      : entries_(entries), pos_(start), origin_(origin), skip_(skip), fields_(fields) {}

  Expected<NextField, RecordError> next_field(const RecordSpec& spec);
  Expected<void, RecordError> begin_value() { return Ok{}; }
  Expected<void, RecordError> skip_value() { return Ok{}; }
  // The value of the entry whose key was just returned.
  BufferedValue& value() { return entries_[pos_ - 1].second; }
  BufferOrigin origin() const { return origin_; }
  // The next entry to look at, and the field lookup's state.
  std::size_t position() const { return pos_; }
  FieldFinder fields() const { return fields_; }

 private:
  BufferedValue::Map& entries_;
  std::size_t pos_ = 0;
  BufferOrigin origin_;
  std::size_t skip_;
  FieldFinder fields_;
};

// Cursor over the elements of a buffered array, for read_record_seq.
class BufferedSeqAccess {
 public:
  using Error = RecordError;
  static RecordError make_error(std::string message) { return RecordError{std::move(message)}; }

  // `start`: the first element to read (elements before it are not content).
  BufferedSeqAccess(BufferedValue::Array& elements, BufferOrigin origin, std::size_t start = 0)
      : elements_(elements), pos_(start), origin_(origin) {}

  Expected<bool, RecordError> has_next() { return pos_ < elements_.size(); }
  // The next element; has_next() must have said so.
  BufferedValue& next() { return elements_[pos_++]; }
  std::size_t consumed() const { return pos_; }
  std::size_t remaining() const { return elements_.size() - pos_; }
  BufferOrigin origin() const { return origin_; }

 private:
  BufferedValue::Array& elements_;
  std::size_t pos_ = 0;
  BufferOrigin origin_;
};

// Second phase: the fields of one struct variant from its content. The
// callback is RecordResult<void>(std::size_t field, BufferedValue& value);
// it may move out of the value. Array content longer than the variant is
// refused with "invalid length {total}, expected {n} elements in sequence".
template <class OnField>
RecordResult<void> read_variant_fields(TaggedContent& content, const RecordSpec& spec, BufferOrigin origin,
                                       OnField&& on_field) {
  if (!content.is_sequence) {
    BufferedMapAccess access(content.entries, origin, content.tag_position);
    return read_record_map(access, spec,
                           [&](std::size_t i, BufferedMapAccess& a) { return on_field(i, a.value()); });
  }
  const std::size_t start = content.tag_position == 0 ? 1 : 0;
  BufferedSeqAccess access(content.elements, origin, start);
  KS_TRY_VOID(read_record_seq(access, spec, [&](std::size_t i, BufferedSeqAccess& a) { return on_field(i, a.next()); }));
  if (access.remaining() > 0) {
    return fail(RecordError{invalid_length_message(content.elements.size() - start, elements_in_sequence(spec.size()))});
  }
  return Ok{};
}

// ---- Field values ---------------------------------------------------------

// A text; a byte string holding valid UTF-8 is taken as text, one that does
// not is refused ("invalid value: byte array, expected a string").
RecordResult<std::string> read_buffered_string(BufferedValue& value, BufferOrigin origin);

// The name of the unsigned integer type in refusals of counts.
inline constexpr std::string_view kUnsignedTypeName = "usize";
// The name of the signed 64-bit integer type in refusals of selector values.
inline constexpr std::string_view kSignedTypeName = "i64";

// An unsigned integer: a negative one is an invalid value, anything else an
// invalid type (both expecting `type_name`).
RecordResult<std::uint64_t> read_buffered_unsigned(const BufferedValue& value, BufferOrigin origin,
                                                   std::string_view type_name = kUnsignedTypeName);
// A signed 64-bit integer: an unsigned one above its range is an invalid
// value, anything else an invalid type.
RecordResult<std::int64_t> read_buffered_signed(const BufferedValue& value, BufferOrigin origin,
                                                std::string_view type_name = kSignedTypeName);

// An array ("a sequence") or a map ("a map"); the elements are moved out.
RecordResult<BufferedValue::Array> read_buffered_sequence(BufferedValue& value, BufferOrigin origin);
RecordResult<BufferedValue::Map> read_buffered_map(BufferedValue& value, BufferOrigin origin);

// A JSON value: integers and floats keep their kinds; a non-finite float
// becomes null; byte strings are refused; object keys must be texts (the
// first one) or texts or UTF-8 byte strings (the later ones); a repeated key
// keeps its last value. `value` is let go of as it is converted.
RecordResult<JsonValue> read_buffered_json_value(BufferedValue& value, BufferOrigin origin);

}  // namespace kestavo
