/*
 * Converts buffered values, held from either JSON or CBOR input, into variant indices, tagged
 * content, field identifiers, scalars and whole JSON trees, and refuses anything else with a
 * message built from `describe`. Variant identifiers may be a text, a byte string or an unsigned
 * index; the unit-enum and tag readers both go through `read_variant_identifier`. The readers move
 * strings, arrays and maps out of the buffer rather than copying them. `read_buffered_json_value`
 * walks nested containers with an explicit stack of cursors instead of recursion.
 */
#include "codec/buffered_reader.hpp"

#include <cmath>
#include <limits>

#include "codec/tree_builder.hpp"
#include "support/text.hpp"

namespace kestavo {
namespace {

RecordError refuse(std::string message) { return RecordError{std::move(message)}; }

// The index of alternative T in variant V.
template <class T, class V, std::size_t I = 0>
constexpr std::size_t variant_index() {
  if constexpr (std::is_same_v<std::variant_alternative_t<I, V>, T>) {
    return I;
  } else {
    return variant_index<T, V, I + 1>();
  }
}

// A linear scan where the first equal name wins. Returns kNoField when nothing matches, including
// when `names` is empty.
std::size_t find_name(std::span<const std::string_view> names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return kNoField;
}

// A text key and a byte-string key with the same content both count as the tag. Any other kind
// never matches, so an integer key 0 stays among the entries.
bool is_tag_key(const BufferedValue& key, std::string_view tag_key) {
  if (const auto* s = key.get_if<std::string>()) return *s == tag_key;
  if (const auto* b = key.get_if<BufferedValue::Bytes>()) return b->data == tag_key;
  return false;
}

}  // namespace

std::string describe(const BufferedValue& value, BufferOrigin origin) {
  struct Visitor {
    BufferOrigin origin;
    std::string operator()(BufferedValue::Null) const {
      return std::string(origin == BufferOrigin::Json ? kDescribeJsonNull : kDescribeOption);
    }
    std::string operator()(bool b) const { return describe_bool(b); }
    std::string operator()(std::uint64_t u) const { return describe_unsigned(u); }
    std::string operator()(std::int64_t i) const { return describe_signed(i); }
    std::string operator()(double d) const {
      return describe_float(d, origin == BufferOrigin::Json ? FloatStyle::Json : FloatStyle::Plain);
    }
    std::string operator()(const std::string& s) const { return describe_string(s); }
    std::string operator()(const BufferedValue::Bytes&) const { return std::string(kDescribeBytes); }
    std::string operator()(const BufferedValue::Array&) const { return std::string(kDescribeSequence); }
    std::string operator()(const BufferedValue::Map&) const { return std::string(kDescribeMap); }
  };
  return std::visit(Visitor{origin}, value.storage());
}

// With names {"A","B"}: "B" or 1 gives 1, while 2 is an invalid value expecting an index below 2.
// A signed integer, even a non-negative one, falls through to the invalid-type refusal.
RecordResult<std::size_t> read_variant_identifier(const BufferedValue& id, std::span<const std::string_view> names,
                                                  BufferOrigin origin) {
  if (const auto* s = id.get_if<std::string>()) {
    const std::size_t i = find_name(names, *s);
    if (i == kNoField) return fail(refuse(unknown_variant_message(*s, names)));
    return i;
  }
  if (const auto* b = id.get_if<BufferedValue::Bytes>()) {
    const std::size_t i = find_name(names, b->data);
    // Invalid UTF-8 bytes are shown lossily in the message; matching itself compares the raw
    // bytes.
    if (i == kNoField) return fail(refuse(unknown_variant_message(utf8_lossy(b->data), names)));
    return i;
  }
  if (const auto* u = id.get_if<std::uint64_t>()) {
    if (*u < names.size()) return static_cast<std::size_t>(*u);
    return fail(refuse(invalid_value_message(describe_unsigned(*u), variant_index_expected(names.size()))));
  }
  return fail(refuse(invalid_type_message(describe(id, origin), "variant identifier")));
}

RecordResult<std::size_t> read_buffered_unit_enum(const BufferedValue& value, std::span<const std::string_view> names,
                                                  BufferOrigin origin) {
  if (value.is<std::string>() || value.is<BufferedValue::Bytes>() || value.is<std::uint64_t>()) {
    return read_variant_identifier(value, names, origin);
  }
  const auto* map = value.get_if<BufferedValue::Map>();
  if (!map) return fail(refuse(invalid_type_message(describe(value, origin), "string or map")));
  // An empty map and a map of two or more entries get the same refusal.
  if (map->size() != 1) return fail(refuse(invalid_value_message(kDescribeMap, "map with a single key")));
  const auto& [key, unit] = map->front();
  const std::size_t variant = KS_TRY(read_variant_identifier(key, names, origin));
  // A null counts as a unit only in JSON input, so {"A": null} from CBOR is refused, while an
  // empty map is accepted from either origin.
  const bool unit_ok = (unit.is_null() && origin == BufferOrigin::Json) ||
                       (unit.is<BufferedValue::Map>() && unit.as<BufferedValue::Map>().empty());
  if (!unit_ok) return fail(refuse(invalid_type_message(describe(unit, origin), "unit")));
  return variant;
}

RecordResult<TaggedContent> split_tagged(BufferedValue&& value, const TagSpec& spec, BufferOrigin origin) {
  TaggedContent out;
  // In map form the tag may sit anywhere, and the other entries keep their order. The identifier
  // is read as soon as the tag is met, so a bad identifier fails before any later duplicate tag is
  // seen. tag_position stays kNoField.
  if (auto* map = value.get_if<BufferedValue::Map>()) {
    bool tagged = false;
    out.entries.reserve(map->size());
    for (auto& entry : *map) {
      if (is_tag_key(entry.first, spec.tag_key)) {
        if (tagged) return fail(refuse(duplicate_field_message(spec.tag_key)));
        out.variant = KS_TRY(read_variant_identifier(entry.second, spec.variants, origin));
        tagged = true;
      } else {
        out.entries.push_back(std::move(entry));
      }
    }
    if (!tagged) return fail(refuse(missing_field_message(spec.tag_key)));
    return out;
  }
  if (auto* array = value.get_if<BufferedValue::Array>()) {
    // In array form the tag must be the first element, and an empty array reports the tag as
    // missing.
    if (array->empty()) return fail(refuse(missing_field_message(spec.tag_key)));
    out.variant = KS_TRY(read_variant_identifier(array->front(), spec.variants, origin));
    out.is_sequence = true;
    // The array is known to be non-empty here, so size() - 1 cannot wrap.
    out.elements.reserve(array->size() - 1);
    for (std::size_t i = 1; i < array->size(); ++i) out.elements.push_back(std::move((*array)[i]));
    return out;
  }
  return fail(refuse(invalid_type_message(describe(value, origin), spec.expecting)));
}

Expected<NextField, RecordError> BufferedMapAccess::next_field(const RecordSpec& spec) {
  // Steps over the skipped entry only when the cursor reaches it. If the skipped entry is the last
  // one, pos_ passes the end and the method reports the end.
  if (pos_ == skip_) ++pos_;
  if (pos_ >= entries_.size()) return NextField::end();
  const BufferedValue& key = entries_[pos_].first;
  // The cursor advances before returning, which is why value() reads entries_[pos_ - 1].
  ++pos_;
  if (const auto* s = key.get_if<std::string>()) return NextField::lookup(fields_.find(spec, *s));
  if (const auto* b = key.get_if<BufferedValue::Bytes>()) return NextField::lookup(fields_.find(spec, b->data));
  // An unsigned key names a field by its position in the spec.
  if (const auto* u = key.get_if<std::uint64_t>()) return NextField::lookup(field_at(spec, *u));
  return fail(refuse(invalid_type_message(describe(key, origin_), "field identifier")));
}

RecordResult<std::string> read_buffered_string(BufferedValue& value, BufferOrigin origin) {
  // Moves out of the value, leaving a moved-from string behind in the buffer.
  if (auto* s = value.get_if<std::string>()) return std::move(*s);
  if (auto* b = value.get_if<BufferedValue::Bytes>()) {
    if (!is_valid_utf8(b->data)) return fail(refuse(invalid_value_message(kDescribeBytes, "a string")));
    return std::move(b->data);
  }
  return fail(refuse(invalid_type_message(describe(value, origin), "a string")));
}

RecordResult<std::uint64_t> read_buffered_unsigned(const BufferedValue& value, BufferOrigin origin,
                                                   std::string_view type_name) {
  if (const auto* u = value.get_if<std::uint64_t>()) return *u;
  // A negative number is an invalid value (for example -1 expecting usize), whereas a float or a
  // string is an invalid type.
  if (const auto* i = value.get_if<std::int64_t>()) {
    return fail(refuse(invalid_value_message(describe_signed(*i), type_name)));
  }
  return fail(refuse(invalid_type_message(describe(value, origin), type_name)));
}

RecordResult<std::int64_t> read_buffered_signed(const BufferedValue& value, BufferOrigin origin,
                                                std::string_view type_name) {
  if (const auto* i = value.get_if<std::int64_t>()) return *i;
  if (const auto* u = value.get_if<std::uint64_t>()) {
    // Accepts values up to 2^63 - 1; 2^63 and above are refused as invalid values.
    if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(*u);
    }
    return fail(refuse(invalid_value_message(describe_unsigned(*u), type_name)));
  }
  return fail(refuse(invalid_type_message(describe(value, origin), type_name)));
}

