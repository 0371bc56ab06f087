#pragma once
// The one CBOR form of a JSON value: null, booleans, integers by major type,
// floats in the shortest exact width (an integral float stays a float),
// texts, arrays, and objects with their keys in ascending byte order.

#include <optional>
#include <string>
#include <string_view>

#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "codec/json_value.hpp"

namespace kestavo {

// Written without recursion, whatever the depth.
void write_json_value(CborWriter& w, const JsonValue& value);
// The same bytes appended to `out`, through one writer per thread: setting
// a writer up allocates, too much for a value of a few bytes.
void append_json_value(std::string& out, const JsonValue& value);

// An optional JSON value held as the bytes write_json_value gives it (no
// bytes for none), as a compact store keeps one.
struct EncodedJson {
  std::string_view cbor;

  bool has_value() const { return !cbor.empty(); }
  // The value read back, at any depth; none without bytes.
  std::optional<JsonValue> value() const;

  friend bool operator==(const EncodedJson&, const EncodedJson&) = default;
  // Against a value, as value() compares.
  friend bool operator==(const EncodedJson& a, const std::optional<JsonValue>& b);
};

// The value, or null for none, as write_json_value and
// OptionalJsonValueCodec write them.
void write_encoded_json(CborWriter& w, const EncodedJson& value);

// Reads one item as a JSON value, without recursion: integers of either
// sign within 64 bits (and bignums that fit them), floats (NaN and the
// infinities become null), null and undefined as null, texts of any length
// and form, arrays, and maps with text keys (a repeated key keeps its last
// value). Refused: byte strings, tags other than such bignums, simple
// values other than false, true, null, undefined, and a stray break.
CborResult<JsonValue> read_json_value(CborReader& r);

// The same, but only in the form write_json_value gives: no tag on any
// value or key. Readers whose own rule refuses every tag take a value this
// way first and, should it be refused, read it again by their rule, which
// alone words the refusal.
CborResult<JsonValue> read_written_json_value(CborReader& r);

}  // namespace kestavo
