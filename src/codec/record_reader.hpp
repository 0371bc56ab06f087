#pragma once
// One table-driven reader of records, shared by every encoding.
//
// A record is described once by its field table (names in declaration order,
// which of them are required) and the texts its refusals name. The drivers
// below walk the entries of a map or the elements of an array through an
// "access" object supplied by the encoding (JSON text, CBOR items, or a
// buffered value), track which fields were seen, and produce the refusals
// that every record shares: duplicate field, missing field, invalid length.
// The caller's field callback reads each value in the field's own form.
//
// Map access (the encoding's cursor over one map's entries):
//   using Error = ...;
//   static Error make_error(std::string message);   // a refusal without context
//   Expected<NextField, Error> next_field(const RecordSpec&);  // key of the next entry
//   Expected<void, Error> begin_value();             // before the field callback
//   Expected<void, Error> skip_value();              // an unknown key's value, unexamined
// Sequence access:
//   using Error = ...; static Error make_error(std::string);
//   Expected<bool, Error> has_next();                // another element follows
// The field callback: Expected<void, Error>(std::size_t field_index, Access&).

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "codec/value_description.hpp"
#include "support/result.hpp"

namespace kestavo {

// A refusal of a record reader before any encoding adds its context (the
// JSON reader adds a position, the CBOR decoder reports it as a semantic
// error).
struct RecordError {
  std::string message;
};

template <class T>
using RecordResult = Expected<T, RecordError>;

struct FieldSpec {
  std::string_view name;
  // Refused when absent, in the map form and in the array form.
  bool required = false;
  // Absent in the map form means the default, but the array form must still
  // reach it (an optional value without a default of its own).
  bool required_in_array = false;
};

// A key as it stands in compact text, `"name":`, as two little-endian words
// and the masks of its bytes, to be recognised with two loads; keys of up
// to 13 bytes only, written without escapes.
struct KeyText {
  std::uint64_t word[2] = {0, 0};
  std::uint64_t mask[2] = {0, 0};
  std::size_t size = 0;

  static constexpr KeyText of(std::string_view name) {
    KeyText k;
    k.size = name.size() + 3;
    if (k.size > 16) return KeyText{};  // size 0: never recognised
    for (std::size_t i = 0; i < k.size; ++i) {
      const char c = i == 0 || i == k.size - 2 ? '"' : i == k.size - 1 ? ':' : name[i - 1];
      k.word[i / 8] |= std::uint64_t{static_cast<unsigned char>(c)} << (8 * (i % 8));
      k.mask[i / 8] |= std::uint64_t{0xFF} << (8 * (i % 8));
    }
    return k;
  }
};

struct RecordSpec {
  // Fields in declaration order.
  std::span<const FieldSpec> fields;
  // What an invalid type of the whole record expects, e.g. "struct PortIr".
  std::string_view expecting;
  // What a too-short array form expects, `"struct PortIr with <n> elements"`.
  std::string_view length_expecting;
  // The fields' keys as compact JSON text writes them (KeyText), by
  // field, or none: a JSON reader tries the key it expects before reading.
  std::span<const KeyText> key_texts = {};

  std::size_t size() const { return fields.size(); }
};

inline constexpr std::size_t kNoField = std::numeric_limits<std::size_t>::max();

// The field named exactly `name` (bytes, case-sensitive), or kNoField;
// field `hint` is tried first.
inline std::size_t find_field(const RecordSpec& spec, std::string_view name, std::size_t hint = kNoField) {
  if (hint < spec.fields.size() && spec.fields[hint].name == name) return hint;
  for (std::size_t i = 0; i < spec.fields.size(); ++i) {
    if (spec.fields[i].name == name) return i;
  }
  return kNoField;
}

// Finds the fields of one record by name, trying first the field after the
// last one found: writers emit fields in declaration order, so that guess
// is nearly always right and a lookup costs one comparison.
class FieldFinder {
 public:
  std::size_t find(const RecordSpec& spec, std::string_view name) {
    const std::size_t i = find_field(spec, name, next_);
    if (i != kNoField) next_ = i + 1;
    return i;
  }
  // The field tried first, and the one found by other means.
  std::size_t guess() const { return next_; }
  void found(std::size_t i) { next_ = i + 1; }

 private:
  std::size_t next_ = 0;
};

// The field at a declaration position, or kNoField past the last one.
inline std::size_t field_at(const RecordSpec& spec, std::uint64_t position) {
  return position < spec.fields.size() ? static_cast<std::size_t>(position) : kNoField;
}

// What a map access found as the next key.
struct NextField {
  enum class What : std::uint8_t { End, Field, Unknown };
  What what = What::End;
  std::size_t index = kNoField;