RecordResult<BufferedValue::Array> read_buffered_sequence(BufferedValue& value, BufferOrigin origin) {
  if (auto* a = value.get_if<BufferedValue::Array>()) return std::move(*a);
  return fail(refuse(invalid_type_message(describe(value, origin), "a sequence")));
}

RecordResult<BufferedValue::Map> read_buffered_map(BufferedValue& value, BufferOrigin origin) {
  if (auto* m = value.get_if<BufferedValue::Map>()) return std::move(*m);
  return fail(refuse(invalid_type_message(describe(value, origin), "a map")));
}

RecordResult<JsonValue> read_buffered_json_value(BufferedValue& root, BufferOrigin origin) {
  // Each open container walks its source (moving out of it) one child at a
  // time, and lets the source go once it closes: the two trees are not held
  // whole side by side.
  struct Cursor {
    BufferedValue* source = nullptr;
    std::size_t next = 0;
  };
  TreeBuilder<JsonValue, Cursor> b;
  RecordResult<JsonValue> result{JsonValue()};
  JsonValue done;
  BufferedValue* v = &root;
  // Each outer turn converts the value at `v`. A scalar lands in `done`, while an array or map
  // pushes a cursor and leaves `done` empty.
  for (;;) {
    bool have = true;
    switch (v->storage().index()) {
      case variant_index<BufferedValue::Null, BufferedValue::Storage>(): done = JsonValue(); break;
      case variant_index<bool, BufferedValue::Storage>(): done = JsonValue(v->as<bool>()); break;
      case variant_index<std::uint64_t, BufferedValue::Storage>(): done = JsonValue(v->as<std::uint64_t>()); break;
      case variant_index<std::int64_t, BufferedValue::Storage>(): done = JsonValue(v->as<std::int64_t>()); break;
      case variant_index<double, BufferedValue::Storage>(): {
        const double d = v->as<double>();
        // NaN and the infinities become null, since JSON has no number for them.
        done = std::isfinite(d) ? JsonValue(d) : JsonValue();
        break;
      }
      case variant_index<std::string, BufferedValue::Storage>():
        done = JsonValue(v->as<std::string>());
        // Resetting the source to Null releases the string's storage as soon as it has been
        // converted.
        v->storage() = BufferedValue::Null{};
        break;
      case variant_index<BufferedValue::Bytes, BufferedValue::Storage>():
        // A byte string anywhere in the tree, at any depth, fails the whole conversion.
        return fail(refuse(invalid_type_message(kDescribeBytes, "any valid JSON value")));
      case variant_index<BufferedValue::Array, BufferedValue::Storage>():
        b.open_array(Cursor{v, 0});
        have = false;
        break;
      // The only alternative left is a map.
      default:
        b.open_map(Cursor{v, 0});
        have = false;
        break;
    }
    // Attach finished values to their parents; find the next child to read.
    for (;;) {
      if (have) {
        // When `place` returns true, the finished tree is already in `result`, so it is returned.
        if (b.place(std::move(done), *result)) return result;
        have = false;
      }
      auto& top = b.top();
      const std::size_t i = top.at.next;
      if (!top.map) {
        auto& items = top.at.source->as<BufferedValue::Array>();
        if (i == items.size()) {
          // Once its last child is read, the source container is reset to free its storage.
          // `close` then hands the built container over as `done`, and the next turn attaches it
          // to its parent.
          top.at.source->storage() = BufferedValue::Null{};
          b.close(done);
          have = true;
          continue;
        }
        ++top.at.next;
        v = &items[i];
        break;
      }
      auto& entries = top.at.source->as<BufferedValue::Map>();
      if (i == entries.size()) {
        top.at.source->storage() = BufferedValue::Null{};
        b.close(done);
        have = true;
        continue;
      }
      // The first key must be a text; later ones may be UTF-8 bytes.
      auto& [k, value] = entries[i];
      // The first key of an object must be a text. Later keys may also be byte strings, provided
      // they hold valid UTF-8, so bytes as the first key are refused as "a string key".
      const bool first = i == 0;
      if (auto* s = k.get_if<std::string>()) {
        b.set_key(std::move(*s));
      } else if (auto* bytes = k.get_if<BufferedValue::Bytes>(); bytes && !first && is_valid_utf8(bytes->data)) {
        b.set_key(std::move(bytes->data));
      } else {
        return fail(refuse(invalid_type_message(describe(k, origin), first ? "a string key" : "a string")));
      }
      // The cursor moves past this entry before its value is converted, so the next turn of the
      // inner loop resumes at the following entry.
      ++top.at.next;
      v = &value;
      break;
    }
  }
}

}  // namespace kestavo