  static NextField end() { return {What::End, kNoField}; }
  static NextField field(std::size_t i) { return {What::Field, i}; }
  static NextField unknown() { return {What::Unknown, kNoField}; }
  // A field index or kNoField, as returned by find_field / field_at.
  static NextField lookup(std::size_t i) { return i == kNoField ? unknown() : field(i); }
};

// Which fields of one record have been met. Records have at most 64 fields.
class FieldSet {
 public:
  bool has(std::size_t i) const { return (bits_ >> i) & 1u; }
  void set(std::size_t i) { bits_ |= std::uint64_t{1} << i; }

  // The first required field in declaration order that was not met, or kNoField.
  std::size_t first_missing(const RecordSpec& spec) const {
    for (std::size_t i = 0; i < spec.fields.size(); ++i) {
      if (spec.fields[i].required && !has(i)) return i;
    }
    return kNoField;
  }

 private:
  std::uint64_t bits_ = 0;
};

// One step through the entries of a map read as the fields of `spec`: the
// index of the next field met, its value ready to be read (begin_value done),
// or kNoField after the last entry. Unknown keys are skipped with their
// values; a field met twice is refused before its second value is read;
// after the last entry the first missing required field is refused. Readers
// that must suspend a record between fields (the expression tree's, with
// its own stack) call this directly; everything else uses read_record_map.
// Always inlined: it is the inner loop of every record read, and the field
// table is then a constant the key comparisons are specialised for.
template <class Access>
[[gnu::always_inline]] inline Expected<std::size_t, typename Access::Error> next_map_field(Access& access, const RecordSpec& spec, FieldSet& seen) {
  for (;;) {
    auto next = access.next_field(spec);
    if (!next.ok()) return fail(std::move(next).error());
    const NextField key = *next;
    if (key.what == NextField::What::End) break;
    if (key.what == NextField::What::Unknown) {
      KS_TRY_VOID(access.skip_value());
      continue;
    }
    if (seen.has(key.index)) return fail(Access::make_error(duplicate_field_message(spec.fields[key.index].name)));
    seen.set(key.index);
    KS_TRY_VOID(access.begin_value());
    return key.index;
  }
  const std::size_t missing = seen.first_missing(spec);
  if (missing != kNoField) return fail(Access::make_error(missing_field_message(spec.fields[missing].name)));
  return kNoField;
}

// One step through the elements of an array read as the fields of `spec` in
// declaration order: the index of the field whose element comes next, or
// kNoField when the fields are done. `position` is the next field's index,
// 0 at the start. When the array ends early, the fields left take their
// defaults, and the first required one among them is refused with "invalid
// length {i}, expected {spec.length_expecting}", i being its position.
// Elements after the last field are the caller's to refuse (each encoding
// words it its own way).
template <class Access>
[[gnu::always_inline]] inline Expected<std::size_t, typename Access::Error> next_seq_field(Access& access, const RecordSpec& spec,
                                                             std::size_t& position) {
  if (position >= spec.size()) return kNoField;
  auto more = access.has_next();
  if (!more.ok()) return fail(std::move(more).error());
  if (*more) return position++;
  for (std::size_t i = position; i < spec.size(); ++i) {
    if (spec.fields[i].required || spec.fields[i].required_in_array) {
      return fail(Access::make_error(invalid_length_message(i, spec.length_expecting)));
    }
  }
  position = spec.size();
  return kNoField;
}

// Reads the entries of a map as the fields of `spec` (see next_map_field):
// on_field(index, access) reads each value met. Fields not met keep
// whatever default the caller set up.
template <class Access, class OnField>
Expected<void, typename Access::Error> read_record_map(Access& access, const RecordSpec& spec, OnField&& on_field) {
  FieldSet seen;
  for (;;) {
    auto next = next_map_field(access, spec, seen);
    if (!next.ok()) return fail(std::move(next).error());
    if (*next == kNoField) break;
    KS_TRY_VOID(on_field(*next, access));
  }
  return Ok{};
}

// Reads the elements of an array as the fields of `spec` in declaration
// order (see next_seq_field): on_field(index, access) reads each element.
template <class Access, class OnField>
Expected<void, typename Access::Error> read_record_seq(Access& access, const RecordSpec& spec, OnField&& on_field) {
  std::size_t position = 0;
  for (;;) {
    auto next = next_seq_field(access, spec, position);
    if (!next.ok()) return fail(std::move(next).error());
    if (*next == kNoField) return Ok{};
    KS_TRY_VOID(on_field(*next, access));
  }
}

// An internally tagged union: the entry "kind" names the variant, the other
// entries are the variant's fields.
struct TagSpec {
  // What a value that is neither map nor array expects, e.g.
  // "internally tagged enum ExprNode".
  std::string_view expecting;
  // Tag texts by variant index.
  std::span<const std::string_view> variants;
  std::string_view tag_key = "kind";
};

}  // namespace kestavo
